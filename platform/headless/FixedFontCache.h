#pragma once
// Fonts with fixed, simple metrics for tests of layout and drawing, so that expected
// positions can be worked out by hand: every character of a font is as wide as its
// averageCharWidth (half the cell height, at least 1, one more when bold), the cell is the
// requested height (a character-height request adds a fifth of it as internal leading), and
// the descent is a fifth of the cell. Thread-safe, like every font cache.

#include <memory>
#include <mutex>
#include <vector>

#include "platform/Font.h"

namespace zavrik::platform {

class FixedFontCache final : public FontCache {
public:
    explicit FixedFontCache(int screenPixelsPerInch = 96);
    ~FixedFontCache() override;

    const Font* GetFont(const FontSpec& spec) override;
    const Font* FromHandle(uint32_t handle) const override;
    int ScreenPixelsPerInch() const override { return screenPixelsPerInch_; }

    // The metrics a spec gets, without creating the font.
    static FontMetrics MetricsFor(const FontSpec& spec);
    size_t FontCount() const;

private:
    class FixedFont;

    const int screenPixelsPerInch_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<FixedFont>> fonts_;
};

}  // namespace zavrik::platform
