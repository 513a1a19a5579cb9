#pragma once
// A picture in memory, as the picture decoders produce it and the device context draws it:
// top-down rows of 0x00BBGGRR pixels and, for a picture with transparency, a mask with one
// byte per pixel (non-zero = transparent). A plain value; the owner guards it.

#include <cstdint>
#include <vector>

#include "platform/Geometry.h"

namespace zavrik::platform {

struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<Color> pixels;  // width * height, row after row
    std::vector<uint8_t> mask;  // empty, or width * height

    Bitmap() = default;
    Bitmap(int w, int h, Color fill = 0)
        : width(w), height(h), pixels(static_cast<size_t>(w > 0 && h > 0 ? w * h : 0), fill) {}

    bool HasMask() const { return !mask.empty(); }
    bool Transparent(int x, int y) const { return HasMask() && mask[Index(x, y)] != 0; }
    Color At(int x, int y) const { return pixels[Index(x, y)]; }
    void Set(int x, int y, Color c) { pixels[Index(x, y)] = c; }
    size_t Index(int x, int y) const { return static_cast<size_t>(y * width + x); }
};

}  // namespace zavrik::platform
