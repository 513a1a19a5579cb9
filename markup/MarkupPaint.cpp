/*
 * Paints skin fills and button faces, copies off-screen buffers and keeps one rendered window
 * background. A fill with gradients becomes vertical bands between neighbouring stops, each drawn
 * solid or as a gradient. The window background is rendered into a buffer by the same fill code
 * and then copied to the target until the rectangle or the fill changes. Drawing from that cache
 * and dropping it both take its mutex.
 */
#include "markup/MarkupPaint.h"

#include <algorithm>
#include <mutex>
#include <optional>

namespace zavrik {

using platform::Color;
using platform::DeviceContext;
using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

constexpr Color kWhite = 0xFFFFFF;
constexpr Color kBlack = 0x000000;

// The row at `percent` of the rectangle's height.
int RowAt(const Rect& rect, int percent) {
    // The product is formed in 64 bits, so a tall rectangle can't overflow it. With a height of
    // 50, 33 per cent gives 1650 / 100 = 16 rows below the top.
    const long long offset = static_cast<long long>(rect.Height()) * percent / 100;
    return rect.top + static_cast<int>(offset);
}

void FillBand(DeviceContext& dc, const Rect& rect, int fromPercent, int toPercent, Color from,
              Color to) {
    // Neighbouring bands get their shared edge from the same RowAt calculation, so they meet
    // without a gap or an overlap. In a low rectangle two close stops can fall on the same row,
    // which leaves an empty band.
    const Rect band{rect.left, RowAt(rect, fromPercent), rect.right, RowAt(rect, toPercent)};
    if (band.Empty()) {
        return;
    }
    if (from == to) {
        FillSolid(dc, band, from);
    } else {
        FillGradient(dc, band, from, to, platform::GradientDirection::Vertical);
    }
}

// The window background rendered for the last rectangle and fill. Only the user-interface
// thread paints windows, but the lock keeps the buffer whole should anything else draw.
struct WindowBackgroundCache {
    std::mutex mutex;
    std::optional<OffscreenBuffer> buffer;
    Rect rect;
    SkinFill fill;
};

// The static is built on first use, and C++ makes that initialisation thread-safe, so the mutex
// exists before two callers can contend for it.
WindowBackgroundCache& Cache() {
    static WindowBackgroundCache cache;
    return cache;
}

}  // namespace

void FillWithSkinFill(const SkinFill& fill, DeviceContext& dc, const Rect& rect, bool gradients) {
    if (fill.none || rect.Empty()) {
        return;
    }
    // The next band starts at position with color. One stop of colour B at 50 over base A gives A
    // to B in the upper half, then B back to A in the lower half.
    int position = 0;
    Color color = fill.base;
    if (gradients) {
        for (const SkinFillStop& stop : fill.stops) {
            // Positions beyond 100 would paint below the rectangle.
            const int at = std::min<int>(stop.position, 100);
            // A stop at 0 paints no band and merely replaces the starting colour.
            if (at != position) {
                FillBand(dc, rect, position, at, color, stop.color);
            }
            position = at;
            color = stop.color;
            if (position == 100) {
                return;
            }
        }
    }
    FillBand(dc, rect, position, 100, color, fill.base);
}

void FillSolid(DeviceContext& dc, const Rect& rect, Color color) {
    dc.FillSolid(rect, color);
}

void FillGradient(DeviceContext& dc, const Rect& rect, Color from, Color to,
                  platform::GradientDirection direction) {
    dc.FillGradient(rect, from, to, direction);
}

Color Blend(Color from, Color to, int percent) {
    const int p = std::clamp(percent, 0, 100);
    auto channel = [p](uint8_t a, uint8_t b) {
        // Only the sum is truncated: 20 per cent of the way from 100 to 255 is 51 + 80 = 131.
        const double mixed = b * p / 100.0 + a * (100 - p) / 100.0;
        return static_cast<uint8_t>(mixed);
    };
    return platform::Rgb(channel(platform::RedOf(from), platform::RedOf(to)),
                         channel(platform::GreenOf(from), platform::GreenOf(to)),
                         channel(platform::BlueOf(from), platform::BlueOf(to)));
}

void DrawWindowBackground(DeviceContext* dc, const Rect& rect, const SkinFill& windowFill,
                          bool gradients) {
    if (!dc) {
        // This branch ends before the lock below is taken, because the drop locks the same
        // non-recursive mutex itself.
        DropWindowBackgroundCache();
        return;
    }
    if (!gradients) {
        FillWithSkinFill(windowFill, *dc, rect, false);
        return;
    }
    // A "none" fill draws nothing; copying an unpainted buffer would paint it black.
    if (windowFill.none || rect.Empty()) {
        return;
    }
    WindowBackgroundCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    if (!cache.buffer || cache.rect != rect || cache.fill != windowFill) {
        // The old buffer goes first, so the two don't take up memory together. If the new one
        // can't be made, the cache stays empty, this call paints directly and the next one tries
        // again.
        cache.buffer.reset();
        OffscreenBuffer buffer(*dc, rect);
        if (!buffer) {
            FillWithSkinFill(windowFill, *dc, rect, true);
            return;
        }
        FillWithSkinFill(windowFill, *buffer.Dc(), rect, true);
        cache.buffer.emplace(std::move(buffer));
        cache.rect = rect;
        cache.fill = windowFill;
    }
    BlitBuffer(*cache.buffer, *dc, rect);
}

void DropWindowBackgroundCache() {
    WindowBackgroundCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    cache.buffer.reset();
    cache.fill = SkinFill{};
    cache.rect = Rect{};
}

OffscreenBuffer::OffscreenBuffer(DeviceContext& target, const Rect& rect, uint8_t translucency)
    : rect_(rect), translucency_(translucency) {
    // A rectangle wholly left of or above the origin has a negative right or bottom, which becomes
    // 0 here.
    dc_ = target.CreateCompatible({std::max(rect.right, 0), std::max(rect.bottom, 0)});
    if (dc_ && !rect.Empty()) {
        dc_->SetClip(rect);
    }
}

void BlitBuffer(const OffscreenBuffer& buffer, DeviceContext& dc, const Rect& rect) {
    BlitBuffer(buffer, dc, rect, {rect.left, rect.top});
}

void BlitBuffer(const OffscreenBuffer& buffer, DeviceContext& dc, const Rect& rect, Point source) {
    if (!buffer || rect.Empty()) {
        return;
    }
    const Point dest{rect.left, rect.top};
    const Size size{rect.Width(), rect.Height()};
    if (buffer.Translucency() == 0) {
        dc.BitBlt(dest, size, *buffer.Dc(), source);
    } else {
        dc.BlendBlt(dest, size, *buffer.Dc(), source, buffer.Translucency());
    }
}

void DrawButtonFace(DeviceContext& dc, const Rect& rect, bool pressed, const SkinFill& normal,
                    const SkinFill& pressedFill, bool gradients) {
    FillWithSkinFill(pressed ? pressedFill : normal, dc, rect, gradients);
    if (rect.Empty()) {
        return;
    }
    // The bevel lies on the outermost pixels inside the rectangle.
    const int left = rect.left;
    const int top = rect.top;
    const int right = rect.right - 1;
    const int bottom = rect.bottom - 1;
    // The target's own pen is kept here and put back after both polylines. A base channel of 100
    // gives 131 for the light edges and 80 for the dark ones.
    const platform::Pen before = dc.SetPen({Blend(normal.base, kWhite, 20), 1});
    const Point light[] = {{left, bottom}, {left, top}, {right, top}};
    dc.Polyline(light);
    dc.SetPen({Blend(normal.base, kBlack, 20), 1});
    const Point dark[] = {{right, top}, {right, bottom}, {left, bottom}};
    dc.Polyline(dark);
    dc.SetPen(before);
}

}  // namespace zavrik
