#pragma once
// Fonts of the desktop backend: QFont at whole pixel sizes, measured with QFontMetrics. The
// face goes through fontconfig, so "Arial" becomes its metric twin Liberation Sans (or
// DejaVu Sans where that is missing). A cell-height request gets the largest pixel size
// whose ascent plus descent is not above the requested height; Qt rounds pixel sizes to
// whole pixels, so for some heights (13 with Liberation Sans) no size gives the cell
// exactly, and the pixels left over are added to the ascent: the reported height is always
// the requested one and the glyphs sit on the cell's bottom. A character-height request is
// the em size itself. Heights are taken between 1 and 2048 pixels. Thread-safe; the fonts
// are created on whichever thread asks first. Needs a QGuiApplication for as long as it is
// used.

#include <QFont>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Font.h"

namespace zavrik::platform {

class QtFont final : public Font {
public:
    QtFont(const FontSpec& spec, const QFont& font, const FontMetrics& metrics, uint32_t handle)
        : spec_(spec), font_(font), metrics_(metrics), handle_(handle) {}
    const FontSpec& Spec() const override { return spec_; }
    FontMetrics Metrics() const override { return metrics_; }
    uint32_t Handle() const override { return handle_; }
    // The Qt font to draw and measure with; copy it (a copy may be used on any thread).
    const QFont& NativeFont() const { return font_; }

private:
    const FontSpec spec_;
    const QFont font_;
    const FontMetrics metrics_;
    const uint32_t handle_;
};

class QtFontCache final : public FontCache {
public:
    // Reads the primary screen's resolution (96 without a screen).
    QtFontCache();
    ~QtFontCache() override;

    const Font* GetFont(const FontSpec& spec) override;
    const Font* FromHandle(uint32_t handle) const override;
    int ScreenPixelsPerInch() const override { return screenPixelsPerInch_; }

    // This cache's font for the spec of a font from any cache, so that a font made by
    // another backend can still be drawn with.
    const QtFont* Resolve(const Font& font);
    size_t FontCount() const;

private:
    const int screenPixelsPerInch_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<QtFont>> fonts_;
};

}  // namespace zavrik::platform
