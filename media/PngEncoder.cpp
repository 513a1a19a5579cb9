/*
 * Turns a bitmap into PNG bytes in memory. EncodePng checks the sizes, expands the pixels into an
 * RGBA buffer with one pointer per row, and hands both to libpng through a PngWriter. libpng
 * passes its output to WriteBytes, which appends to the caller's vector, and reports failure
 * through OnError, which jumps back into Write. The pixel and row buffers live in EncodePng,
 * outside the function that the jump re-enters.
 */
#include "media/PngEncoder.h"

#include <png.h>

#include <csetjmp>
#include <new>

namespace zavrik {
namespace {

// As in the decoder: the function with the setjmp keeps its state here and owns nothing
// with a destructor; this struct's destructor frees libpng's memory on every path.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<uint8_t>* out = nullptr;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    png_bytepp rows = nullptr;

    // libpng accepts a null png here, so a failed png_create_write_struct needs no path of its
    // own.
    ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

void WriteBytes(png_structp png, png_bytep data, size_t n) {
    auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
    // An exception must not pass through libpng's C frames, so a failed allocation is turned into
    // a libpng error.
    bool failed = false;
    try {
        writer->out->insert(writer->out->end(), data, data + n);
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    // Outside the handler: the jump must not leave an exception half handled.
    if (failed) {
        png_error(png, "out of memory");
    }
}

void Flush(png_structp) {}

// libpng requires that an error handler does not return.
void OnError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

bool Write(PngWriter* writer) {
    // setjmp returns nonzero only when OnError jumps here, so a libpng failure in the calls below
    // ends in false.
    if (setjmp(png_jmpbuf(writer->png))) {
        return false;
    }
    png_set_write_fn(writer->png, writer, &WriteBytes, &Flush);
    png_set_IHDR(writer->png, writer->info, writer->width, writer->height, 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer->png, writer->info);
    png_write_image(writer->png, writer->rows);
    png_write_end(writer->png, writer->info);
    return true;
}

}  // namespace

bool EncodePng(const platform::Bitmap& bitmap, std::vector<uint8_t>& out) {
    out.clear();
    if (bitmap.width <= 0 || bitmap.height <= 0) {
        return false;
    }
    const auto width = static_cast<size_t>(bitmap.width);
    const auto height = static_cast<size_t>(bitmap.height);
    if (bitmap.pixels.size() != width * height ||
        (bitmap.HasMask() && bitmap.mask.size() != width * height)) {
        return false;
    }
    std::vector<png_byte> rgba;
    std::vector<png_bytep> rows;
    try {
        rgba.resize(width * height * 4);
        rows.resize(height);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (size_t i = 0; i < width * height; ++i) {
        const platform::Color color = bitmap.pixels[i];
        png_byte* pixel = rgba.data() + i * 4;
        // A colour keeps red in its low byte: 0xD77800 becomes the bytes 0x00, 0x78, 0xD7.
        pixel[0] = static_cast<png_byte>(color & 0xFF);
        pixel[1] = static_cast<png_byte>(color >> 8 & 0xFF);
        pixel[2] = static_cast<png_byte>(color >> 16 & 0xFF);
        pixel[3] = bitmap.HasMask() && bitmap.mask[i] != 0 ? 0 : 0xFF;
    }
    for (size_t y = 0; y < height; ++y) {
        rows[y] = rgba.data() + y * width * 4;
    }

    PngWriter writer;
    writer.out = &out;
    writer.width = static_cast<png_uint_32>(width);
    writer.height = static_cast<png_uint_32>(height);
    writer.rows = rows.data();
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &OnError, &OnWarning);
    if (writer.png == nullptr) {
        return false;
    }
    writer.info = png_create_info_struct(writer.png);
    if (writer.info == nullptr || !Write(&writer)) {
        // Part of the file may already have been appended when libpng fails.
        out.clear();
        return false;
    }
    return true;
}

}  // namespace zavrik
