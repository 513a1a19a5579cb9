/*
 * Builds GIF, BMP and PNG files in memory from a description of the picture. Each encoder appends
 * to one byte vector in file order, so sizes and offsets that precede their data are worked out
 * first. GIF pixels pass through the LZW coder and are then cut into sub-blocks; PNG samples
 * become filtered scanlines, are wrapped uncompressed in zlib data and end up in checksummed
 * chunks. The spec is taken as given: its index, pixel or sample vector must cover the whole
 * picture, row by row from the top left. No state outlives a call.
 */
#include "tests/support/PictureWriter.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

namespace zavrik::test {
namespace {

// Low byte first, as GIF, BMP and the lengths of stored deflate blocks need: 300 becomes 2C 01.
void PutU16(std::vector<uint8_t>& out, int value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8 & 0xFF));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<uint8_t>(value >> shift & 0xFF));
    }
}

// The size bits of a colour table holding `entries` colours (2 to 256 entries).
int TableBits(size_t entries) {
    int bits = 0;
    // The format can only express sizes of 2 << bits, so this rounds up: 2 colours give 0, 5 give
    // 2 (a table of 8) and 256 give 7.
    while ((size_t{2} << bits) < entries && bits < 7) {
        ++bits;
    }
    return bits;
}

void PutTable(std::vector<uint8_t>& out, const std::vector<platform::Color>& table) {
    const size_t size = size_t{2} << TableBits(table.size());
    for (size_t i = 0; i < size; ++i) {
        // The reader expects exactly the rounded-up size, so a table of 5 colours is filled up to
        // 8 entries with colour value 0.
        const platform::Color c = i < table.size() ? table[i] : 0;
        out.push_back(platform::RedOf(c));
        out.push_back(platform::GreenOf(c));
        out.push_back(platform::BlueOf(c));
    }
}

// A length byte cannot exceed 255, so 300 bytes go out as blocks of 255 and 45. The closing zero
// length is written even for empty data, because it is what ends the chain.
void PutSubBlocks(std::vector<uint8_t>& out, std::span<const uint8_t> data) {
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<ptrdiff_t>(at),
                   data.begin() + static_cast<ptrdiff_t>(at + n));
    }
    out.push_back(0);
}

// Packs codes of varying width into bytes, lowest bits first, as GIF's LZW needs. Fewer than 8
// bits stay behind between calls, so a 12-bit code always fits the 32-bit buffer. Putting 4, 1 and
// 5 with 3 bits each gives 4C 01.
class BitWriter {
public:
    void Put(int code, int bits) {
        buffer_ |= static_cast<uint32_t>(code) << count_;
        count_ += bits;
        while (count_ >= 8) {
            bytes_.push_back(static_cast<uint8_t>(buffer_ & 0xFF));
            buffer_ >>= 8;
            count_ -= 8;
        }
    }
    std::vector<uint8_t> Finish() {
        if (count_ > 0) {
            // The last partial byte goes out with its unused high bits zero.
            bytes_.push_back(static_cast<uint8_t>(buffer_ & 0xFF));
        }
        // Hands the bytes over by move, so a writer is finished after this call.
        return std::move(bytes_);
    }

private:
    std::vector<uint8_t> bytes_;
    uint32_t buffer_ = 0;
    int count_ = 0;
};

// Rows in the order an interlaced frame stores them.
std::vector<int> InterlaceOrder(int height) {
    std::vector<int> rows;
    // Four passes of first row and step. Ten rows come out as 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
        for (int y = start; y < height; y += step) {
            rows.push_back(y);
        }
    }
    return rows;
}

}  // namespace

// Grows the current string while the table knows it, and writes its code once the next pixel no
// longer fits. Every index must be below 1 << minCodeSize, since the codes from there on mean
// clear, end and table entries. The index 1 alone with minCodeSize 2 gives clear 4, code 1 and end
// 5, each in 3 bits.
std::vector<uint8_t> EncodeLzw(std::span<const uint8_t> indices, int minCodeSize,
                               bool clearWhenFull) {
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    constexpr int kMaxCodes = 4096;
    BitWriter out;
    int codeSize = minCodeSize + 1;
    int next = clear + 2;
    std::map<std::pair<int, uint8_t>, int> table;
    out.Put(clear, codeSize);
    if (indices.empty()) {
        out.Put(end, codeSize);
        return out.Finish();
    }
    // The decoder defines each entry one code later than the encoder does, so the code
    // size grows when the count *before* this code's entry reaches the limit.
    const auto emit = [&](int code) {
        out.Put(code, codeSize);
        // With minCodeSize 2, next is 6, 7 and 8 at the first three codes, so those take 3 bits
        // and the fourth is the first to take 4. The width stops at 12 bits, the most GIF allows.
        if (next >= (1 << codeSize) && codeSize < 12) {
            ++codeSize;
        }
    };
    int current = indices[0];
    for (size_t i = 1; i < indices.size(); ++i) {
        const uint8_t pixel = indices[i];
        const auto found = table.find({current, pixel});
        if (found != table.end()) {
            current = found->second;
            continue;
        }
        emit(current);
        // Once all 4096 codes are used and clearWhenFull is off, the table stays frozen and the
        // remaining pixels are coded with the entries it has.
        if (next < kMaxCodes) {
            table[{current, pixel}] = next++;
        } else if (clearWhenFull) {
            // The clear code itself still goes out at the old width, because the decoder resets
            // its own width only after reading it.
            out.Put(clear, codeSize);
            table.clear();
            next = clear + 2;
            codeSize = minCodeSize + 1;
        }
        // The pixel that broke the match starts the next string. Single pixels are codes by
        // themselves, so this also holds right after a clear.
        current = pixel;
    }
    emit(current);
    // Uses the width left by the last emit, which may just have grown; the decoder has grown its
    // own by then too.
    out.Put(end, codeSize);
    return out.Finish();
}

GifFrameSpec SolidFrame(int left, int top, int width, int height, uint8_t index) {
    GifFrameSpec frame;
    frame.left = left;
    frame.top = top;
    frame.width = width;
    frame.height = height;
    frame.indices.assign(static_cast<size_t>(width * height), index);
    return frame;
}

std::vector<uint8_t> EncodeGif(const GifSpec& spec) {
    std::vector<uint8_t> out;
    for (const char c : std::string_view(spec.gif87a ? "GIF87a" : "GIF89a")) {
        out.push_back(static_cast<uint8_t>(c));
    }
    PutU16(out, spec.width);
    PutU16(out, spec.height);
    const bool global = !spec.globalTable.empty();
    // The top bit announces a global table and the low three bits give its size: 4 colours give
    // F1, no table gives 70.
    out.push_back(
        static_cast<uint8_t>(global ? 0x80 | 0x70 | TableBits(spec.globalTable.size()) : 0x70));
    out.push_back(0);  // background colour
    out.push_back(0);  // aspect ratio
    if (global) {
        PutTable(out, spec.globalTable);
    }
    if (spec.otherExtensions) {
        // The application block known from Netscape, with a loop count of 0 for endless
        // repetition; the comment block after it is one that a reader has to skip.
        const uint8_t loop[] = {0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                'E',  '2',  '.', '0', 3,   1,   0,   0,   0};
        out.insert(out.end(), std::begin(loop), std::end(loop));
        const uint8_t comment[] = {0x21, 0xFE, 4, 't', 'e', 's', 't', 0};
        out.insert(out.end(), std::begin(comment), std::end(comment));
    }
    for (const GifFrameSpec& frame : spec.frames) {
        // The control block applies to the image that follows it, so it must come before the
        // descriptor.
        if (frame.control) {
            out.push_back(0x21);
            out.push_back(0xF9);
            out.push_back(4);
            // Disposal sits above the two lowest bits and bit 0 says that the transparent index
            // counts: disposal 2 with a transparent colour gives 9. A negative index clears the
            // bit and is written as 0.
            out.push_back(
                static_cast<uint8_t>((frame.disposal & 7) << 2 | (frame.transparent >= 0 ? 1 : 0)));
            PutU16(out, frame.delay);
            out.push_back(static_cast<uint8_t>(std::max(frame.transparent, 0)));
            out.push_back(0);
        }
        out.push_back(0x2C);
        PutU16(out, frame.left);
        PutU16(out, frame.top);
        PutU16(out, frame.width);
        PutU16(out, frame.height);
        const bool local = !frame.localTable.empty();
        out.push_back(static_cast<uint8_t>((local ? 0x80 | TableBits(frame.localTable.size()) : 0) |
                                           (frame.interlaced ? 0x40 : 0)));
        if (local) {
            PutTable(out, frame.localTable);
        }
        const size_t tableSize = local ? frame.localTable.size() : spec.globalTable.size();
        // GIF allows no code size below 2, so a two-colour table still gets 2, while 16 colours
        // get 4. A value in the frame overrides this and is used for the encoding as well.
        const int minCodeSize = frame.minCodeSize.value_or(std::max(2, TableBits(tableSize) + 1));
        out.push_back(static_cast<uint8_t>(minCodeSize));
        // Raw data replaces the LZW output as it stands, so the frame's indices are not read.
        if (frame.rawData) {
            PutSubBlocks(out, *frame.rawData);
            continue;
        }
        std::vector<uint8_t> ordered;
        if (frame.interlaced) {
            // The indices are given in display order; only their order in the file changes.
            for (const int y : InterlaceOrder(frame.height)) {
                const auto row = frame.indices.begin() + static_cast<ptrdiff_t>(y * frame.width);
                ordered.insert(ordered.end(), row, row + frame.width);
            }
        } else {
            ordered = frame.indices;
        }
        PutSubBlocks(out, EncodeLzw(ordered, minCodeSize, spec.clearWhenFull));
    }
    if (spec.trailer) {
        out.push_back(0x3B);
    }
    return out;
}

std::vector<uint8_t> EncodeBmp(const BmpSpec& spec) {
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits need 9 bytes and take 12.
    const size_t stride =
        (static_cast<size_t>(spec.width) * static_cast<size_t>(spec.bits) + 31) / 32 * 4;
    // Without an explicit count the header says 0, which means a full table of 1 << bits colours,
    // so that many must be written. At 4 bits this puts the pixels at 14 + 40 + 64 = 118.
    const size_t entries = spec.bits > 8          ? 0
                           : spec.writeColorsUsed ? spec.palette.size()
                                                  : size_t{1} << spec.bits;
    const uint32_t offset = static_cast<uint32_t>(14 + 40 + 4 * entries);
    const size_t dataSize = stride * static_cast<size_t>(spec.height);
    std::vector<uint8_t> out = {'B', 'M'};
    PutU32(out, static_cast<uint32_t>(offset + dataSize));
    PutU32(out, 0);
    PutU32(out, offset);
    PutU32(out, 40);
    PutU32(out, static_cast<uint32_t>(spec.width));
    // A negative height is how BMP marks rows stored from the top down.
    PutU32(out, static_cast<uint32_t>(spec.topDown ? -spec.height : spec.height));
    PutU16(out, 1);
    PutU16(out, spec.bits);
    // Only the header field follows this value; the rows below are laid out uncompressed whatever
    // it says.
    PutU32(out, spec.compression);
    PutU32(out, static_cast<uint32_t>(dataSize));
    PutU32(out, 2835);
    PutU32(out, 2835);
    PutU32(out, spec.writeColorsUsed ? static_cast<uint32_t>(entries) : 0);
    PutU32(out, 0);
    for (size_t i = 0; i < entries; ++i) {
        const platform::Color c = i < spec.palette.size() ? spec.palette[i] : 0;
        out.push_back(platform::BlueOf(c));
        out.push_back(platform::GreenOf(c));
        out.push_back(platform::RedOf(c));
        out.push_back(0);
    }
    for (int fileRow = 0; fileRow < spec.height; ++fileRow) {
        // Bottom-up files begin with the last row: with a height of 3, file row 0 takes picture
        // row 2.
        const int y = spec.topDown ? fileRow : spec.height - 1 - fileRow;
        std::vector<uint8_t> row(stride, 0);
        for (int x = 0; x < spec.width; ++x) {
            const auto at = static_cast<size_t>(y * spec.width + x);
            const auto ux = static_cast<size_t>(x);
            switch (spec.bits) {
                case 1:
                    // The leftmost pixel takes the highest bit, so x = 9 lands in byte 1 at bit 6.
                    // With 4 bits the even x likewise takes the high half.
                    row[ux / 8] =
                        static_cast<uint8_t>(row[ux / 8] | (spec.indices[at] & 1) << (7 - ux % 8));
                    break;
                case 4:
                    row[ux / 2] = static_cast<uint8_t>(row[ux / 2] | (spec.indices[at] & 0x0F)
                                                                         << (ux % 2 == 0 ? 4 : 0));
                    break;
                case 8:
                    row[ux] = spec.indices[at];
                    break;
                default:
                    row[3 * ux] = platform::BlueOf(spec.pixels[at]);
                    row[3 * ux + 1] = platform::GreenOf(spec.pixels[at]);
                    row[3 * ux + 2] = platform::RedOf(spec.pixels[at]);
                    break;
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// ---- PNG ----

namespace {

// The reflected CRC-32 that PNG prescribes, computed bit by bit without a table.
uint32_t Crc32(std::span<const uint8_t> bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    return ~crc;
}

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift & 0xFF));
    }
}

int Channels(int colorType) {
    switch (colorType) {
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            return 1;
    }
}

// The scanlines of one (sub)image, each after a filter byte of 0.
void PutRows(std::vector<uint8_t>& raw, const PngSpec& spec, int x0, int y0, int dx, int dy) {
    const int channels = Channels(spec.colorType);
    for (int y = y0; y < spec.height; y += dy) {
        // An interlace pass that starts right of the picture has no scanlines at all, so not even
        // filter bytes may be written: a picture 4 pixels wide skips the pass starting at x = 4.
        if (x0 >= spec.width) {
            return;
        }
        raw.push_back(0);
        uint32_t bits = 0;
        int count = 0;
        for (int x = x0; x < spec.width; x += dx) {
            for (int c = 0; c < channels; ++c) {
                const uint16_t sample =
                    spec.samples[static_cast<size_t>((y * spec.width + x) * channels + c)];
                if (spec.depth == 16) {
                    raw.push_back(static_cast<uint8_t>(sample >> 8));
                    raw.push_back(static_cast<uint8_t>(sample & 0xFF));
                } else if (spec.depth == 8) {
                    raw.push_back(static_cast<uint8_t>(sample));
                } else {
                    bits = bits << spec.depth | (sample & ((1u << spec.depth) - 1));
                    count += spec.depth;
                    // Works because depths 1, 2 and 4 divide 8, so a byte fills up exactly.
                    if (count == 8) {
                        raw.push_back(static_cast<uint8_t>(bits));
                        bits = 0;
                        count = 0;
                    }
                }
            }
        }
        // A row ends on a whole byte with its pixels in the high bits: three 2-bit samples make 6
        // bits and are shifted left by 2.
        if (count != 0) {
            raw.push_back(static_cast<uint8_t>(bits << (8 - count)));
        }
    }
}

// zlib data made of stored deflate blocks.
std::vector<uint8_t> Stored(std::span<const uint8_t> raw) {
    std::vector<uint8_t> out = {0x78, 0x01};
    size_t at = 0;
    // The body runs once even for empty input, as a deflate stream needs a final block. 70000
    // bytes become a block of 65535 marked 0 and one of 4465 marked 1.
    do {
        const size_t n = std::min<size_t>(raw.size() - at, 65535);
        out.push_back(at + n == raw.size() ? 1 : 0);
        PutU16(out, static_cast<int>(n));
        // The length is repeated with its bits inverted, which decoders compare with the first
        // copy.
        PutU16(out, static_cast<int>(~n & 0xFFFF));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                   raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    // Adler-32 of the uncompressed bytes, which closes zlib data high byte first.
    uint32_t a = 1, b = 0;
    for (const uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBigEndian(out, b << 16 | a);
    return out;
}

}  // namespace

std::vector<uint8_t> PngChunk(std::string_view type, std::span<const uint8_t> data) {
    std::vector<uint8_t> chunk;
    PutBigEndian(chunk, static_cast<uint32_t>(data.size()));
    chunk.insert(chunk.end(), type.begin(), type.end());
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The checksum covers type and data but not the length, hence the skipped 4 bytes.
    PutBigEndian(chunk, Crc32(std::span<const uint8_t>(chunk).subspan(4)));
    return chunk;
}

std::vector<uint8_t> EncodePngSpec(const PngSpec& spec) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto append = [&out](const std::vector<uint8_t>& chunk) {
        out.insert(out.end(), chunk.begin(), chunk.end());
    };
    std::vector<uint8_t> header;
    PutBigEndian(header, static_cast<uint32_t>(spec.width));
    PutBigEndian(header, static_cast<uint32_t>(spec.height));
    header.push_back(static_cast<uint8_t>(spec.depth));
    header.push_back(static_cast<uint8_t>(spec.colorType));
    header.push_back(0);
    header.push_back(0);
    header.push_back(spec.interlaced ? 1 : 0);
    append(PngChunk("IHDR", header));
    if (!spec.palette.empty()) {
        std::vector<uint8_t> palette;
        for (const platform::Color color : spec.palette) {
            palette.push_back(platform::RedOf(color));
            palette.push_back(platform::GreenOf(color));
            palette.push_back(platform::BlueOf(color));
        }
        append(PngChunk("PLTE", palette));
    }
    if (!spec.transparency.empty()) {
        append(PngChunk("tRNS", spec.transparency));
    }
    // Extra chunks are copied unchanged, so each must already carry its length, type and checksum.
    // They land between the palette data and the first IDAT.
    for (const std::vector<uint8_t>& chunk : spec.extra) {
        append(chunk);
    }
    std::vector<uint8_t> raw;
    if (spec.interlaced) {
        // Each pass is first column, first row, column step and row step, in the order PutRows
        // takes them.
        static constexpr int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8},
                                              {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2},
                                              {0, 1, 1, 2}};
        for (const auto& pass : kPasses) {
            PutRows(raw, spec, pass[0], pass[1], pass[2], pass[3]);
        }
    } else {
        PutRows(raw, spec, 0, 0, 1, 1);
    }
    const std::vector<uint8_t> data = Stored(raw);
    // Readers join the IDAT chunks before inflating, so the cut may fall anywhere in the zlib
    // data. Unsplit, the first chunk takes everything and the second is left out.
    const size_t half = spec.splitData ? data.size() / 2 : data.size();
    std::vector<uint8_t> first = PngChunk("IDAT", std::span<const uint8_t>(data).first(half));
    if (spec.badDataCrc) {
        // Flips the last checksum byte of the first IDAT only; its length and data stay intact.
        first.back() ^= 0xFF;
    }
    append(first);
    if (half < data.size()) {
        append(PngChunk("IDAT", std::span<const uint8_t>(data).subspan(half)));
    }
    append(PngChunk("IEND", {}));
    return out;
}

}  // namespace zavrik::test
