/*
 * Builds the record that a skin starts from and keeps the system colours it uses.
 * SetSkinSystemColors stores the colours under a mutex and DefaultSkin takes one copy of them, so
 * a later change reaches only skins built after it. The menu font is looked up here, and
 * SkinFont::Resolve asks again if that gave no handle. Pictures get only a resource id; their
 * images stay unset.
 */
#include "media/Skin.h"

#include <algorithm>
#include <mutex>

namespace zavrik {

namespace {

struct SystemColors {
    std::mutex mutex;
    SkinSystemColors colors;
};

// A function-local static is built on first use, so the colours can be used during static
// initialisation too.
SystemColors& System() {
    static SystemColors system;
    return system;
}

// Per channel to·p/100 + from·(100 − p)/100, computed in floating point and truncated.
platform::Color Blend(platform::Color from, platform::Color to, int percent) {
    // Clamping keeps each blended channel within a byte.
    const double p = std::clamp(percent, 0, 100);
    const auto channel = [p](uint8_t a, uint8_t b) {
        return static_cast<uint8_t>(b * p / 100 + a * (100 - p) / 100);
    };
    return platform::Rgb(channel(platform::RedOf(from), platform::RedOf(to)),
                         channel(platform::GreenOf(from), platform::GreenOf(to)),
                         channel(platform::BlueOf(from), platform::BlueOf(to)));
}

SkinPicture Builtin(bool highResolution, uint32_t vga, uint32_t qvga) {
    SkinPicture picture;
    picture.resource = highResolution ? vga : qvga;
    return picture;
}

}  // namespace

// The skin keeps a font's style in the font flags, which mean what the style flags mean.
static_assert(uint32_t{kFontBold} == uint32_t{kStyleBold} &&
              uint32_t{kFontItalic} == uint32_t{kStyleItalic} &&
              uint32_t{kFontUnderline} == uint32_t{kStyleUnderline});

void ApplySkinFont(MarkupStyle& style, const SkinFont& font) {
    // A present font replaces all the flags, so bold set in the style earlier is lost.
    if (font.present) {
        style.size = font.size;
        style.unit = font.unit;
        style.flags = font.flags;
    }
}

const platform::Font* SkinFont::Resolve() const {
    if (handle != nullptr || !present) {
        return handle;
    }
    // The method is const, so the handle found here is not kept and the next call asks again.
    return GetFont(nullptr, size, flags, unit);
}

void SetSkinSystemColors(const SkinSystemColors& colors) {
    std::lock_guard lock(System().mutex);
    System().colors = colors;
}

SkinSystemColors GetSkinSystemColors() {
    std::lock_guard lock(System().mutex);
    return System().colors;
}

Skin DefaultSkin(bool highResolution) {
    Skin skin;
    const SkinSystemColors system = GetSkinSystemColors();
    skin.menu.font.present = true;
    skin.menu.font.size = 100;
    skin.menu.font.handle = GetFont(nullptr, 100, 0, kSizeTenthsOfPoint);
    skin.menu.text = system.menuText;
    skin.menu.disabled = system.grayText;
    skin.menu.selected = system.highlightText;
    skin.menu.selectedBackground = SkinFill::Solid(system.highlight);
    // The end stop is the highlight moved 5 per cent towards black: 0xD77800 gives 0xCC7200, as
    // 215 becomes 204 and 120 becomes 114.
    skin.menu.selectedBackground.stops.push_back({100, Blend(system.highlight, 0, 5)});
    skin.menu.line = system.grayText;
    skin.menu.background = SkinFill::Solid(system.menu);

    Skin::Icons& icons = skin.icons;
    // These id pairs are repeated in SkinElementReader::Run and must agree with it.
    icons.xstatus = Builtin(highResolution, 182, 183);
    icons.unread = Builtin(highResolution, 177, 178);
    icons.traffic = Builtin(highResolution, 175, 174);
    icons.buttonLeft = Builtin(highResolution, 149, 132);
    icons.buttonRight = Builtin(highResolution, 150, 134);
    icons.buttonSend = Builtin(highResolution, 151, 133);
    icons.buttonEnter = Builtin(highResolution, 152, 135);
    icons.buttonCheck = Builtin(highResolution, 196, 195);
    icons.buttonDelete = Builtin(highResolution, 153, 142);
    icons.icqStatus = Builtin(highResolution, 186, 185);
    return skin;
}

}  // namespace zavrik
