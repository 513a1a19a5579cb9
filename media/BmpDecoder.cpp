/*
 * Turns a BMP stream into a picture in two stages that both parse the headers through ReadHeader.
 * RecognizeBmp makes an image of the right size, which carries the stream and DecodeBmp for later.
 * The decoding pass parses again, loads the colour table if there is one, and converts rows into a
 * bitmap of its own, which reaches the picture only when whole. Data it cannot use ends with
 * EndDecoding for the pass's generation; a requested stop returns without it.
 */
#include "media/BmpDecoder.h"

#include <array>
#include <new>
#include <vector>

namespace zavrik {
namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;

struct BmpHeader {
    // Counted from the start of the file.
    uint32_t dataOffset = 0;
    uint32_t headerSize = 0;
    int width = 0;
    int height = 0;  // as a size: the sign is in topDown
    bool topDown = false;
    int bits = 0;
    // Zero means the full table for the bit count.
    uint32_t colorsUsed = 0;
};

int32_t Signed(uint32_t value) {
    return static_cast<int32_t>(value);
}

// The headers of a BMP this decoder reads: uncompressed, 1, 4, 8 or 24 bits, within the
// size limits. Larger information headers (V4, V5) start with the same fields.
bool ReadHeader(ImageStream& in, BmpHeader& header) {
    in.Seek(0);
    uint8_t magic[2];
    uint32_t fileSize = 0, reserved = 0;
    uint32_t width = 0, height = 0, compression = 0, imageSize = 0, xPerMetre = 0, yPerMetre = 0,
             important = 0;
    uint16_t planes = 0, bits = 0;
    // The reads follow the file's field order, so values that are not used later must still be
    // read to reach the next ones. A failure part way leaves header partly filled.
    if (!in.Read(magic, sizeof magic) || magic[0] != 'B' || magic[1] != 'M' ||
        !in.ReadU32(fileSize) || !in.ReadU32(reserved) || !in.ReadU32(header.dataOffset) ||
        !in.ReadU32(header.headerSize) || !in.ReadU32(width) || !in.ReadU32(height) ||
        !in.ReadU16(planes) || !in.ReadU16(bits) || !in.ReadU32(compression) ||
        !in.ReadU32(imageSize) || !in.ReadU32(xPerMetre) || !in.ReadU32(yPerMetre) ||
        !in.ReadU32(header.colorsUsed) || !in.ReadU32(important)) {
        return false;
    }
    if (header.headerSize < kInfoHeaderSize || compression != 0 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 24)) {
        return false;
    }
    // In 64 bits even the lowest 32-bit height can be negated. A stored height of 0xFFFFFFFE is
    // -2: two rows, top-down.
    const int64_t w = Signed(width);
    const int64_t h = Signed(height);
    const int64_t rows = h < 0 ? -h : h;
    if (w <= 0 || rows == 0 || w > kMaxPictureSide || rows > kMaxPictureSide ||
        static_cast<uint64_t>(w * rows) > DecodeLimits{}.maxFramePixels) {
        return false;
    }
    header.width = static_cast<int>(w);
    header.height = static_cast<int>(rows);
    header.topDown = h < 0;
    header.bits = bits;
    return true;
}

}  // namespace

Ref<BitmapImage> RecognizeBmp(const Ref<ImageStream>& stream) {
    BmpHeader header;
    if (!ReadHeader(*stream, header)) {
        return {};
    }
    return MakeRef<BitmapImage>(header.width, header.height, stream, &DecodeBmp);
}

DecodeResult DecodeBmpPass(ImageStream& in, BitmapImage& picture, const DecodePass& pass) {
    BmpHeader header;
    // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 * 4
    // = 16 bytes. Zero can only mean that the headers were refused, since a valid width gives at
    // least 4.
    const size_t stride =
        ReadHeader(in, header)
            ? (static_cast<size_t>(header.width) * static_cast<size_t>(header.bits) + 31) / 32 * 4
            : 0;
    const uint64_t area =
        static_cast<uint64_t>(header.width) * static_cast<uint64_t>(header.height);
    // Recognition checked the default limits; this pass may carry others. The single frame is the
    // whole picture, so both bounds apply to it.
    if (stride == 0 || area > pass.limits.maxFramePixels || area > pass.limits.maxPicturePixels) {
        picture.EndDecoding(pass.generation);
        return DecodeResult::Done;
    }

    // The colour table follows the information header; a file may store fewer colours than
    // its bit count allows (the rest stay black).
    std::array<platform::Color, 256> palette{};
    if (header.bits <= 8) {
        uint32_t entries = 1u << header.bits;
        // A larger count is ignored, which keeps the index inside the 256 entries of palette.
        if (header.colorsUsed != 0 && header.colorsUsed < entries) {
            entries = header.colorsUsed;
        }
        in.Seek(kFileHeaderSize + header.headerSize);
        for (uint32_t i = 0; i < entries; ++i) {
            uint8_t bgrx[4];
            if (!in.Read(bgrx, sizeof bgrx)) {
                picture.EndDecoding(pass.generation);
                return DecodeResult::Done;
            }
            palette[i] = platform::Rgb(bgrx[2], bgrx[1], bgrx[0]);
        }
    }

    in.Seek(header.dataOffset);
    // Every row must be present in full, padding included, before anything is allocated. The loop
    // below relies on this and does not check its reads.
    if (in.Tell() != header.dataOffset ||
        in.Remaining() / stride < static_cast<size_t>(header.height)) {
        picture.EndDecoding(pass.generation);
        return DecodeResult::Done;
    }
    platform::Bitmap bitmap;
    try {
        bitmap = platform::Bitmap(header.width, header.height);
    } catch (const std::bad_alloc&) {
        picture.EndDecoding(pass.generation);
        return DecodeResult::Done;
    }
    std::vector<uint8_t> row(stride);
    for (int fileRow = 0; fileRow < header.height; ++fileRow) {
        // The worker releases an unfinished picture after a stop, so that it can be queued again.
        if (pass.StopRequested()) {
            return DecodeResult::Done;
        }
        in.Read(row.data(), stride);
        // In a bottom-up file of 3 rows, file row 0 goes to y = 2 and file row 2 to y = 0.
        const int y = header.topDown ? fileRow : header.height - 1 - fileRow;
        for (int x = 0; x < header.width; ++x) {
            const auto ux = static_cast<size_t>(x);
            platform::Color color = 0;
            switch (header.bits) {
                case 1:
                    // The leftmost pixel is the highest bit: x = 10 takes byte 1 shifted right by
                    // 5.
                    color = palette[static_cast<size_t>(row[ux / 8] >> (7 - ux % 8) & 1)];
                    break;
                case 4:
                    color =
                        palette[static_cast<size_t>(row[ux / 2] >> (ux % 2 == 0 ? 4 : 0) & 0x0F)];
                    break;
                case 8:
                    color = palette[row[ux]];
                    break;
                default:
                    // Only 24 bits get here; the bytes are stored blue, green, red.
                    color = platform::Rgb(row[3 * ux + 2], row[3 * ux + 1], row[3 * ux]);
                    break;
            }
            bitmap.Set(x, y, color);
        }
    }
    // Observers hear of the picture only if it accepted the bitmap for this generation.
    if (picture.SetDecoded(pass.generation, std::move(bitmap))) {
        NotifyFrameReady(picture);
    }
    return DecodeResult::Done;
}

DecodeResult DecodeBmp(ImageStream& stream, Image& picture, const DecodePass& pass) {
    // The cast is unchecked: it holds because RecognizeBmp pairs this function with a BitmapImage.
    return DecodeBmpPass(stream, static_cast<BitmapImage&>(picture), pass);
}

}  // namespace zavrik
