#pragma once
// Writes a picture as a PNG file (through libpng): 8-bit RGBA, masked pixels fully
// transparent, every other pixel opaque. For the picture tool and the tests.

#include <cstdint>
#include <vector>

#include "platform/Bitmap.h"

namespace zavrik {

// False (out empty) when the bitmap is empty, inconsistent or libpng fails.
bool EncodePng(const platform::Bitmap& bitmap, std::vector<uint8_t>& out);

}  // namespace zavrik
