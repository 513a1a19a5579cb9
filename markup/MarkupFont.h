#pragma once
// The fonts Markup and the skins draw with. Every font is the face "Arial" (on Linux the
// font configuration gives its metric twin); a size in pixels is a cell height, any other
// unit is tenths of a point turned into a character height at the device's (or the
// screen's) vertical resolution. Fonts are cached process-wide for good and reused; the
// cache is thread-safe.

#include <cstdint>

#include "platform/Font.h"
#include "platform/TextMeasurer.h"

namespace zavrik {

enum MarkupFontFlags : uint8_t {
    kFontBold = 1,
    kFontItalic = 2,
    kFontUnderline = 4,
};

// Size units.
enum MarkupSizeUnit : uint8_t {
    kSizeTenthsOfPoint = 0,
    kSizePixels = 1,  // "pix"
    kSizePoints = 2,  // "pt", read exactly as tenths of a point
};

// The font for a size (0 means 100), flags (MarkupFontFlags) and unit. With a device
// context its font cache and resolution are used, else the screen's (SetScreenFonts).
const platform::Font* GetFont(platform::TextMeasurer* dc, int size, uint8_t flags, uint8_t unit);

// The font cache used without a device context (the window's, or a test's); null until set.
void SetScreenFonts(platform::FontCache* fonts);
platform::FontCache* ScreenFonts();

}  // namespace zavrik
