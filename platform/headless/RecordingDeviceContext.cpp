/*
 * Draws in software on a bitmap and logs calls as text. A drawing call logs its rectangles and
 * points as the caller gave them, then changes only pixels inside the current clip. That clip
 * starts as the whole surface and each change intersects it with the surface or with itself, so
 * loops over a clipped rectangle need no bounds check of their own. Font, colours, pen and clip
 * sit in one State value that Save pushes and Restore pops whole. The block transfers share
 * Transfer, except BlendBlt, which mixes source and destination.
 */
#include "platform/headless/RecordingDeviceContext.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/DrawingRules.h"

namespace zavrik::platform {
namespace {

std::string ColorText(Color c) {
    // Eight bytes hold the '#', six hex digits and the closing zero.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", RedOf(c), GreenOf(c), BlueOf(c));
    return text;
}

std::string RectText(const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

std::string PointText(Point p) {
    return std::to_string(p.x) + "," + std::to_string(p.y);
}

std::string SizeText(Size s) {
    return std::to_string(s.cx) + "x" + std::to_string(s.cy);
}

std::string FlagsText(uint32_t flags) {
    static constexpr std::pair<uint32_t, const char*> kNames[] = {
        {kTextCenter, "center"},          {kTextRight, "right"},
        {kTextVCenter, "vcenter"},        {kTextBottom, "bottom"},
        {kTextSingleLine, "single-line"}, {kTextWordBreak, "word-break"},
        {kTextNoClip, "no-clip"},         {kTextNoPrefix, "no-prefix"},
        {kTextCalcRect, "calc-rect"},
    };
    std::string text;
    // Names come out in table order, so equal flags give equal text: right and bottom together
    // print as "[right bottom]", and no flags as "[]".
    for (const auto& [flag, name] : kNames) {
        if (flags & flag) {
            text += text.empty() ? "" : " ";
            text += name;
        }
    }
    return "[" + text + "]";
}

}  // namespace

// Negative sizes become 0 and a resolution of 0 or less becomes 96. The clip is set in the body
// because Bounds reads the finished surface_. The cache is held by reference and must outlive this
// object.
RecordingDeviceContext::RecordingDeviceContext(Size size, FontCache& fonts, int pixelsPerInch)
    : fonts_(fonts),
      pixelsPerInch_(pixelsPerInch > 0 ? pixelsPerInch : 96),
      surface_(std::max(size.cx, 0), std::max(size.cy, 0)) {
    state_.font = fonts_.GetFont(FontSpec{});
    state_.clip = Bounds();
}

Color RecordingDeviceContext::Pixel(int x, int y) const {
    // Outside the surface the result is 0, the same value as black.
    return Bounds().Contains({x, y}) ? surface_.At(x, y) : 0;
}

const Font* RecordingDeviceContext::SelectFont(const Font* font) {
    // A null font is refused and the old one stays selected, because measuring and logging use
    // state_.font without a check.
    if (!font) {
        return nullptr;
    }
    return std::exchange(state_.font, font);
}

int RecordingDeviceContext::CharWidth() const {
    // At least 1, since FitText and BreakLines divide by it.
    return std::max(state_.font->Metrics().averageCharWidth, 1);
}

bool RecordingDeviceContext::TextExtent(WStringView text, Size& extent) {
    if (measuringFails_) {
        return false;
    }
    extent = {static_cast<int>(text.size()) * CharWidth(), state_.font->Metrics().height};
    return true;
}

bool RecordingDeviceContext::FitText(WStringView text, int maxExtent, TextFit& fit) {
    if (measuringFails_) {
        return false;
    }
    // Whole characters only: with a width of 6, a maxExtent of 20 fits 3 characters and reports an
    // extent of 18. A negative maxExtent fits none.
    const int count = std::min(static_cast<int>(text.size()), std::max(maxExtent, 0) / CharWidth());
    fit = {count, {count * CharWidth(), state_.font->Metrics().height}};
    return true;
}

std::unique_ptr<DeviceContext> RecordingDeviceContext::CreateCompatible(Size size) {
    // The new context shares the font cache and resolution but starts with fresh state and an
    // empty log; SetMeasuringFails is not carried over.
    return std::make_unique<RecordingDeviceContext>(size, fonts_, pixelsPerInch_);
}

Color RecordingDeviceContext::SetTextColor(Color color) {
    return std::exchange(state_.text, color);
}

BackgroundMode RecordingDeviceContext::SetBackgroundMode(BackgroundMode mode) {
    return std::exchange(state_.mode, mode);
}

Color RecordingDeviceContext::SetBackgroundColor(Color color) {
    return std::exchange(state_.back, color);
}

Pen RecordingDeviceContext::SetPen(const Pen& pen) {
    return std::exchange(state_.pen, pen);
}

// The number returned and logged is the depth after the push, while Restore logs the depth after
// the pop, so "save 1" is matched by "restore 0".
int RecordingDeviceContext::Save() {
    saved_.push_back(state_);
    Record("save " + std::to_string(saved_.size()));
    return static_cast<int>(saved_.size());
}

bool RecordingDeviceContext::Restore() {
    if (saved_.empty()) {
        Record("restore nothing");
        return false;
    }
    // The whole state goes back, the selected font and pen included, not just the clip.
    state_ = saved_.back();
    saved_.pop_back();
    Record("restore " + std::to_string(saved_.size()) + " clip " + RectText(state_.clip));
    return true;
}

void RecordingDeviceContext::SetClip(const Rect& rect) {
    // Replaces the clip, so it can also widen it; IntersectClip can only narrow it.
    state_.clip = rect.Intersect(Bounds());
    Record("clip " + RectText(state_.clip));
}

void RecordingDeviceContext::IntersectClip(const Rect& rect) {
    state_.clip = state_.clip.Intersect(rect);
    Record("clip " + RectText(state_.clip));
}

std::string RecordingDeviceContext::StateText() const {
    const FontSpec& spec = state_.font->Spec();
    std::string font = "font " + WideToUtf8(spec.face) + " " + std::to_string(spec.height) +
                       (spec.heightKind == FontHeight::Character ? "ch" : "px");
    font += spec.bold ? " bold" : "";
    font += spec.italic ? " italic" : "";
    font += spec.underline ? " underline" : "";
    // The background colour is printed only in opaque mode; otherwise the line says "transparent",
    // whatever colour is set.
    return font + " colour " + ColorText(state_.text) + " back " +
           (state_.mode == BackgroundMode::Opaque ? ColorText(state_.back) : "transparent");
}

std::vector<RecordingDeviceContext::Line> RecordingDeviceContext::BreakLines(WStringView text,
                                                                             int width,
                                                                             uint32_t flags) const {
    const int charWidth = CharWidth();
    // All characters have one width, so the callback can ignore the text it is given: a width of
    // 50 at 6 per character allows 8. A width below one character gives 0.
    const size_t perLine = static_cast<size_t>(std::max(width, 0) / charWidth);
    std::vector<Line> lines;
    for (WString& line : BreakTextLines(text, flags, [perLine](WStringView) { return perLine; })) {
        // Worked out before the move below, after which the line's length can no longer be relied
        // on.
        const int lineWidth = static_cast<int>(line.size()) * charWidth;
        lines.push_back({std::move(line), lineWidth});
    }
    return lines;
}

// Returns the height of all lines, even those that fall outside the clip, or 0 for empty text or
// failed measuring. With kTextCalcRect it only resizes rect and neither logs nor draws.
int RecordingDeviceContext::DrawText(WStringView text, Rect& rect, uint32_t flags) {
    if (measuringFails_) {
        return 0;
    }
    if (text.empty()) {
        if (flags & kTextCalcRect) {
            // Empty text measures as a rectangle of no size at the top left corner.
            rect.right = rect.left;
            rect.bottom = rect.top;
        }
        return 0;
    }
    const WString shown = ShownText(text, flags);
    const std::vector<Line> lines = BreakLines(shown, rect.Width(), flags);
    const int lineHeight = state_.font->Metrics().height;
    const int height = lineHeight * static_cast<int>(lines.size());
    if (flags & kTextCalcRect) {
        int widest = 0;
        for (const Line& line : lines) {
            widest = std::max(widest, line.width);
        }
        // The top left corner stays put. Lines of 5 and 3 characters, 6 wide and 10 high, in a
        // rect starting at 10,20 give right 40 and bottom 40.
        rect.right = rect.left + widest;
        rect.bottom = rect.top + height;
        return height;
    }
    int y = TextTop(rect, lineHeight, flags);
    // kTextNoClip lifts only the limit of rect; the context's own clip still holds and keeps the
    // writes inside the surface.
    const Rect clip = (flags & kTextNoClip) ? state_.clip : state_.clip.Intersect(rect);
    for (const Line& line : lines) {
        const int x = TextLineLeft(rect, line.width, flags);
        Record("text \"" + WideToUtf8(line.text) + "\" at " + PointText({x, y}) + " in " +
               RectText(rect) + " " + FlagsText(flags) + " " + StateText());
        if (state_.mode == BackgroundMode::Opaque) {
            // The background covers just the line's own width, not the full width of rect.
            const Rect cell = Rect{x, y, x + line.width, y + lineHeight}.Intersect(clip);
            for (int py = cell.top; py < cell.bottom; ++py) {
                for (int px = cell.left; px < cell.right; ++px) {
                    surface_.Set(px, py, state_.back);
                }
            }
        }
        y += lineHeight;
    }
    return height;
}

void RecordingDeviceContext::Plot(int x, int y, Color color) {
    // Segment can pass points that lie outside the surface, so this test also guards the bitmap
    // access.
    if (state_.clip.Contains({x, y})) {
        surface_.Set(x, y, color);
    }
}

void RecordingDeviceContext::FillSolid(const Rect& rect, Color color) {
    Record("fill " + RectText(rect) + " " + ColorText(color));
    const Rect area = rect.Intersect(state_.clip);
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            surface_.Set(x, y, color);
        }
    }
}

void RecordingDeviceContext::FillGradient(const Rect& rect, Color from, Color to,
                                          GradientDirection direction) {
    const bool vertical = direction == GradientDirection::Vertical;
    Record("gradient " + RectText(rect) + " " + ColorText(from) + " to " + ColorText(to) +
           (vertical ? " vertical" : " horizontal"));
    // The first row (or column) has `from`, the last `to`.
    const int steps = (vertical ? rect.Height() : rect.Width()) - 1;
    const Rect area = rect.Intersect(state_.clip);
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            // Counted from the edge of rect, not of the clipped area, so a partial repaint gives a
            // row the same colour as a full one. With 5 rows, steps is 4 and the third row lies
            // halfway.
            const int at = vertical ? y - rect.top : x - rect.left;
            surface_.Set(x, y, InterpolateColor(from, to, at, steps));
        }
    }
}

void RecordingDeviceContext::Segment(Point from, Point to) {
    // Bresenham's line, leaving out its end point.
    const int dx = std::abs(to.x - from.x);
    // Kept negative, so that `error` is a running sum that dx raises and dy lowers.
    const int dy = -std::abs(to.y - from.y);
    const int sx = from.x < to.x ? 1 : -1;
    const int sy = from.y < to.y ? 1 : -1;
    int error = dx + dy;
    Point p = from;
    while (p != to) {
        Plot(p.x, p.y, state_.pen.color);
        // Taken once, so both tests see the error from before this step. From 0,0 to 4,2 the
        // points plotted are 0,0 then 1,1 then 2,1 then 3,2.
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

void RecordingDeviceContext::Polyline(std::span<const Point> points) {
    std::string line = "polyline";
    for (const Point& p : points) {
        line += ' ';
        line += PointText(p);
    }
    // The pen's width goes into the log only; Segment draws lines one pixel wide.
    Record(line + " pen " + ColorText(state_.pen.color) + " " + std::to_string(state_.pen.width));
    // Each segment leaves out its end, which the next one plots as its start, so the last point of
    // the whole line stays unpainted. Fewer than two points are logged but draw nothing.
    for (size_t i = 1; i < points.size(); ++i) {
        Segment(points[i - 1], points[i]);
    }
}

void RecordingDeviceContext::Transfer(const Rect& dest, const DeviceContext& source,
                                      const Rect& sourceRect, const Color* key) {
    const auto* recorded = dynamic_cast<const RecordingDeviceContext*>(&source);
    // Pixels can be read only from another recording context; other sources are skipped after the
    // call has been logged. The empty checks also keep the divisions below from dividing by zero.
    if (!recorded || dest.Empty() || sourceRect.Empty()) {
        return;
    }
    // A copy first, so that a transfer within one surface reads the pixels before it.
    const Bitmap from = recorded->surface_;
    const Rect sourceBounds = recorded->Bounds();
    const Rect area = dest.Intersect(state_.clip);
    for (int y = area.top; y < area.bottom; ++y) {
        // Measured from dest, not from the clipped area, so clipping does not shift the picture.
        // Stretching 2 rows to 4 reads source rows 0, 0, 1, 1.
        const int sy = sourceRect.top + (y - dest.top) * sourceRect.Height() / dest.Height();
        for (int x = area.left; x < area.right; ++x) {
            const int sx = sourceRect.left + (x - dest.left) * sourceRect.Width() / dest.Width();
            // Where sourceRect reaches past the source, the destination keeps its pixels.
            if (!sourceBounds.Contains({sx, sy})) {
                continue;
            }
            const Color c = from.At(sx, sy);
            if (!key || c != *key) {
                surface_.Set(x, y, c);
            }
        }
    }
}

void RecordingDeviceContext::BitBlt(Point dest, Size size, const DeviceContext& source,
                                    Point sourceOrigin) {
    Record("bitblt " + PointText(dest) + " " + SizeText(size) + " from " + PointText(sourceOrigin));
    // Both rectangles have the same size, so Transfer's scaling comes out as one to one.
    Transfer(Rect::At(dest, size), source, Rect::At(sourceOrigin, size), nullptr);
}

void RecordingDeviceContext::StretchBlt(const Rect& dest, const DeviceContext& source,
                                        const Rect& sourceRect) {
    Record("stretchblt " + RectText(dest) + " from " + RectText(sourceRect));
    Transfer(dest, source, sourceRect, nullptr);
}

void RecordingDeviceContext::TransparentBlt(const Rect& dest, const DeviceContext& source,
                                            const Rect& sourceRect, Color transparent) {
    Record("transparentblt " + RectText(dest) + " from " + RectText(sourceRect) + " key " +
           ColorText(transparent));
    Transfer(dest, source, sourceRect, &transparent);
}

void RecordingDeviceContext::BlendBlt(Point dest, Size size, const DeviceContext& source,
                                      Point sourceOrigin, uint8_t translucency) {
    Record("blendblt " + PointText(dest) + " " + SizeText(size) + " from " +
           PointText(sourceOrigin) + " translucency " + std::to_string(translucency));
    const auto* recorded = dynamic_cast<const RecordingDeviceContext*>(&source);
    if (!recorded) {
        return;
    }
    // Copied for the same reason as in Transfer: the source may be this very surface.
    const Bitmap from = recorded->surface_;
    const int t = translucency;
    auto channel = [t](uint8_t buffer, uint8_t screen) {
        // Translucency is the weight of what is already on the surface. With t 128, a source value
        // of 200 over 100 gives (200 * 127 + 100 * 128) / 256, cut down to 149.
        return static_cast<uint8_t>((buffer * (255 - t) + screen * t) / 256);
    };
    const Rect area = Rect::At(dest, size).Intersect(state_.clip);
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            const Point s{sourceOrigin.x + x - dest.x, sourceOrigin.y + y - dest.y};
            if (!recorded->Bounds().Contains(s)) {
                continue;
            }
            const Color b = from.At(s.x, s.y);
            const Color d = surface_.At(x, y);
            surface_.Set(x, y,
                         Rgb(channel(RedOf(b), RedOf(d)), channel(GreenOf(b), GreenOf(d)),
                             channel(BlueOf(b), BlueOf(d))));
        }
    }
}

void RecordingDeviceContext::DrawBitmap(const Rect& dest, const Bitmap& bitmap,
                                        const Rect& sourceRect, uint8_t opacity) {
    Record("bitmap " + RectText(dest) + " from " + RectText(sourceRect) + " of " +
           SizeText({bitmap.width, bitmap.height}) + (bitmap.HasMask() ? " masked" : "") +
           " opacity " + std::to_string(opacity));
    if (dest.Empty() || sourceRect.Empty()) {
        return;
    }
    const Rect bounds{0, 0, bitmap.width, bitmap.height};
    const Rect area = dest.Intersect(state_.clip);
    if (opacity == 255 && dest.Width() == sourceRect.Width() &&
        dest.Height() == sourceRect.Height()) {
        // Unscaled and opaque, as most pictures are drawn: the same pixels, row by row.
        const int dx = sourceRect.left - dest.left;
        const int dy = sourceRect.top - dest.top;
        // Limits the copy to where the picture has pixels, which the direct array access below
        // relies on. With sourceRect.left 2 and dest.left 10, dx is -8, so the picture's column 0
        // would land at x 8.
        const Rect copied = area.Intersect(
            {bounds.left - dx, bounds.top - dy, bounds.right - dx, bounds.bottom - dy});
        for (int y = copied.top; y < copied.bottom; ++y) {
            const size_t from = bitmap.Index(copied.left + dx, y + dy);
            const size_t to = surface_.Index(copied.left, y);
            const auto width = static_cast<size_t>(copied.Width());
            for (size_t x = 0; x < width; ++x) {
                // The mask uses the same index as the pixels, and a nonzero entry leaves the
                // surface as it is.
                if (!bitmap.HasMask() || bitmap.mask[from + x] == 0) {
                    surface_.pixels[to + x] = bitmap.pixels[from + x];
                }
            }
        }
        return;
    }
    for (int y = area.top; y < area.bottom; ++y) {
        const int sy = sourceRect.top + (y - dest.top) * sourceRect.Height() / dest.Height();
        for (int x = area.left; x < area.right; ++x) {
            const int sx = sourceRect.left + (x - dest.left) * sourceRect.Width() / dest.Width();
            if (!bounds.Contains({sx, sy}) || bitmap.Transparent(sx, sy)) {
                continue;
            }
            // Opacity is the step out of 255 on the way from the surface's colour to the
            // picture's, so 0 changes nothing.
            surface_.Set(x, y,
                         InterpolateColor(surface_.At(x, y), bitmap.At(sx, sy), opacity, 255));
        }
    }
}

Rect RecordingDeviceContext::Scroll(const Rect& area, int dx, int dy) {
    Record("scroll " + RectText(area) + " by " + PointText({dx, dy}));
    const Rect inside = area.Intersect(Bounds());
    if (inside.Empty()) {
        return {};
    }
    // Moved this far, no pixel would land inside the area, so the surface is left alone and the
    // whole area is returned.
    if (std::abs(dx) >= inside.Width() || std::abs(dy) >= inside.Height()) {
        return inside;
    }
    // Reads come from a copy; otherwise a pixel already moved could be moved again.
    const Bitmap before = surface_;
    for (int y = inside.top; y < inside.bottom; ++y) {
        for (int x = inside.left; x < inside.right; ++x) {
            // Pixels from outside the area are not pulled in. In an area 10 wide moved by 3,
            // columns 3 to 9 take 0 to 6, and columns 0 to 2 keep their old pixels.
            if (inside.Contains({x - dx, y - dy})) {
                Plot(x, y, before.At(x - dx, y - dy));
            }
        }
    }
    return UncoveredByScroll(inside, dx, dy);
}

}  // namespace zavrik::platform
