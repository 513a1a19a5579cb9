/*
 * Recognises a PNG by its first 24 bytes and later decodes it through libpng into a bitmap with an
 * optional one-bit-style mask. Both steps read the stream's data directly and leave its position
 * alone. Decoding checks the size again, lets libpng read the header and set up conversion to
 * RGBA, allocates the buffers, reads the rows and then hands the bitmap to the picture. Each
 * failure ends the picture's decoding for that generation, and one pass is enough, so Continue is
 * not returned.
 */
#include "media/PngDecoder.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <span>
#include <vector>

namespace zavrik {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Signature, then the header chunk's length (13), type, width and height.
constexpr size_t kHeaderBytes = 24;

uint32_t BigEndian(const uint8_t* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
           uint32_t{bytes[3]};
}

struct PngSize {
    int width = 0;
    int height = 0;
};

bool ReadSize(const ImageStream& in, PngSize& size) {
    const std::span<const uint8_t> data = in.Data();
    if (data.size() < kHeaderBytes ||
        std::memcmp(data.data(), kSignature, sizeof kSignature) != 0 ||
        BigEndian(data.data() + 8) != 13 || std::memcmp(data.data() + 12, "IHDR", 4) != 0) {
        return false;
    }
    const uint32_t width = BigEndian(data.data() + 16);
    const uint32_t height = BigEndian(data.data() + 20);
    // The product is taken in 64 bits so that it cannot wrap. The default pixel limit applies
    // here, before a picture exists; a pass may set its own limits later.
    if (width == 0 || height == 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
        uint64_t{width} * height > DecodeLimits{}.maxFramePixels) {
        return false;
    }
    size.width = static_cast<int>(width);
    size.height = static_cast<int>(height);
    return true;
}

// libpng reports an error by jumping back to the setjmp of the call that failed. The
// functions that hold a setjmp keep all their state in this struct and own nothing with a
// destructor, so the jump skips no clean-up; the struct's own destructor frees libpng's
// memory on every path.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::span<const uint8_t> data;
    size_t at = 0;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colorType = 0;
    int interlace = 0;
    size_t rowBytes = 0;

    // Also runs when creation failed: libpng accepts a null png here, and info is passed only when
    // it was made.
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

void ReadBytes(png_structp png, png_bytep out, size_t n) {
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    // at never passes the size, so the subtraction cannot wrap. png_error does not return, so the
    // copy below runs only with enough bytes.
    if (n > reader->data.size() - reader->at) {
        png_error(png, "data cut short");
    }
    std::memcpy(out, reader->data.data() + reader->at, n);
    reader->at += n;
}

// libpng requires that an error handler does not return; the jump makes the running ReadInfo or
// ReadRows return false.
void OnError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Chunks a picture of this program never uses; libpng passes over them unread, so that a
// compressed profile or text cannot cost memory or time.
constexpr png_byte kIgnoredChunks[] = "iCCP\0zTXt\0iTXt\0tEXt\0sPLT\0eXIf\0hIST\0pCAL\0sCAL\0sBIT";

bool ReadInfo(PngReader* reader) {
    // Must come before the libpng calls that can fail. reader is not changed after it, so its
    // value still holds when the jump lands here.
    if (setjmp(png_jmpbuf(reader->png))) {
        return false;
    }
    // The limits and ignored chunks have to be in place before png_read_info, which already reads
    // the chunks ahead of the image data. The allocation limit is 1 MiB a chunk.
    png_set_user_limits(reader->png, kMaxPictureSide, kMaxPictureSide);
    png_set_chunk_cache_max(reader->png, 128);
    png_set_chunk_malloc_max(reader->png, png_alloc_size_t{1} << 20);
    // Each name takes 5 bytes with its terminating zero, the last one using the literal's own: 50
    // / 5 = 10 names.
    png_set_keep_unknown_chunks(reader->png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks,
                                sizeof kIgnoredChunks / 5);
    png_set_read_fn(reader->png, reader, &ReadBytes);
    png_read_info(reader->png, reader->info);
    png_get_IHDR(reader->png, reader->info, &reader->width, &reader->height, &reader->depth,
                 &reader->colorType, &reader->interlace, nullptr, nullptr);
    // Everything becomes 8-bit RGBA: palettes and low-bit greys expand, a tRNS chunk
    // becomes alpha, 16 bits drop to 8, pictures without alpha get an opaque one.
    png_set_expand(reader->png);
    png_set_strip_16(reader->png);
    png_set_gray_to_rgb(reader->png);
    png_set_filler(reader->png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(reader->png);
    // Applies the conversions requested above, so it follows them; only then does rowBytes
    // describe the converted rows.
    png_read_update_info(reader->png, reader->info);
    reader->rowBytes = png_get_rowbytes(reader->png, reader->info);
    return true;
}

bool ReadRows(PngReader* reader, png_bytepp rows) {
    // Needs its own setjmp: the one in ReadInfo is no longer valid once that function has
    // returned.
    if (setjmp(png_jmpbuf(reader->png))) {
        return false;
    }
    png_read_image(reader->png, rows);
    return true;
}

}  // namespace

Ref<BitmapImage> RecognizePng(const Ref<ImageStream>& stream) {
    PngSize size;
    if (!stream || !ReadSize(*stream, size)) {
        return {};
    }
    return MakeRef<BitmapImage>(size.width, size.height, stream, &DecodePng);
}

DecodeResult DecodePngPass(ImageStream& in, BitmapImage& picture, const DecodePass& pass) {
    // Tells the picture that this generation is over, keeping whatever it has; each failing path
    // below goes through here.
    const auto fail = [&picture, &pass] {
        picture.EndDecoding(pass.generation);
        return DecodeResult::Done;
    };
    PngSize size;
    if (!ReadSize(in, size)) {
        return fail();
    }
    const uint64_t area = static_cast<uint64_t>(size.width) * static_cast<uint64_t>(size.height);
    if (area > pass.limits.maxFramePixels || area > pass.limits.maxPicturePixels) {
        return fail();
    }

    PngReader reader;
    reader.data = in.Data();
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &OnError, &OnWarning);
    if (reader.png == nullptr) {
        return fail();
    }
    reader.info = png_create_info_struct(reader.png);
    const auto width = static_cast<size_t>(size.width);
    const auto height = static_cast<size_t>(size.height);
    // The order matters: ReadInfo needs info, and the other fields are filled in by ReadInfo.
    // Requiring 4 bytes a pixel ensures that libpng's rows fit the buffer sized below.
    if (reader.info == nullptr || !ReadInfo(&reader) || reader.width != width ||
        reader.height != height || reader.rowBytes != width * 4) {
        return fail();
    }

    std::vector<png_byte> rgba;
    std::vector<png_bytep> rows;
    platform::Bitmap bitmap;
    // Running out of memory ends this picture's decoding instead of leaving the function as an
    // exception.
    try {
        rgba.resize(width * height * 4);
        rows.resize(height);
        bitmap = platform::Bitmap(size.width, size.height);
    } catch (const std::bad_alloc&) {
        return fail();
    }
    for (size_t y = 0; y < height; ++y) {
        // libpng writes straight into rgba through these pointers, so it must not be resized from
        // here on. With a width of 10, row 3 starts at byte 120.
        rows[y] = rgba.data() + y * width * 4;
    }
    // Asked once, before the costly reading of rows; a stop leaves the picture untouched.
    if (pass.StopRequested()) {
        return DecodeResult::Done;
    }
    if (!ReadRows(&reader, rows.data())) {
        return fail();
    }

    bool anyMasked = false;
    for (size_t i = 0; i < width * height; ++i) {
        const png_byte* pixel = rgba.data() + i * 4;
        bitmap.pixels[i] = platform::Rgb(pixel[0], pixel[1], pixel[2]);
        // Alpha is reduced to shown or hidden: 127 is masked, 128 is not. The mask is allocated
        // only if some pixel needs it and otherwise stays empty.
        anyMasked = anyMasked || pixel[3] < 128;
    }
    if (anyMasked) {
        try {
            bitmap.mask.resize(width * height);
        } catch (const std::bad_alloc&) {
            return fail();
        }
        for (size_t i = 0; i < width * height; ++i) {
            bitmap.mask[i] = rgba[i * 4 + 3] < 128 ? 1 : 0;
        }
    }
    // Observers are told only when the picture accepts the bitmap for this generation.
    if (picture.SetDecoded(pass.generation, std::move(bitmap))) {
        NotifyFrameReady(picture);
    }
    return DecodeResult::Done;
}

DecodeResult DecodePng(ImageStream& stream, Image& picture, const DecodePass& pass) {
    // The cast holds because this function is paired only with pictures from RecognizePng, which
    // are BitmapImage objects.
    return DecodePngPass(stream, static_cast<BitmapImage&>(picture), pass);
}

}  // namespace zavrik
