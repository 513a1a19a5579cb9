#pragma once
// The drawing seam: everything the Markup renderer, the skins and the views draw with. A
// device context is a surface (the window's back buffer, or an off-screen buffer made with
// CreateCompatible) plus its drawing state: the selected font, text colour, background mode
// and colour, pen and clip rectangle, which Save and Restore keep on a stack. Coordinates
// are the surface's pixels, rectangles exclude their right and bottom edges, and every
// drawing call is clipped to the clip rectangle. A device context is used by one thread at
// a time (the user-interface thread, or a view's owner under the view's lock).

#include <cstdint>
#include <memory>
#include <span>

#include "platform/Bitmap.h"
#include "platform/Geometry.h"
#include "platform/TextMeasurer.h"

namespace zavrik::platform {

enum class BackgroundMode : uint8_t { Transparent, Opaque };

// DrawText flags; left and top are the defaults.
enum DrawTextFlags : uint32_t {
    kTextLeft = 0,
    kTextCenter = 1 << 0,      // centred between left and right
    kTextRight = 1 << 1,       // against the right edge
    kTextVCenter = 1 << 2,     // centred vertically (single line only)
    kTextBottom = 1 << 3,      // on the bottom edge (single line only)
    kTextSingleLine = 1 << 4,  // line feeds do not break
    kTextWordBreak = 1 << 5,   // break between words where a line would pass the right edge
    kTextNoClip = 1 << 6,      // not clipped to the rectangle (still to the clip rectangle)
    kTextNoPrefix = 1 << 7,    // "&" is an ordinary character
    kTextCalcRect = 1 << 8,    // measure only: widen or narrow the rectangle, draw nothing
};

enum class GradientDirection : uint8_t { Vertical, Horizontal };

struct Pen {
    Color color = 0;
    int width = 1;
    bool operator==(const Pen&) const = default;
};

class DeviceContext : public TextMeasurer {
public:
    // The surface's size; (0, 0) at the origin to its width and height.
    virtual Rect Bounds() const = 0;
    // An off-screen buffer of this size in the same format, with its own drawing state
    // (defaults) and the same font cache; null when the surface cannot be made.
    virtual std::unique_ptr<DeviceContext> CreateCompatible(Size size) = 0;

    // State. Each setter returns the value before.
    virtual Color SetTextColor(Color color) = 0;
    virtual BackgroundMode SetBackgroundMode(BackgroundMode mode) = 0;
    virtual Color SetBackgroundColor(Color color) = 0;
    virtual Pen SetPen(const Pen& pen) = 0;

    // Pushes the whole drawing state; returns the depth after (1 for the first save).
    virtual int Save() = 0;
    // Pops the state saved last; false when nothing is saved.
    virtual bool Restore() = 0;
    // The clip rectangle becomes `rect` within the surface, or the common part of the two.
    virtual void SetClip(const Rect& rect) = 0;
    virtual void IntersectClip(const Rect& rect) = 0;
    virtual Rect ClipBox() const = 0;

    // Text in the selected font and text colour; an opaque background fills each line's
    // own cell with the background colour. Returns the height of the text (0 for none or
    // on failure); with kTextCalcRect draws nothing and sets rect's right and bottom to the
    // extent of the text as it would be drawn (the widest line, the lines' heights).
    virtual int DrawText(WStringView text, Rect& rect, uint32_t flags) = 0;

    // Fills with one colour; the state is left as it was.
    virtual void FillSolid(const Rect& rect, Color color) = 0;
    // A two-colour gradient: `from` at the top (or left) edge to `to` at the other.
    virtual void FillGradient(const Rect& rect, Color from, Color to,
                              GradientDirection direction) = 0;
    // Lines through the points with the pen, leaving out the last point itself.
    virtual void Polyline(std::span<const Point> points) = 0;

    // Copies `size` pixels from `source` at sourceOrigin to dest.
    virtual void BitBlt(Point dest, Size size, const DeviceContext& source, Point sourceOrigin) = 0;
    // Copies the source rectangle, stretched or shrunk to the destination rectangle.
    virtual void StretchBlt(const Rect& dest, const DeviceContext& source,
                            const Rect& sourceRect) = 0;
    // As StretchBlt, leaving out the source pixels of the colour `transparent`.
    virtual void TransparentBlt(const Rect& dest, const DeviceContext& source,
                                const Rect& sourceRect, Color transparent) = 0;
    // Blends a translucent buffer over the surface: each channel becomes
    // (source × (255 − translucency) + surface × translucency) / 256.
    virtual void BlendBlt(Point dest, Size size, const DeviceContext& source, Point sourceOrigin,
                          uint8_t translucency) = 0;
    // Draws the source rectangle of a picture into dest (stretched when the sizes differ),
    // leaving out its masked pixels; opacity 255 draws it as it is, less blends it over
    // what is there (opacity / 255 of the picture).
    virtual void DrawBitmap(const Rect& dest, const Bitmap& bitmap, const Rect& sourceRect,
                            uint8_t opacity) = 0;

    // Moves the pixels inside `area` by dx, dy (what leaves the area is lost); returns the
    // part of the area left uncovered, which the caller repaints (the smallest rectangle
    // holding it).
    virtual Rect Scroll(const Rect& area, int dx, int dy) = 0;
};

// Saves the state for one scope: `DeviceContextState keep(dc);`.
class DeviceContextState {
public:
    explicit DeviceContextState(DeviceContext& dc) : dc_(dc) { dc_.Save(); }
    ~DeviceContextState() { dc_.Restore(); }
    DeviceContextState(const DeviceContextState&) = delete;
    DeviceContextState& operator=(const DeviceContextState&) = delete;

private:
    DeviceContext& dc_;
};

}  // namespace zavrik::platform
