#include "media/GifDecoder.h"

#include <algorithm>
#include <array>
#include <new>
#include <span>
#include <vector>

namespace zavrik {
namespace {

using Palette = std::array<platform::Color, 256>;

constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImageDescriptor = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kGraphicControl = 0xF9;

constexpr int kMaxCodeBits = 12;
constexpr int kMaxCodes = 1 << kMaxCodeBits;
// The code table's strings are at most kMaxCodes long; a longer chain is damaged data.
constexpr size_t kMaxChain = 16384;

constexpr uint16_t kDefaultDelay = 1000;
// kNoFrameDelay means "no frame yet": the longest real delay is one below it.
constexpr uint32_t kMaxDelay = kNoFrameDelay - 1;

Palette GreyRamp() {
    Palette palette;
    for (size_t i = 0; i < palette.size(); ++i) {
        const auto level = static_cast<uint8_t>(i);
        palette[i] = platform::Rgb(level, level, level);
    }
    return palette;
}

// Entries beyond the table stay black.
bool ReadPalette(ImageStream& in, int entries, Palette& palette) {
    std::array<uint8_t, 3 * 256> rgb{};
    const size_t bytes = static_cast<size_t>(entries) * 3;
    if (!in.Read(rgb.data(), bytes)) {
        return false;
    }
    palette.fill(0);
    for (size_t i = 0; i < static_cast<size_t>(entries); ++i) {
        palette[i] = platform::Rgb(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    }
    return true;
}

int TableEntries(uint8_t packed) {
    return 2 << (packed & 7);
}

// A zero length (or the end of the data) ends the sub-blocks.
void SkipSubBlocks(ImageStream& in) {
    for (uint8_t length = in.ReadByte(); length != 0; length = in.ReadByte()) {
        in.Skip(length);
    }
}

// A frame's image data, its sub-blocks joined; a block cut short by the end of the data
// gives what is there.
std::vector<uint8_t> ReadSubBlocks(ImageStream& in) {
    std::vector<uint8_t> data;
    for (uint8_t length = in.ReadByte(); length != 0; length = in.ReadByte()) {
        const size_t take = std::min<size_t>(length, in.Remaining());
        const auto bytes = in.Data().subspan(in.Tell(), take);
        data.insert(data.end(), bytes.begin(), bytes.end());
        in.Skip(take);
    }
    return data;
}

// What graphic control extensions say. Delay and disposal carry over to later frames that
// have no extension of their own; transparency belongs to the next frame only.
struct Control {
    uint16_t delay = kDefaultDelay;
    bool keep = true;
    int transparent = -1;
};

void ReadControl(ImageStream& in, Control& control) {
    const uint8_t length = in.ReadByte();
    std::array<uint8_t, 255> block{};
    const size_t take = std::min<size_t>(length, in.Remaining());
    in.Read(block.data(), take);
    if (take >= 4) {
        const uint8_t packed = block[0];
        const uint32_t hundredths = static_cast<uint32_t>(block[1] | block[2] << 8);
        const int disposal = packed >> 2 & 7;
        // Only "restore to background" takes the frame away; "restore to previous" and
        // the undefined methods leave it in place.
        control.keep = disposal != 2;
        control.delay = hundredths == 0
                            ? kDefaultDelay
                            : static_cast<uint16_t>(std::min(hundredths * 10, kMaxDelay));
        control.transparent = (packed & 1) ? block[3] : -1;
    }
    SkipSubBlocks(in);
}

struct Descriptor {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    uint8_t packed = 0;
};

bool ReadDescriptor(ImageStream& in, Descriptor& d) {
    uint16_t left = 0, top = 0, width = 0, height = 0;
    if (!in.ReadU16(left) || !in.ReadU16(top) || !in.ReadU16(width) || !in.ReadU16(height) ||
        in.AtEnd()) {
        return false;
    }
    d = {left, top, width, height, in.ReadByte()};
    return true;
}

// The picture rows in the order an interlaced frame sends them: every 8th row from 0,
// every 8th from 4, every 4th from 2, every 2nd from 1.
std::vector<int> InterlacedRows(int height) {
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(height));
    constexpr int kPasses[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    for (const auto& [start, step] : kPasses) {
        for (int y = start; y < height; y += step) {
            rows.push_back(y);
        }
    }
    return rows;
}

// The GIF variant of LZW: codes of minCodeSize + 1 bits, growing to 12 as the table fills;
// once it is full the table stays as it is until the next clear code. Hands out at most
// `count` pixels; the end code or the end of the data ends the frame early. False for
// damaged data: a code that names no entry or an impossible code size.
template <typename Put>
bool DecodeLzw(std::span<const uint8_t> data, int minCodeSize, uint64_t count, Put&& put) {
    if (minCodeSize < 1 || minCodeSize > 8) {
        return false;
    }
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    std::vector<uint16_t> prefix(kMaxCodes);
    std::vector<uint8_t> suffix(kMaxCodes);
    std::vector<uint8_t> string(kMaxChain);  // the current string, last pixel first

    int codeSize = minCodeSize + 1;
    int next = clear + 2;
    int prev = -1;
    uint8_t prevFirst = 0;
    uint64_t written = 0;
    size_t pos = 0;
    uint32_t bitBuffer = 0;
    int bits = 0;
    while (written < count) {
        while (bits < codeSize) {
            if (pos >= data.size()) {
                return true;
            }
            bitBuffer |= static_cast<uint32_t>(data[pos++]) << bits;
            bits += 8;
        }
        const int code = static_cast<int>(bitBuffer & ((1u << codeSize) - 1));
        bitBuffer >>= codeSize;
        bits -= codeSize;

        if (code == clear) {
            codeSize = minCodeSize + 1;
            next = clear + 2;
            prev = -1;
            continue;
        }
        if (code == end) {
            return true;
        }
        size_t length = 0;
        int walk = code;
        if (prev < 0) {
            if (code > clear) {
                return false;  // only literals are defined right after a clear
            }
        } else if (code == next && next < kMaxCodes) {
            // The entry being defined: the previous string and its own first pixel.
            string[length++] = prevFirst;
            walk = prev;
        } else if (code >= next) {
            return false;
        }
        while (walk >= clear) {
            if (length >= kMaxChain) {
                return false;
            }
            string[length++] = suffix[static_cast<size_t>(walk)];
            walk = prefix[static_cast<size_t>(walk)];
        }
        if (length >= kMaxChain) {
            return false;
        }
        const auto first = static_cast<uint8_t>(walk);
        string[length++] = first;
        if (prev >= 0 && next < kMaxCodes) {
            prefix[static_cast<size_t>(next)] = static_cast<uint16_t>(prev);
            suffix[static_cast<size_t>(next)] = first;
            ++next;
            if (next == 1 << codeSize && codeSize < kMaxCodeBits) {
                ++codeSize;
            }
        }
        prev = code;
        prevFirst = first;
        while (length > 0 && written < count) {
            put(string[--length]);
            ++written;
        }
    }
    return true;
}

// Pixels the data does not reach keep colour index 0.
bool DecodeFrame(std::span<const uint8_t> data, int minCodeSize, const Descriptor& d,
                 const Palette& palette, int transparent, platform::Bitmap& out) {
    try {
        out = platform::Bitmap(d.width, d.height, palette[0]);
        const size_t area = out.pixels.size();
        if (transparent >= 0) {
            out.mask.assign(area, transparent == 0 ? 1 : 0);
        }
        const bool interlaced = (d.packed & 0x40) != 0;
        const std::vector<int> rows = interlaced ? InterlacedRows(d.height) : std::vector<int>();
        int x = 0;
        int row = 0;
        size_t at = 0;
        const auto put = [&](uint8_t index) {
            out.pixels[at] = palette[index];
            if (transparent >= 0) {
                out.mask[at] = index == transparent ? 1 : 0;
            }
            ++at;
            if (++x == d.width) {
                x = 0;
                ++row;
                if (interlaced && row < d.height) {
                    at = static_cast<size_t>(rows[static_cast<size_t>(row)]) *
                         static_cast<size_t>(d.width);
                }
            }
        };
        if (interlaced && d.height > 0) {
            at = static_cast<size_t>(rows[0]) * static_cast<size_t>(d.width);
        }
        return DecodeLzw(data, minCodeSize, area, put);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

Ref<AnimatedImage> RecognizeGif(const Ref<ImageStream>& stream) {
    stream->Seek(0);
    uint8_t signature[6];
    uint16_t width = 0, height = 0;
    uint8_t rest[3];
    if (!stream->Read(signature, sizeof signature) || signature[0] != 'G' || signature[1] != 'I' ||
        signature[2] != 'F' || !stream->ReadU16(width) || !stream->ReadU16(height) ||
        !stream->Read(rest, sizeof rest)) {
        return {};
    }
    if (width > kMaxPictureSide || height > kMaxPictureSide) {
        return {};
    }
    return MakeRef<AnimatedImage>(width, height, stream, &DecodeGif);
}

DecodeResult DecodeGifPass(ImageStream& in, AnimatedImage& picture, const DecodePass& pass) {
    int before = 0;
    uint64_t pixels = 0;
    if (!picture.BeginPass(pass.generation, before, pixels)) {
        return DecodeResult::Done;
    }
    const auto finish = [&] {
        picture.MarkComplete(pass.generation);
        return DecodeResult::Done;
    };
    in.Seek(0);
    uint8_t header[13];
    if (!in.Read(header, sizeof header)) {
        return finish();
    }
    Palette global = GreyRamp();
    if ((header[10] & 0x80) && !ReadPalette(in, TableEntries(header[10]), global)) {
        return finish();
    }
    // A first pass over a picture without frames stops after the first one.
    const bool firstOnly = !pass.continuation && before == 0;
    int met = 0;  // frames met in this pass
    Control control;
    while (!in.AtEnd()) {
        if (pass.StopRequested()) {
            return DecodeResult::Done;
        }
        const uint8_t introducer = in.ReadByte();
        if (introducer == kTrailer) {
            break;
        }
        if (introducer != kExtension && introducer != kImageDescriptor) {
            continue;
        }
        if (firstOnly && met == 1) {
            return DecodeResult::Continue;
        }
        if (introducer == kExtension) {
            if (in.ReadByte() == kGraphicControl) {
                ReadControl(in, control);
            } else {
                SkipSubBlocks(in);
            }
            continue;
        }

        Descriptor d;
        if (!ReadDescriptor(in, d)) {
            break;
        }
        const int transparent = control.transparent;
        control.transparent = -1;
        if (met < before) {
            // Decoded by an earlier pass.
            if (d.packed & 0x80) {
                in.Skip(static_cast<size_t>(TableEntries(d.packed)) * 3);
            }
            in.ReadByte();
            SkipSubBlocks(in);
            ++met;
            continue;
        }
        Palette local;
        const Palette* palette = &global;
        if (d.packed & 0x80) {
            if (!ReadPalette(in, TableEntries(d.packed), local)) {
                break;
            }
            palette = &local;
        }
        const uint64_t area = static_cast<uint64_t>(d.width) * static_cast<uint64_t>(d.height);
        if (static_cast<uint32_t>(met) >= pass.limits.maxFrames ||
            area > pass.limits.maxFramePixels || pixels + area > pass.limits.maxPicturePixels) {
            break;
        }
        const int minCodeSize = in.ReadByte();
        const std::vector<uint8_t> data = ReadSubBlocks(in);
        platform::Bitmap bitmap;
        if (!DecodeFrame(data, minCodeSize, d, *palette, transparent, bitmap)) {
            break;
        }
        pixels += area;
        AnimatedImage::Frame frame{d.left, d.top, control.keep,
                                   MakeRef<BitmapImage>(std::move(bitmap), control.delay)};
        if (!picture.AppendFrame(pass.generation, std::move(frame))) {
            return DecodeResult::Done;
        }
        NotifyFrameReady(picture);
        ++met;
    }
    return finish();
}

DecodeResult DecodeGif(ImageStream& stream, Image& picture, const DecodePass& pass) {
    return DecodeGifPass(stream, static_cast<AnimatedImage&>(picture), pass);
}

}  // namespace zavrik
