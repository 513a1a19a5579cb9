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

// The picture row that the r-th row of an interlaced frame fills: every 8th row from 0,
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
// once it is full the table stays as it is until the next clear code. Writes at most
// `count` colour indices to out, in the order they come; the end code or the end of the
// data ends the frame early. False for damaged data: a code that names no entry or an
// impossible code size. Each entry knows its length and first index, so that its string
// is written straight into place from its last index back.
bool DecodeLzw(std::span<const uint8_t> data, int minCodeSize, uint8_t* out, size_t count) {
    if (minCodeSize < 1 || minCodeSize > 8) {
        return false;
    }
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    std::array<uint16_t, kMaxCodes> prefix;
    std::array<uint8_t, kMaxCodes> suffix;
    std::array<uint8_t, kMaxCodes> firstOf;
    std::array<uint16_t, kMaxCodes> lengthOf;
    for (int i = 0; i < clear; ++i) {
        suffix[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        firstOf[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        lengthOf[static_cast<size_t>(i)] = 1;
    }

    int codeSize = minCodeSize + 1;
    uint32_t codeMask = (1u << codeSize) - 1;
    int next = clear + 2;
    int prev = -1;
    size_t written = 0;
    size_t pos = 0;
    uint32_t bitBuffer = 0;
    int bits = 0;
    const uint8_t* bytes = data.data();
    const size_t size = data.size();
    while (written < count) {
        while (bits < codeSize) {
            if (pos >= size) {
                return true;
            }
            bitBuffer |= static_cast<uint32_t>(bytes[pos++]) << bits;
            bits += 8;
        }
        const int code = static_cast<int>(bitBuffer & codeMask);
        bitBuffer >>= codeSize;
        bits -= codeSize;

        if (code == clear) {
            codeSize = minCodeSize + 1;
            codeMask = (1u << codeSize) - 1;
            next = clear + 2;
            prev = -1;
            continue;
        }
        if (code == end) {
            return true;
        }
        // The string of `code`: `walk`'s string, then `tail` when the code is the entry
        // being defined (the previous string and its own first index).
        int walk = code;
        int tail = -1;
        if (prev < 0) {
            if (code > clear) {
                return false;  // only literals are defined right after a clear
            }
        } else if (code == next) {
            tail = firstOf[static_cast<size_t>(prev)];
            walk = prev;
        } else if (code > next) {
            return false;
        }
        const auto w = static_cast<size_t>(walk);
        const size_t length = lengthOf[w] + (tail >= 0 ? 1u : 0u);
        const uint8_t first = firstOf[w];
        const size_t room = count - written;
        uint8_t* at = out + written;
        if (length <= room) {
            uint8_t* p = at + length - 1;
            if (tail >= 0) {
                *p-- = static_cast<uint8_t>(tail);
            }
            for (int c = walk; c >= clear; c = prefix[static_cast<size_t>(c)]) {
                *p-- = suffix[static_cast<size_t>(c)];
            }
            *p = first;
            written += length;
        } else {
            // The frame ends inside this string: only its start is written.
            size_t i = length - 1;
            if (tail >= 0) {
                --i;
            }
            for (int c = walk; c >= clear; c = prefix[static_cast<size_t>(c)], --i) {
                if (i < room) {
                    at[i] = suffix[static_cast<size_t>(c)];
                }
            }
            at[0] = first;
            written = count;
        }
        if (prev >= 0 && next < kMaxCodes) {
            const auto n = static_cast<size_t>(next);
            const auto p = static_cast<size_t>(prev);
            prefix[n] = static_cast<uint16_t>(prev);
            suffix[n] = first;
            firstOf[n] = firstOf[p];
            lengthOf[n] = static_cast<uint16_t>(lengthOf[p] + 1);
            ++next;
            if (next == 1 << codeSize && codeSize < kMaxCodeBits) {
                ++codeSize;
                codeMask = (1u << codeSize) - 1;
            }
        }
        prev = code;
    }
    return true;
}

// Decodes the frame and keeps the part of it inside the logical screen (screen), which is
// all that is ever drawn. Pixels the data does not reach keep colour index 0.
bool DecodeFrame(std::span<const uint8_t> data, int minCodeSize, const Descriptor& d,
                 platform::Size screen, const Palette& palette, int transparent,
                 platform::Bitmap& out) {
    try {
        const size_t width = static_cast<size_t>(d.width);
        std::vector<uint8_t> indices(width * static_cast<size_t>(d.height), 0);
        if (!DecodeLzw(data, minCodeSize, indices.data(), indices.size())) {
            return false;
        }
        const int keptWidth = std::clamp(screen.cx - d.left, 0, d.width);
        const int keptHeight = std::clamp(screen.cy - d.top, 0, d.height);
        out = platform::Bitmap(keptWidth, keptHeight);
        if (keptWidth == 0 || keptHeight == 0) {
            return true;
        }
        const auto kept = static_cast<size_t>(keptWidth);
        if (transparent >= 0) {
            out.mask.resize(out.pixels.size());
        }
        const bool interlaced = (d.packed & 0x40) != 0;
        const std::vector<int> rows = interlaced ? InterlacedRows(d.height) : std::vector<int>();
        for (int r = 0; r < d.height; ++r) {
            const int y = interlaced ? rows[static_cast<size_t>(r)] : r;
            if (y >= keptHeight) {
                continue;
            }
            const uint8_t* from = indices.data() + static_cast<size_t>(r) * width;
            platform::Color* to = out.pixels.data() + static_cast<size_t>(y) * kept;
            for (size_t x = 0; x < kept; ++x) {
                to[x] = palette[from[x]];
            }
            if (transparent >= 0) {
                uint8_t* mask = out.mask.data() + static_cast<size_t>(y) * kept;
                for (size_t x = 0; x < kept; ++x) {
                    mask[x] = from[x] == transparent ? 1 : 0;
                }
            }
        }
        return true;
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
        // A frame is decoded whole but only its part inside the screen is kept: the whole
        // frame counts against the frame's bound, the kept part against the picture's.
        const platform::Size screen = picture.GetSize(0);
        const uint64_t area = static_cast<uint64_t>(d.width) * static_cast<uint64_t>(d.height);
        const uint64_t kept = static_cast<uint64_t>(std::clamp(screen.cx - d.left, 0, d.width)) *
                              static_cast<uint64_t>(std::clamp(screen.cy - d.top, 0, d.height));
        if (static_cast<uint32_t>(met) >= pass.limits.maxFrames || d.width > kMaxPictureSide ||
            d.height > kMaxPictureSide || area > pass.limits.maxFramePixels ||
            pixels + kept > pass.limits.maxPicturePixels) {
            break;
        }
        const int minCodeSize = in.ReadByte();
        const std::vector<uint8_t> data = ReadSubBlocks(in);
        platform::Bitmap bitmap;
        if (!DecodeFrame(data, minCodeSize, d, screen, *palette, transparent, bitmap)) {
            break;
        }
        pixels += kept;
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
