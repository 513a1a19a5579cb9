#include "platform/qt/QtFontCache.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace zavrik::platform {
namespace {

// Message text may ask for any size; past this a glyph would cost more memory than any
// screen can show.
constexpr int kLargestHeight = 2048;

QFont MakeFont(const FontSpec& spec, int pixelSize) {
    QFont font(QString::fromUtf16(spec.face.data(), static_cast<qsizetype>(spec.face.size())));
    font.setPixelSize(pixelSize);
    font.setWeight(spec.bold ? QFont::Bold : QFont::Normal);
    font.setItalic(spec.italic);
    font.setUnderline(spec.underline);
    // Glyphs at their plain advances, so that a run measures what its characters add up to.
    font.setKerning(false);
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

int CellHeight(const QFont& font) {
    const QFontMetrics metrics(font);
    return metrics.ascent() + metrics.descent();
}

// The largest pixel size whose cell is not above `cell` (1 when even that is higher).
int PixelSizeForCell(const FontSpec& spec, int cell) {
    // The cell grows about in proportion to the size: one measurement lands next to the
    // answer, a step or two settles it.
    // The bound keeps a font that measures nothing (no face at all) from looping on.
    const int largest = cell * 4;
    const int atCell = std::max(CellHeight(MakeFont(spec, cell)), 1);
    int size = std::clamp(static_cast<int>(static_cast<int64_t>(cell) * cell / atCell), 1, largest);
    while (size > 1 && CellHeight(MakeFont(spec, size)) > cell) {
        --size;
    }
    while (size < largest && CellHeight(MakeFont(spec, size + 1)) <= cell) {
        ++size;
    }
    return size;
}

int PrimaryScreenPixelsPerInch() {
    const QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    const int dpi = screen ? qRound(screen->logicalDotsPerInchY()) : 0;
    return dpi > 0 ? dpi : 96;
}

}  // namespace

QtFontCache::QtFontCache() : screenPixelsPerInch_(PrimaryScreenPixelsPerInch()) {}

QtFontCache::~QtFontCache() = default;

const Font* QtFontCache::GetFont(const FontSpec& spec) {
    std::lock_guard lock(mutex_);
    for (const auto& font : fonts_) {
        if (font->Spec() == spec) {
            return font.get();
        }
    }
    // A font cannot be less than a pixel high, whatever a skin asks for.
    const int requested = std::clamp(spec.height, 1, kLargestHeight);
    const int pixelSize =
        spec.heightKind == FontHeight::Cell ? PixelSizeForCell(spec, requested) : requested;
    const QFont font = MakeFont(spec, pixelSize);
    const QFontMetrics measured(font);
    FontMetrics metrics;
    metrics.ascent = measured.ascent();
    metrics.descent = measured.descent();
    if (spec.heightKind == FontHeight::Cell) {
        metrics.ascent += std::max(requested - metrics.ascent - metrics.descent, 0);
    }
    metrics.height = metrics.ascent + metrics.descent;
    metrics.internalLeading = std::max(metrics.height - pixelSize, 0);
    metrics.averageCharWidth = std::max(measured.averageCharWidth(), 1);
    fonts_.push_back(
        std::make_unique<QtFont>(spec, font, metrics, static_cast<uint32_t>(fonts_.size() + 1)));
    return fonts_.back().get();
}

const Font* QtFontCache::FromHandle(uint32_t handle) const {
    std::lock_guard lock(mutex_);
    return handle >= 1 && handle <= fonts_.size() ? fonts_[handle - 1].get() : nullptr;
}

const QtFont* QtFontCache::Resolve(const Font& font) {
    if (FromHandle(font.Handle()) == &font) {
        return static_cast<const QtFont*>(&font);
    }
    return static_cast<const QtFont*>(GetFont(font.Spec()));
}

size_t QtFontCache::FontCount() const {
    std::lock_guard lock(mutex_);
    return fonts_.size();
}

}  // namespace zavrik::platform
