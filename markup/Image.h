#pragma once
// A picture as Markup lays it out and draws it: a reference-counted object that knows its
// size, its frames and how to draw itself into a device context. Status icons, smileys and
// skin pictures are all Images (the decoders in media/ make them); documents, caches, skins
// and the animation service hold them through ImageRef. An Image may be read from the
// user-interface thread while the decode worker adds frames: implementations guard their
// frame lists themselves.

#include <cstdint>

#include "core/RefCounted.h"
#include "platform/DeviceContext.h"
#include "platform/Geometry.h"

namespace zavrik {

// Draw flags, shared with the animation service.
enum ImageDrawFlags : uint16_t {
    kImageBlended = 1,     // mixed 25 % toward the highlight colour (a selected picture)
    kImageStill = 2,       // do not animate
    kImageDoubleSize = 4,  // twice the size in both directions
    kImagePaused = 8,      // used by the animation service only
};

// The delay GetDelay reports while a picture has no frame yet.
inline constexpr uint16_t kNoFrameDelay = 0xFFFF;

class Image : public RefCounted {
public:
    // Width and height in pixels, both doubled with kImageDoubleSize.
    virtual platform::Size GetSize(uint16_t flags) const = 0;
    // The current frame with its top-left corner at `point`.
    virtual void Draw(platform::DeviceContext& dc, platform::Point point, uint16_t flags) = 0;
    // The part of the current frame that starts at `source`, of `size` (both in the
    // drawn size, so doubled with kImageDoubleSize), with its top-left corner at `point`.
    virtual void DrawPart(platform::DeviceContext& dc, platform::Point point, uint16_t flags,
                          platform::Point source, platform::Size size) = 0;
    // Milliseconds the current frame shows; kNoFrameDelay while there is no frame.
    virtual uint16_t GetDelay() const = 0;
    // The frame's own picture; empty for an index that is not decoded.
    virtual Ref<Image> GetFrame(int index) = 0;
    virtual int GetFrameIndex() const = 0;
    virtual int GetFrameCount() const = 0;
    // The current frame + 1, back to 0 after the last.
    virtual void NextFrame() = 0;
    // Frees the decoded pixels; Reload decodes them again.
    virtual void ReleaseBitmaps() = 0;
    virtual void ResetFrame() = 0;
    virtual void Reload() = 0;
    // Every frame is decoded (or decoding has ended on damaged data).
    virtual bool IsComplete() const = 0;
};

using ImageRef = Ref<Image>;

}  // namespace zavrik
