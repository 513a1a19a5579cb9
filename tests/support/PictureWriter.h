#pragma once
// Writes small GIF, BMP and PNG files for the picture tests and the fuzz seeds: a plain GIF
// LZW encoder (with clear codes when the table fills, or without, as some encoders do), an
// uncompressed BMP writer and a PNG writer of its own (stored deflate blocks, so that it
// owes nothing to the library the decoder uses). Frames can also carry image data given byte by
// byte, to make damaged files. Pure functions.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/Geometry.h"

namespace zavrik::test {

struct GifFrameSpec {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> indices;             // width x height, row after row (top-down)
    std::vector<platform::Color> localTable;  // empty: the frame uses the global table
    bool interlaced = false;
    bool control = true;  // writes a graphic control extension before the frame
    int disposal = 0;
    int delay = 0;                   // hundredths of a second
    int transparent = -1;            // colour index, or -1
    std::optional<int> minCodeSize;  // none: from the table size (at least 2)
    // The LZW data as it stands (minimum code size byte excluded), instead of encoding.
    std::optional<std::vector<uint8_t>> rawData;
};

struct GifSpec {
    int width = 0;
    int height = 0;
    std::vector<platform::Color> globalTable;  // empty: none
    std::vector<GifFrameSpec> frames;
    bool gif87a = false;
    bool trailer = true;
    bool clearWhenFull = true;    // false: the table stays full until the data ends
    bool otherExtensions = true;  // a looping application extension and a comment
};

// LZW image data as GIF frames carry it (before cutting into sub-blocks).
std::vector<uint8_t> EncodeLzw(std::span<const uint8_t> indices, int minCodeSize,
                               bool clearWhenFull = true);
std::vector<uint8_t> EncodeGif(const GifSpec& spec);

// A frame of one colour index.
GifFrameSpec SolidFrame(int left, int top, int width, int height, uint8_t index);

struct BmpSpec {
    int width = 0;
    int height = 0;
    int bits = 24;                         // 1, 4, 8 or 24
    bool topDown = false;                  // a negative height
    std::vector<platform::Color> palette;  // for 1 to 8 bits
    std::vector<uint8_t> indices;          // 1 to 8 bits: width x height, top row first
    std::vector<platform::Color> pixels;   // 24 bits: width x height, top row first
    uint32_t compression = 0;
    bool writeColorsUsed = false;  // stores only the palette's own entries
};

std::vector<uint8_t> EncodeBmp(const BmpSpec& spec);

struct PngSpec {
    int width = 0;
    int height = 0;
    int colorType = 6;              // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    int depth = 8;                  // bits a sample: 1, 2, 4, 8 or 16 as the colour type allows
    bool interlaced = false;        // Adam7
    std::vector<uint16_t> samples;  // width x height pixels of every channel, top row first
    std::vector<platform::Color> palette;     // colour type 3
    std::vector<uint8_t> transparency;        // the tRNS chunk's data as it stands; empty: none
    std::vector<std::vector<uint8_t>> extra;  // whole chunks (length, type, data, CRC) before IDAT
    bool splitData = false;                   // the image data in two IDAT chunks
    bool badDataCrc = false;                  // the (first) IDAT chunk's CRC is wrong
};

// A chunk with its length and CRC.
std::vector<uint8_t> PngChunk(std::string_view type, std::span<const uint8_t> data);
std::vector<uint8_t> EncodePngSpec(const PngSpec& spec);

}  // namespace zavrik::test
