/*
 * Creates one font per distinct spec and hands out the same pointer for equal specs. Fonts are
 * added under the mutex and not removed before the cache is destroyed, so pointers and handles
 * stay valid until then.
 */
#include "platform/headless/FixedFontCache.h"

#include <algorithm>

namespace zavrik::platform {

class FixedFontCache::FixedFont final : public Font {
public:
    FixedFont(const FontSpec& spec, uint32_t handle)
        : spec_(spec), metrics_(MetricsFor(spec)), handle_(handle) {}
    const FontSpec& Spec() const override { return spec_; }
    FontMetrics Metrics() const override { return metrics_; }
    uint32_t Handle() const override { return handle_; }

private:
    const FontSpec spec_;
    const FontMetrics metrics_;
    const uint32_t handle_;
};

FixedFontCache::FixedFontCache(int screenPixelsPerInch)
    : screenPixelsPerInch_(screenPixelsPerInch > 0 ? screenPixelsPerInch : 96) {}

FixedFontCache::~FixedFontCache() = default;

FontMetrics FixedFontCache::MetricsFor(const FontSpec& spec) {
    // A font cannot be less than a pixel high, whatever a skin asks for.
    const int requested = std::max(spec.height, 1);
    FontMetrics m;
    // For a character height of 20 the leading is 4 and the cell 24, giving descent 4, ascent 20
    // and average width 12, or 13 in bold. Any other height kind keeps the cell at 20.
    m.internalLeading = spec.heightKind == FontHeight::Character ? requested / 5 : 0;
    m.height = requested + m.internalLeading;
    m.descent = m.height / 5;
    m.ascent = m.height - m.descent;
    m.averageCharWidth = std::max(m.height / 2, 1) + (spec.bold ? 1 : 0);
    return m;
}

const Font* FixedFontCache::GetFont(const FontSpec& spec) {
    std::lock_guard lock(mutex_);
    for (const auto& font : fonts_) {
        if (font->Spec() == spec) {
            return font.get();
        }
    }
    // The handle is the font's position plus one, which FromHandle reverses, so 0 never names a
    // font. Each font is a separate allocation, so growth of the vector does not move it.
    fonts_.push_back(std::make_unique<FixedFont>(spec, static_cast<uint32_t>(fonts_.size() + 1)));
    return fonts_.back().get();
}

const Font* FixedFontCache::FromHandle(uint32_t handle) const {
    std::lock_guard lock(mutex_);
    return handle >= 1 && handle <= fonts_.size() ? fonts_[handle - 1].get() : nullptr;
}

size_t FixedFontCache::FontCount() const {
    std::lock_guard lock(mutex_);
    return fonts_.size();
}

}  // namespace zavrik::platform
