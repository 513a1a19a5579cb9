#pragma once
// The drawing helpers every custom-drawn view shares: skin fills with vertical gradients,
// colour blending, solid and gradient fills, the cached window background, off-screen
// buffers with optional translucency and the bevelled button face. Nothing here reads the
// current skin: callers pass the fills and the "gradient" setting they hold, so the helpers
// draw the same way for any skin (and for tests).
//
// Drawing runs on the user-interface thread; a device context is used by one thread at a
// time. The window background cache is the one piece of shared state and is guarded.

#include <cstdint>
#include <memory>

#include "markup/SkinFill.h"
#include "platform/DeviceContext.h"

namespace zavrik {

// Paints `fill` over `rect`: nothing for a "none" fill; with gradients on, vertical bands
// between the fill's stops (positions are per cent of the height, rows found by integer
// division); with gradients off, the base colour alone.
void FillWithSkinFill(const SkinFill& fill, platform::DeviceContext& dc, const platform::Rect& rect,
                      bool gradients);

// One colour over the rectangle; the device context's state is left as it was.
void FillSolid(platform::DeviceContext& dc, const platform::Rect& rect, platform::Color color);

// A two-colour gradient: `from` at the top (vertical) or the left edge (horizontal).
void FillGradient(platform::DeviceContext& dc, const platform::Rect& rect, platform::Color from,
                  platform::Color to, platform::GradientDirection direction);

// Per channel, to × p / 100 + from × (100 − p) / 100, truncated, with p clamped to 0..100.
platform::Color Blend(platform::Color from, platform::Color to, int percent);

// The window's background: with gradients off the skin's window fill is painted straight
// into the rectangle (its base colour); with gradients on it is rendered once into a
// process-wide off-screen buffer for the last rectangle and fill, and copied from there.
// A null device context drops that buffer (done whenever a skin is applied).
void DrawWindowBackground(platform::DeviceContext* dc, const platform::Rect& rect,
                          const SkinFill& windowFill, bool gradients);
void DropWindowBackgroundCache();

// An off-screen buffer for drawing a part of a target without flicker. The buffer is as
// large as the rectangle's right × bottom, so it is drawn with the target's coordinates,
// and is clipped to the rectangle when that is not empty. Translucency 0 copies it over
// the screen as it is; any other value t keeps t / 256 of what the screen shows (see
// BlitBuffer). Its drawing surface is null when the target cannot make one.
class OffscreenBuffer {
public:
    OffscreenBuffer(platform::DeviceContext& target, const platform::Rect& rect,
                    uint8_t translucency = 0);
    OffscreenBuffer(const OffscreenBuffer&) = delete;
    OffscreenBuffer& operator=(const OffscreenBuffer&) = delete;
    OffscreenBuffer(OffscreenBuffer&&) = default;
    OffscreenBuffer& operator=(OffscreenBuffer&&) = default;

    explicit operator bool() const { return dc_ != nullptr; }
    platform::DeviceContext* Dc() const { return dc_.get(); }
    const platform::Rect& Area() const { return rect_; }
    uint8_t Translucency() const { return translucency_; }

private:
    std::unique_ptr<platform::DeviceContext> dc_;
    platform::Rect rect_;
    uint8_t translucency_ = 0;
};

// Puts the buffer's pixels of `rect` on dc at `rect` (read from `source` in the buffer, by
// default the rectangle's own top-left corner). An opaque buffer is copied; a translucent
// one is blended, each channel becoming (buffer × (255 − t) + screen × t) / 256.
void BlitBuffer(const OffscreenBuffer& buffer, platform::DeviceContext& dc,
                const platform::Rect& rect);
void BlitBuffer(const OffscreenBuffer& buffer, platform::DeviceContext& dc,
                const platform::Rect& rect, platform::Point source);

// A push button's face: the rectangle filled with `pressedFill` when pressed, else with
// `normal`, then a one-pixel bevel inside its edges, lighter along the left and top and
// darker along the right and bottom, both shades taken from the base colour of `normal`.
void DrawButtonFace(platform::DeviceContext& dc, const platform::Rect& rect, bool pressed,
                    const SkinFill& normal, const SkinFill& pressedFill, bool gradients);

}  // namespace zavrik
