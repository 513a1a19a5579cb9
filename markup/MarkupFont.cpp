#include "markup/MarkupFont.h"

#include <atomic>

namespace zavrik {
namespace {

std::atomic<platform::FontCache*> screenFonts{nullptr};

}  // namespace

void SetScreenFonts(platform::FontCache* fonts) {
    screenFonts.store(fonts, std::memory_order_release);
}

platform::FontCache* ScreenFonts() {
    return screenFonts.load(std::memory_order_acquire);
}

const platform::Font* GetFont(platform::TextMeasurer* dc, int size, uint8_t flags, uint8_t unit) {
    platform::FontCache* fonts = dc ? &dc->Fonts() : ScreenFonts();
    if (!fonts) {
        return nullptr;
    }
    if (size == 0) {
        size = 100;
    }
    platform::FontSpec spec;
    if (unit == kSizePixels) {
        spec.height = size;
        spec.heightKind = platform::FontHeight::Cell;
    } else {
        const int pixelsPerInch = dc ? dc->PixelsPerInch() : fonts->ScreenPixelsPerInch();
        spec.height = pixelsPerInch * size / 720;
        spec.heightKind = platform::FontHeight::Character;
    }
    spec.bold = (flags & kFontBold) != 0;
    spec.italic = (flags & kFontItalic) != 0;
    spec.underline = (flags & kFontUnderline) != 0;
    spec.face = u"Arial";
    // The platform cache returns the font it made for the same spec before, so every
    // size and style is created once for the life of the program.
    return fonts->GetFont(spec);
}

}  // namespace zavrik
