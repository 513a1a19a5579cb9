/*
 * Draws text, fills, lines and pictures into a 32-bit QImage, either the caller's or one of its
 * own. Apart from glyphs, which go through QPainter, the pixels are written straight into the
 * image's rows. The drawing state (font, colors, pen, clip) is one value that Save and Restore
 * stack, and its clip is kept inside the image, because the row loops do no bounds checks of their
 * own on the destination. Text measuring, fitting and line breaking all rest on Advance, so a line
 * that was fitted also measures within its limit.
 */
#include "platform/qt/QtDeviceContext.h"

#include <QColor>
#include <QFontMetricsF>
#include <QPainter>
#include <QString>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/DrawingRules.h"

namespace zavrik::platform {
namespace {

// The row loops read and write pixels as uint32_t, so an image of another depth must not get past
// the constructors.
bool Is32Bit(QImage::Format format) {
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

// Every pixel written is opaque, which reads the same in all three 32-bit formats.
uint32_t ToPixel(Color c) {
    return 0xFF000000u | static_cast<uint32_t>(RedOf(c)) << 16 |
           static_cast<uint32_t>(GreenOf(c)) << 8 | static_cast<uint32_t>(BlueOf(c));
}

Color FromPixel(uint32_t pixel) {
    return Rgb(static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 8),
               static_cast<uint8_t>(pixel));
}

QColor ToQColor(Color c) {
    return QColor(RedOf(c), GreenOf(c), BlueOf(c));
}

// The length is passed explicitly, so the view needs no terminating zero.
QString ToQString(WStringView text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QRect ToQRect(const Rect& r) {
    // Built from width and height because QRect's own right and bottom are inclusive, while the
    // right and bottom of Rect lie one past the last pixel.
    return QRect(r.left, r.top, r.Width(), r.Height());
}

const uint32_t* ConstRow(const QImage& image, int y) {
    // constScanLine leaves a shared image shared; the non-const scanLine would detach it and copy
    // its pixels.
    return reinterpret_cast<const uint32_t*>(image.constScanLine(y));
}

// The source's pixels for a transfer: a copy when source and destination are one image,
// so that the transfer reads the pixels as they were before it.
const QImage& SourcePixels(const QImage& source, const QImage& dest, QImage& copy) {
    if (&source != &dest) {
        return source;
    }
    copy = source.copy();
    return copy;
}

}  // namespace

// Converts the caller's image in place when its format is not a 32-bit one. The context keeps a
// pointer to the image, which must therefore outlive it.
QtDeviceContext::QtDeviceContext(QImage& image, QtFontCache& fonts)
    : fonts_(fonts), image_(&image) {
    if (!image.isNull() && !Is32Bit(image.format())) {
        image.convertTo(QImage::Format_RGB32);
    }
    Init();
}

QtDeviceContext::QtDeviceContext(Size size, QtFontCache& fonts, QImage::Format format)
    : fonts_(fonts),
      owned_(std::max(size.cx, 0), std::max(size.cy, 0),
             Is32Bit(format) ? format : QImage::Format_RGB32),
      image_(&owned_) {
    if (!owned_.isNull()) {
        // A new QImage has undefined contents, so it is set to opaque pixels of color 0. An empty
        // size gives a null image, which has nothing to fill.
        owned_.fill(ToPixel(0));
    }
    Init();
}

QtDeviceContext::~QtDeviceContext() = default;

void QtDeviceContext::Init() {
    // A font is selected from the start, so text can be measured and drawn before the first
    // SelectFont.
    state_.font = fonts_.GetFont(FontSpec{});
    state_.qtFont = fonts_.Resolve(*state_.font);
    state_.clip = Bounds();
}

Color QtDeviceContext::Pixel(int x, int y) const {
    // Outside the image the answer is 0, which a caller cannot tell from a pixel of color 0.
    return Bounds().Contains({x, y}) ? FromPixel(ConstRow(*image_, y)[x]) : 0;
}

// Returns the font selected before, so that the caller can put it back. Null changes nothing and
// returns null. state_.font and state_.qtFont must change together, since measuring and drawing
// use only the second.
const Font* QtDeviceContext::SelectFont(const Font* font) {
    if (!font) {
        return nullptr;
    }
    state_.qtFont = fonts_.Resolve(*font);
    return std::exchange(state_.font, font);
}

namespace {

constexpr char16_t kSimpleEnd = 0x0530;

// Units whose widths may be added up one by one. Left out are the control characters (below 0x20
// and 0x7F to 0x9F, so tabs and line breaks too) and the combining marks at 0x300 to 0x36F and
// 0x483 to 0x489, which do not stand alone. Surrogates lie far above kSimpleEnd. 'A' (0x41)
// passes; the combining acute accent (0x301) does not.
bool IsSimple(char16_t c) {
    return c >= 0x20 && c < kSimpleEnd && !(c >= 0x7F && c < 0xA0) && !(c >= 0x300 && c < 0x370) &&
           !(c >= 0x483 && c < 0x48A);
}

}  // namespace

// Gives the width table of the selected font with the entries for this text filled in, or null as
// soon as one unit is not simple; the caller then has to let Qt measure the whole run. There is
// one table of 1328 entries per font, filled as characters turn up.
const std::vector<float>* QtDeviceContext::SimpleAdvances(const QString& text) const {
    for (const QChar c : text) {
        if (!IsSimple(c.unicode())) {
            return nullptr;
        }
    }
    std::vector<float>& table = advances_[state_.qtFont];
    if (table.empty()) {
        // -1 marks a character not measured yet; 0 could not, as it is a possible width.
        table.assign(kSimpleEnd, -1.0f);
    }
    const QFontMetricsF* metrics = nullptr;
    std::optional<QFontMetricsF> made;
    for (const QChar c : text) {
        float& advance = table[c.unicode()];
        // The metrics object is made at the first missing entry, so a text whose characters are
        // all in the table costs no font query.
        if (advance < 0) {
            if (!metrics) {
                made.emplace(state_.qtFont->NativeFont());
                metrics = &*made;
            }
            advance = static_cast<float>(metrics->horizontalAdvance(c));
        }
    }
    return &table;
}

int QtDeviceContext::Advance(const QString& text) const {
    if (text.isEmpty()) {
        return 0;
    }
    if (const std::vector<float>* table = SimpleAdvances(text)) {
        double sum = 0;
        for (const QChar c : text) {
            sum += static_cast<double>((*table)[c.unicode()]);
        }
        // Rounded up once, after adding. Three characters of 5.4 make 16.2 and so 17; rounding
        // each one up would give 18.
        return static_cast<int>(std::ceil(sum));
    }
    const QFontMetricsF metrics(state_.qtFont->NativeFont());
    return static_cast<int>(std::ceil(metrics.horizontalAdvance(text)));
}

// Finds how many UTF-16 units from the start fit into maxExtent, and their width as Advance would
// give it. Empty text or a negative extent yields an empty Fit. Simple text is settled by one walk
// over the table; anything else goes through a layout pass, whose count is then corrected by
// measuring.
QtDeviceContext::Fit QtDeviceContext::FitPrefix(const QString& text, int maxExtent) const {
    const int size = static_cast<int>(text.size());
    if (size == 0 || maxExtent < 0) {
        return {};
    }
    if (const std::vector<float>* table = SimpleAdvances(text)) {
        // Every character is a grapheme of its own here.
        Fit fit;
        double sum = 0;
        for (int i = 0; i < size; ++i) {
            sum += static_cast<double>((*table)[text[i].unicode()]);
            const int width = static_cast<int>(std::ceil(sum));
            // With 8.2 per character and an extent of 20, the widths run 9, 17, 25: the third is
            // too wide, so the result is 2 characters and width 17.
            if (width > maxExtent) {
                break;
            }
            fit = {i + 1, width};
        }
        return fit;
    }
    const auto width = [&text, this](int prefix) { return Advance(text.left(prefix)); };
    // A run that likely fits whole is measured whole first. Else only a prefix a little
    // longer than what can fit is laid out, so that a long run costs what its fitting part
    // costs.
    const int64_t average = std::max(Metrics().averageCharWidth, 1);
    int length = static_cast<int>(std::min<int64_t>(size, maxExtent / average * 2 + 16));
    int over = size + 1;  // the shortest prefix known not to fit
    // With an extent of 100 and an average of 7, runs of up to 17 units (119, within 125) are
    // measured whole first. For longer ones the first layout takes 100 / 7 * 2 + 16 = 44 units.
    if (size * average <= static_cast<int64_t>(maxExtent) * 5 / 4) {
        const int whole = width(size);
        if (whole <= maxExtent) {
            return {size, whole};
        }
        // The whole run is now known to be too wide, so the growing loop at the end stops short of
        // it. Otherwise over stays size + 1 and that loop may still reach the full length.
        over = size;
    }
    // A layout pass breaks the run where it passes maxExtent, at a grapheme boundary (never
    // inside a surrogate pair or before a combining mark), adding widths in the order the
    // run is read, also in right-to-left text.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (true) {
        if (length < size) {
            // The cut is moved forward to the next grapheme boundary, so that the laid-out piece
            // does not end inside a character.
            graphemes.setPosition(length);
            if (!graphemes.isAtBoundary()) {
                length = static_cast<int>(graphemes.toNextBoundary());
            }
        }
        QTextLayout layout(text.left(length), state_.qtFont->NativeFont());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid()) {
            line.setLineWidth(maxExtent);
            count = line.textLength();
        }
        layout.endLayout();
        // A line shorter than the piece means the break was found. If the whole piece fitted and
        // text is left, the piece was too short and is doubled.
        if (count < length || length >= size) {
            break;
        }
        length = static_cast<int>(std::min<int64_t>(size, int64_t{length} * 2));
    }
    // Qt lets blanks hang past the line's end, always keeps the first grapheme and keeps
    // room for a glyph's overhang; the count is settled against the plain advance widths of
    // the prefix, which TextExtent measures too. Blanks are graphemes of one unit each.
    while (count > 0 && text[count - 1].isSpace()) {
        --count;
    }
    Fit fit{count, width(count)};
    if (fit.width > maxExtent) {
        std::vector<int> stops;
        graphemes.toStart();
        // Collects the boundaries strictly between 0 and count; count itself was just measured as
        // too wide. toNextBoundary gives -1 at the end, which also ends the loop.
        for (qsizetype at = graphemes.toNextBoundary(); at > 0 && at < count;
             at = graphemes.toNextBoundary()) {
            stops.push_back(static_cast<int>(at));
        }
        // Halving between what fits (nothing, at first) and what does not.
        fit = {};
        size_t low = 0;
        size_t high = stops.size();
        // With stops 1, 2, 3, 4, widths of 10 each and an extent of 25: stop 3 (30) is too wide,
        // then stop 2 (20) fits and is kept, and the search ends with 2 units.
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            const int middleWidth = width(stops[middle]);
            if (middleWidth <= maxExtent) {
                fit = {stops[middle], middleWidth};
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        return fit;
    }
    graphemes.setPosition(count);
    // The layout may have stopped too early, so the prefix grows by one grapheme at a time until
    // the next one is too wide.
    for (qsizetype next = graphemes.toNextBoundary(); next > count && next < over;
         next = graphemes.toNextBoundary()) {
        const int nextWidth = width(static_cast<int>(next));
        if (nextWidth > maxExtent) {
            break;
        }
        fit = {static_cast<int>(next), nextWidth};
    }
    return fit;
}

bool QtDeviceContext::TextExtent(WStringView text, Size& extent) {
    // Empty text has width 0 but still the full height of the font.
    extent = {Advance(ToQString(text)), Metrics().height};
    return true;
}

bool QtDeviceContext::FitText(WStringView text, int maxExtent, TextFit& fit) {
    const Fit prefix = FitPrefix(ToQString(text), maxExtent);
    fit = {prefix.count, {prefix.width, Metrics().height}};
    return true;
}

std::unique_ptr<DeviceContext> QtDeviceContext::CreateCompatible(Size size) {
    auto buffer = std::make_unique<QtDeviceContext>(size, fonts_, image_->format());
    // A null image counts as a failure only when pixels were asked for; an empty size still gives
    // a context, with nothing to draw on.
    if (size.cx > 0 && size.cy > 0 && buffer->Image().isNull()) {
        return nullptr;  // out of memory
    }
    return buffer;
}

Color QtDeviceContext::SetTextColor(Color color) {
    return std::exchange(state_.text, color);
}

BackgroundMode QtDeviceContext::SetBackgroundMode(BackgroundMode mode) {
    return std::exchange(state_.mode, mode);
}

Color QtDeviceContext::SetBackgroundColor(Color color) {
    return std::exchange(state_.back, color);
}

Pen QtDeviceContext::SetPen(const Pen& pen) {
    return std::exchange(state_.pen, pen);
}

// Returns the depth after the push, 1 for the first Save. The pixels are not part of what is
// saved.
int QtDeviceContext::Save() {
    saved_.push_back(state_);
    return static_cast<int>(saved_.size());
}

bool QtDeviceContext::Restore() {
    if (saved_.empty()) {
        // Without a matching Save the current state stays as it is.
        return false;
    }
    state_ = saved_.back();
    saved_.pop_back();
    return true;
}

// Replaces the clip, so it can also widen it again, but only up to the image's edges. Fill and the
// transfer loops rely on that limit, since they index rows directly; new code that sets the clip
// has to keep it.
void QtDeviceContext::SetClip(const Rect& rect) {
    state_.clip = rect.Intersect(Bounds());
}

void QtDeviceContext::IntersectClip(const Rect& rect) {
    state_.clip = state_.clip.Intersect(rect);
}

std::vector<QtDeviceContext::Line> QtDeviceContext::BreakLines(WStringView text, int width,
                                                               uint32_t flags) const {
    const auto fits = [this, width](WStringView paragraph) {
        return static_cast<size_t>(FitPrefix(ToQString(paragraph), std::max(width, 0)).count);
    };
    std::vector<Line> lines;
    for (WString& line : BreakTextLines(text, flags, fits)) {
        // Measured before the move below, which may leave the line empty.
        const int lineWidth = Advance(ToQString(line));
        lines.push_back({std::move(line), lineWidth});
    }
    return lines;
}

// Returns the height of all lines, also when the clip hides some or all of them. With
// kTextCalcRect nothing is drawn: rect keeps its left and top, and its right and bottom are set
// around the text. Lines are broken at the width rect has on entry.
int QtDeviceContext::DrawText(WStringView text, Rect& rect, uint32_t flags) {
    if (text.empty()) {
        if (flags & kTextCalcRect) {
            rect.right = rect.left;
            rect.bottom = rect.top;
        }
        return 0;
    }
    const std::vector<Line> lines = BreakLines(ShownText(text, flags), rect.Width(), flags);
    const FontMetrics metrics = Metrics();
    const int height = metrics.height * static_cast<int>(lines.size());
    if (flags & kTextCalcRect) {
        int widest = 0;
        for (const Line& line : lines) {
            widest = std::max(widest, line.width);
        }
        rect.right = rect.left + widest;
        rect.bottom = rect.top + height;
        return height;
    }
    // Unless kTextNoClip is set, text is also cut at the rectangle itself.
    const Rect clip = (flags & kTextNoClip) ? state_.clip : state_.clip.Intersect(rect);
    if (clip.Empty()) {
        return height;
    }
    QPainter painter(image_);
    painter.setClipRect(ToQRect(clip));
    painter.setFont(state_.qtFont->NativeFont());
    painter.setPen(ToQColor(state_.text));
    int y = TextTop(rect, metrics.height, flags);
    for (const Line& line : lines) {
        const Rect cell{TextLineLeft(rect, line.width, flags), y,
                        TextLineLeft(rect, line.width, flags) + line.width, y + metrics.height};
        // Lines outside the clip are skipped, but y still moves on for them, so the visible lines
        // keep their places.
        if (cell.Intersects(clip) && !line.text.empty()) {
            if (state_.mode == BackgroundMode::Opaque) {
                // The background goes straight into the image and has to come before the line's
                // glyphs. It is cut to the clip here because the painter's clip does not affect
                // Fill.
                Fill(cell.Intersect(clip), state_.back);
            }
            // The baseline: the font's ascent below the cell's top (an ascent that holds
            // the cell's spare pixels keeps the glyphs on the cell's bottom).
            painter.drawText(QPointF(cell.left, y + metrics.ascent), ToQString(line.text));
        }
        y += metrics.height;
    }
    return height;
}

// Does no clipping: the caller has to cut the area to the image first, as an area outside it would
// write past the rows.
void QtDeviceContext::Fill(const Rect& area, Color color) {
    const uint32_t pixel = ToPixel(color);
    for (int y = area.top; y < area.bottom; ++y) {
        uint32_t* row = Row(y);
        std::fill(row + area.left, row + area.right, pixel);
    }
}

void QtDeviceContext::FillSolid(const Rect& rect, Color color) {
    Fill(rect.Intersect(state_.clip), color);
}

void QtDeviceContext::FillGradient(const Rect& rect, Color from, Color to,
                                   GradientDirection direction) {
    const Rect area = rect.Intersect(state_.clip);
    if (area.Empty()) {
        return;
    }
    // The first row (or column) has `from`, the last `to`.
    if (direction == GradientDirection::Vertical) {
        const int steps = rect.Height() - 1;
        for (int y = area.top; y < area.bottom; ++y) {
            // The color depends on the distance from the top of rect, not of the clipped area, so
            // repainting a part gives the same colors as painting the whole. In a rectangle 11
            // rows high, the sixth row is step 5 of 10.
            const uint32_t pixel = ToPixel(InterpolateColor(from, to, y - rect.top, steps));
            uint32_t* row = Row(y);
            std::fill(row + area.left, row + area.right, pixel);
        }
        return;
    }
    const int steps = rect.Width() - 1;
    // The columns' colors are computed once and copied into each row.
    std::vector<uint32_t> band(static_cast<size_t>(area.Width()));
    for (int x = area.left; x < area.right; ++x) {
        band[static_cast<size_t>(x - area.left)] =
            ToPixel(InterpolateColor(from, to, x - rect.left, steps));
    }
    for (int y = area.top; y < area.bottom; ++y) {
        std::copy(band.begin(), band.end(), Row(y) + area.left);
    }
}

void QtDeviceContext::Plot(int x, int y, Color color) {
    const int width = std::max(state_.pen.width, 1);
    // The pen is a square around the point. Width 3 at x = 10 covers 9 to 11; an even width has
    // its extra pixel to the right and below, so width 2 covers 10 and 11.
    const int left = x - (width - 1) / 2;
    const int top = y - (width - 1) / 2;
    Fill(Rect{left, top, left + width, top + width}.Intersect(state_.clip), color);
}

void QtDeviceContext::Segment(Point from, Point to) {
    // Bresenham's line, leaving out its end point.
    const int dx = std::abs(to.x - from.x);
    const int dy = -std::abs(to.y - from.y);
    const int sx = from.x < to.x ? 1 : -1;
    const int sy = from.y < to.y ? 1 : -1;
    int error = dx + dy;
    Point p = from;
    while (p != to) {
        Plot(p.x, p.y, state_.pen.color);
        // Both tests use the same value, so one pass can step in x and y together. From (0,0) to
        // (3,1) the error starts at 2 and the points plotted are (0,0), (1,0) and (2,1).
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            p.x += sx;
        }
        if (twice <= dx) {
            error += dx;
            p.y += sy;
        }
    }
}

// As segments leave out their end, a joint is plotted once, by the segment that starts there, and
// the last point stays undrawn. A path that returns to its first point is drawn completely; fewer
// than two points draw nothing.
void QtDeviceContext::Polyline(std::span<const Point> points) {
    for (size_t i = 1; i < points.size(); ++i) {
        Segment(points[i - 1], points[i]);
    }
}

// Shared by the three copying calls; a null key copies all pixels, otherwise those of the key's
// color are left out. A source that is not a QtDeviceContext draws nothing.
void QtDeviceContext::Transfer(const Rect& dest, const DeviceContext& source,
                               const Rect& sourceRect, const Color* key) {
    const auto* from = dynamic_cast<const QtDeviceContext*>(&source);
    if (!from || dest.Empty() || sourceRect.Empty()) {
        return;
    }
    const Rect area = dest.Intersect(state_.clip);
    if (area.Empty()) {
        return;
    }
    // Declared out here because the reference returned by SourcePixels may point to it and must
    // stay valid through the loops.
    QImage copy;
    const QImage& pixels = SourcePixels(from->Image(), *image_, copy);
    const Rect sourceBounds = from->Bounds();
    if (key == nullptr && dest.Width() == sourceRect.Width() &&
        dest.Height() == sourceRect.Height()) {
        // Unscaled (every BitBlt, the off-screen buffers among them): whole rows, without the
        // per-pixel division of the scaled path, to the same result.
        const int dx = sourceRect.left - dest.left;
        const int dy = sourceRect.top - dest.top;
        // The source's bounds are moved into destination coordinates, so one intersection keeps
        // both reads and writes in range. With dest.left 10 and sourceRect.left 4, dx is -6 and
        // out[10] takes in[4].
        const Rect inside = area.Intersect(sourceBounds.Offset(-dx, -dy));
        for (int y = inside.top; y < inside.bottom; ++y) {
            const uint32_t* in = ConstRow(pixels, y + dy);
            uint32_t* out = Row(y);
            for (int x = inside.left; x < inside.right; ++x) {
                out[x] = in[x + dx] | 0xFF000000u;
            }
        }
        return;
    }
    const uint32_t keyPixel = key ? ToPixel(*key) : 0;
    for (int y = area.top; y < area.bottom; ++y) {
        // Picks one source row without smoothing: 4 source rows stretched over 8 make destination
        // row 5 read source row 2. Counting from dest and not from the clipped area keeps the
        // picture in place under any clip.
        const int sy = sourceRect.top + (y - dest.top) * sourceRect.Height() / dest.Height();
        if (sy < sourceBounds.top || sy >= sourceBounds.bottom) {
            continue;
        }
        const uint32_t* in = ConstRow(pixels, sy);
        uint32_t* out = Row(y);
        for (int x = area.left; x < area.right; ++x) {
            const int sx = sourceRect.left + (x - dest.left) * sourceRect.Width() / dest.Width();
            if (sx < sourceBounds.left || sx >= sourceBounds.right) {
                continue;
            }
            // The top byte is forced to opaque before comparing, since keyPixel is opaque too and
            // the source's own top byte may hold something else.
            const uint32_t pixel = in[sx] | 0xFF000000u;
            if (!key || pixel != keyPixel) {
                out[x] = pixel;
            }
        }
    }
}

void QtDeviceContext::BitBlt(Point dest, Size size, const DeviceContext& source,
                             Point sourceOrigin) {
    Transfer(Rect::At(dest, size), source, Rect::At(sourceOrigin, size), nullptr);
}

void QtDeviceContext::StretchBlt(const Rect& dest, const DeviceContext& source,
                                 const Rect& sourceRect) {
    Transfer(dest, source, sourceRect, nullptr);
}

void QtDeviceContext::TransparentBlt(const Rect& dest, const DeviceContext& source,
                                     const Rect& sourceRect, Color transparent) {
    Transfer(dest, source, sourceRect, &transparent);
}

void QtDeviceContext::BlendBlt(Point dest, Size size, const DeviceContext& source,
                               Point sourceOrigin, uint8_t translucency) {
    const auto* from = dynamic_cast<const QtDeviceContext*>(&source);
    if (!from) {
        return;
    }
    // Only the pixels the source has: the destination rectangle moved onto the source and
    // cut to its bounds, moved back.
    const int offsetX = sourceOrigin.x - dest.x;
    const int offsetY = sourceOrigin.y - dest.y;
    const Rect area = Rect::At(dest, size)
                          .Intersect(state_.clip)
                          .Intersect(from->Bounds().Offset(-offsetX, -offsetY));
    if (area.Empty()) {
        return;
    }
    QImage copy;
    const QImage& pixels = SourcePixels(from->Image(), *image_, copy);
    const int t = translucency;
    // A higher t lets more of the screen through. Buffer 200 over screen 100 with t = 64 gives
    // (200 * 191 + 100 * 64) / 256 = 174. The weights add up to 255, so the division by 256 cannot
    // overflow a channel.
    const auto channel = [t](uint32_t buffer, uint32_t screen) {
        return static_cast<uint32_t>(
            (buffer * static_cast<uint32_t>(255 - t) + screen * static_cast<uint32_t>(t)) / 256);
    };
    for (int y = area.top; y < area.bottom; ++y) {
        const uint32_t* in = ConstRow(pixels, y + offsetY);
        uint32_t* out = Row(y);
        for (int x = area.left; x < area.right; ++x) {
            const uint32_t b = in[x + offsetX];
            const uint32_t d = out[x];
            out[x] = 0xFF000000u | channel(b >> 16 & 0xFF, d >> 16 & 0xFF) << 16 |
                     channel(b >> 8 & 0xFF, d >> 8 & 0xFF) << 8 | channel(b & 0xFF, d & 0xFF);
        }
    }
}

void QtDeviceContext::DrawBitmap(const Rect& dest, const Bitmap& bitmap, const Rect& sourceRect,
                                 uint8_t opacity) {
    if (dest.Empty() || sourceRect.Empty() || bitmap.width <= 0 || bitmap.height <= 0) {
        return;
    }
    // A picture whose buffers do not match its size is not read at all.
    const size_t count = static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height);
    if (bitmap.pixels.size() != count || (bitmap.HasMask() && bitmap.mask.size() != count)) {
        return;
    }
    const Rect bounds{0, 0, bitmap.width, bitmap.height};
    const Rect area = dest.Intersect(state_.clip);
    for (int y = area.top; y < area.bottom; ++y) {
        const int sy = sourceRect.top + (y - dest.top) * sourceRect.Height() / dest.Height();
        uint32_t* out = Row(y);
        for (int x = area.left; x < area.right; ++x) {
            const int sx = sourceRect.left + (x - dest.left) * sourceRect.Width() / dest.Width();
            // The bounds are tested first, as the second test reads the picture at that position.
            if (!bounds.Contains({sx, sy}) || bitmap.Transparent(sx, sy)) {
                continue;
            }
            // Full opacity takes the picture's color as it is; below that the color already in the
            // destination is mixed in, so drawing twice is not the same as drawing once.
            const Color c = opacity == 255 ? bitmap.At(sx, sy)
                                           : InterpolateColor(FromPixel(out[x]), bitmap.At(sx, sy),
                                                              opacity, 255);
            out[x] = ToPixel(c);
        }
    }
}

// Moves the pixels of the area and returns the part the caller has to repaint. A shift as large as
// the area leaves nothing to keep, so nothing is moved and the whole visible area is returned.
Rect QtDeviceContext::Scroll(const Rect& area, int dx, int dy) {
    const Rect inside = area.Intersect(Bounds());
    if (inside.Empty()) {
        return {};
    }
    if (std::abs(dx) >= inside.Width() || std::abs(dy) >= inside.Height()) {
        return inside;
    }
    // The pixels that land inside the area (and the clip), from where they were; rows are
    // walked away from the direction of the move, so each is read before it is written.
    const Rect target = inside.Intersect(inside.Offset(dx, dy)).Intersect(state_.clip);
    if (!target.Empty()) {
        const size_t bytes = static_cast<size_t>(target.Width()) * sizeof(uint32_t);
        const auto move = [&](int y) {
            // memmove, because with dy = 0 the source and target lie in the same row and may
            // overlap.
            std::memmove(Row(y) + target.left, Row(y - dy) + target.left - dx, bytes);
        };
        if (dy > 0) {
            // Moving down by 10 in rows 0 to 99, row 99 takes row 89 first and row 10 takes row 0
            // last. From the top, row 10 would be overwritten before row 20 had read it.
            for (int y = target.bottom - 1; y >= target.top; --y) {
                move(y);
            }
        } else {
            for (int y = target.top; y < target.bottom; ++y) {
                move(y);
            }
        }
    }
    return UncoveredByScroll(inside, dx, dy);
}

}  // namespace zavrik::platform
