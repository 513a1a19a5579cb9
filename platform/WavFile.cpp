#include "platform/WavFile.h"

#include <algorithm>
#include <cstddef>

namespace zavrik::platform {
namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// The extensible format's sub-format for PCM, after its first two bytes (the format tag).
constexpr std::string_view kPcmGuidTail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71",
                                        14);

// Callers have checked that the bytes are there.
uint16_t U16(std::string_view bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 static_cast<uint8_t>(bytes[at + 1]) << 8);
}

uint32_t U32(std::string_view bytes, size_t at) {
    return uint32_t{U16(bytes, at)} | uint32_t{U16(bytes, at + 2)} << 16;
}

// The "fmt " chunk's body into sound; false for anything but 8- or 16-bit PCM in one or
// two channels.
bool ReadFormat(std::string_view chunk, WavSound& sound) {
    if (chunk.size() < 16) {
        return false;
    }
    const uint16_t tag = U16(chunk, 0);
    sound.channels = U16(chunk, 2);
    sound.rate = U32(chunk, 4);
    const uint16_t blockAlign = U16(chunk, 12);
    sound.bitsPerSample = U16(chunk, 14);
    if (tag == kFormatExtensible) {
        // cbSize, valid bits, channel mask, then the sub-format's 16 bytes.
        if (chunk.size() < 40 || U16(chunk, 16) < 22 || U16(chunk, 24) != kFormatPcm ||
            chunk.substr(26, 14) != kPcmGuidTail || U16(chunk, 18) > sound.bitsPerSample) {
            return false;
        }
    } else if (tag != kFormatPcm) {
        return false;
    }
    if (sound.channels < 1 || sound.channels > 2) {
        return false;
    }
    if (sound.bitsPerSample != 8 && sound.bitsPerSample != 16) {
        return false;
    }
    if (sound.rate < 1 || sound.rate > kMaxWavRate) {
        return false;
    }
    // The byte rate is left alone: writers get it wrong and nothing here needs it.
    return blockAlign == sound.FrameBytes();
}

}  // namespace

std::optional<WavSound> ParseWav(std::string_view bytes) {
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") {
        return std::nullopt;
    }
    // The RIFF size is not trusted (streaming writers leave it 0 or too large): the chunks
    // are walked over the bytes that are actually there.
    WavSound sound;
    bool haveFormat = false;
    bool haveData = false;
    std::string_view data;
    size_t at = 12;
    while (bytes.size() - at >= 8) {
        const std::string_view id = bytes.substr(at, 4);
        const uint32_t declared = U32(bytes, at + 4);
        at += 8;
        const size_t available = bytes.size() - at;
        const bool cut = declared > available;
        const size_t length = cut ? available : size_t{declared};
        if (id == "fmt " && !haveFormat) {
            if (cut || !ReadFormat(bytes.substr(at, length), sound)) {
                return std::nullopt;
            }
            haveFormat = true;
        } else if (id == "data" && !haveData) {
            data = bytes.substr(at, length);  // a file cut short plays what it holds
            haveData = true;
        }
        if ((haveFormat && haveData) || cut) {
            break;
        }
        // Chunks are padded to an even length.
        at += length;
        if ((length & 1) != 0 && at < bytes.size()) {
            ++at;
        }
    }
    if (!haveFormat || !haveData) {
        return std::nullopt;
    }
    const size_t frame = sound.FrameBytes();
    const size_t whole = data.size() - data.size() % frame;
    if (whole == 0) {
        return std::nullopt;
    }
    sound.samples = data.substr(0, whole);
    return sound;
}

}  // namespace zavrik::platform
