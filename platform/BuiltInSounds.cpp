/*
 * Synthesises short notification sounds from lists of tones and serves them as complete WAV images
 * kept in memory. The first lookup builds the whole table, and later ones only search it.
 */
#include "platform/BuiltInSounds.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zavrik::platform {
namespace {

constexpr uint32_t kRate = 11025;

struct Tone {
    double hertz;  // 0 = a pause
    uint32_t ms;
};

// WAV fields are little-endian, so the low byte goes first: 11025 (0x2B11) is written as 11 2B.
void PutU16(std::string& out, uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void PutU32(std::string& out, uint32_t value) {
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

// A canonical 44-byte RIFF header and the samples; every tone fades in and out over 5 ms
// so that it does not click.
std::string Synthesise(const std::vector<Tone>& tones) {
    std::vector<int16_t> samples;
    for (const Tone& tone : tones) {
        // Integer division drops the fraction: 90 ms gives 992 samples and the 5 ms fade 55.
        const uint32_t count = kRate * tone.ms / 1000;
        const uint32_t fade = kRate * 5 / 1000;
        for (uint32_t i = 0; i < count; ++i) {
            double value = 0.0;
            if (tone.hertz > 0) {
                double envelope = 1.0;
                // The gain climbs from 0 by 1/55 per sample and falls back to 1/55 on the last
                // one. A pause skips this and adds plain zeros.
                if (i < fade) {
                    envelope = static_cast<double>(i) / fade;
                } else if (count - i < fade) {
                    envelope = static_cast<double>(count - i) / fade;
                }
                // The factor 0.4 limits the peak to about 13106 of 32767, so the conversion to 16
                // bits cannot overflow.
                value = 0.4 * envelope * std::sin(2.0 * M_PI * tone.hertz * i / kRate);
            }
            samples.push_back(static_cast<int16_t>(value * 32767.0));
        }
    }
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::string out;
    out.reserve(44 + dataBytes);
    out += "RIFF";
    // The RIFF size leaves out its own first 8 bytes, hence 36 and not 44.
    PutU32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    PutU32(out, 16);
    PutU16(out, 1);  // PCM
    PutU16(out, 1);  // mono
    PutU32(out, kRate);
    // Bytes per second: 11025 samples of 2 bytes make 22050. The block size and bits per sample
    // that follow must agree with it.
    PutU32(out, kRate * 2);
    PutU16(out, 2);
    PutU16(out, 16);
    out += "data";
    PutU32(out, dataBytes);
    for (int16_t sample : samples) {
        PutU16(out, static_cast<uint16_t>(sample));
    }
    return out;
}

const std::map<int, std::string>& Sounds() {
    // Initialised once even if several threads arrive together, and never changed afterwards, so
    // lookups need no lock.
    static const std::map<int, std::string> sounds = {
        {145, Synthesise({{880, 90}, {0, 30}, {1175, 120}})},   // incoming message
        {146, Synthesise({{1319, 60}, {0, 20}, {1568, 60}})},   // delivered
        {147, Synthesise({{523, 80}, {659, 80}, {784, 120}})},  // connected
        {165, Synthesise({{1047, 50}})},                        // sending
        {169, Synthesise({{740, 150}, {0, 60}, {740, 150}})},   // reminder
        {198, Synthesise({{659, 70}, {988, 110}})},             // contact came online
    };
    return sounds;
}

}  // namespace

std::string_view BuiltInSound(int resource) {
    const auto& sounds = Sounds();
    const auto found = sounds.find(resource);
    // The view points into the static table, so it stays valid after the return and the caller
    // frees nothing.
    return found != sounds.end() ? std::string_view(found->second) : std::string_view();
}

}  // namespace zavrik::platform
