#pragma once
// How Markup gets its pictures and hands them to the screen.
//
// Resolvers: a document meets `<img src="...">` and offers the src text (at most 127
// characters) to every registered resolver in registration order; the first one that
// recognises it sets the out reference, and later ones see it set and do nothing. The
// program registers its resolver (the schemes "user:", "icq:", "file:" ...) at start-up.
//
// Paths inside Markup: the parser ends a tag at any "/", so a writer puts a picture path
// into a `src` with "\" separators ("fileZoom:\home\u\pack\a.gif") and the file layer
// turns them back into "/" before it opens the file. A file name that itself holds a "\"
// is therefore not supported in smiley packs and skins.
//
// Placements: every picture drawn by a document gets a serial from one process-wide
// counter; the animation service keeps, per serial, where the picture is on screen. Until
// a service is installed, pictures are drawn as they are and nothing is withdrawn.
//
// The registry and the counter may be used from any thread.

#include <cstdint>
#include <functional>

#include "core/Text.h"
#include "markup/Image.h"

namespace zavrik {

inline constexpr size_t kImageSourceMaxLength = 127;

// Sets `out` when it recognises `src` and `out` is still empty.
using ImageResolver = std::function<void(WStringView src, ImageRef& out)>;

// Returns an id for UnregisterImageResolver.
int RegisterImageResolver(ImageResolver resolver);
void UnregisterImageResolver(int id);
// Offers `src` (cut to kImageSourceMaxLength characters) to the resolvers; true when one
// set `out` (which is reset first).
bool ResolveImageSource(WStringView src, ImageRef& out);

// The serial of a new picture placement: 1 for the first, then 2, ...
uint32_t NextImageSerial();

// The animation service's side of drawing, installed by the program.
class ImagePlacements {
public:
    virtual ~ImagePlacements() = default;
    // Draws the picture at point for the placement `serial` (animated unless kImageStill).
    virtual void DrawImageAt(platform::DeviceContext& dc, const ImageRef& image,
                             platform::Point point, uint16_t flags, uint32_t serial) = 0;
    // The placement is no longer on screen.
    virtual void Withdraw(const ImageRef& image, uint32_t serial) = 0;
};

// Null restores the plain behaviour (draw the current frame, withdraw nothing).
void SetImagePlacements(ImagePlacements* placements);
ImagePlacements* CurrentImagePlacements();

}  // namespace zavrik
