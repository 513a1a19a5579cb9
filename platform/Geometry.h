#pragma once
// Plain values the drawing seam speaks in: points, sizes, rectangles (right and bottom
// exclusive) and colours (0x00BBGGRR, as everywhere in the program). Value types, safe to
// copy between threads.

#include <algorithm>
#include <cstdint>

namespace zavrik::platform {

using Color = uint32_t;

constexpr Color Rgb(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<Color>(red) | static_cast<Color>(green) << 8 |
           static_cast<Color>(blue) << 16;
}
constexpr uint8_t RedOf(Color c) {
    return static_cast<uint8_t>(c & 0xFF);
}
constexpr uint8_t GreenOf(Color c) {
    return static_cast<uint8_t>(c >> 8 & 0xFF);
}
constexpr uint8_t BlueOf(Color c) {
    return static_cast<uint8_t>(c >> 16 & 0xFF);
}

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    int cx = 0;
    int cy = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    static constexpr Rect At(Point origin, Size size) {
        return {origin.x, origin.y, origin.x + size.cx, origin.y + size.cy};
    }
    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr bool Empty() const { return right <= left || bottom <= top; }
    constexpr bool Contains(Point p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    // The common part; an empty rectangle at 0,0 when there is none.
    constexpr Rect Intersect(const Rect& other) const {
        const Rect common{std::max(left, other.left), std::max(top, other.top),
                          std::min(right, other.right), std::min(bottom, other.bottom)};
        return common.Empty() ? Rect{} : common;
    }
    constexpr bool Intersects(const Rect& other) const { return !Intersect(other).Empty(); }
    constexpr Rect Offset(int dx, int dy) const {
        return {left + dx, top + dy, right + dx, bottom + dy};
    }
    bool operator==(const Rect&) const = default;
};

}  // namespace zavrik::platform
