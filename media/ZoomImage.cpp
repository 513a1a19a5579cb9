/*
 * Forwards size and drawing calls to the wrapped picture, adding the double-size flag while the
 * setting is on. The setting is read on each call, so measured size and drawn size agree only if
 * it stays unchanged between them.
 */
#include "media/ZoomImage.h"

#include "core/Settings.h"

namespace zavrik {
namespace {

// ORs the flag in, so a caller that already asks for double size gets no further enlargement.
uint16_t Zoomed(uint16_t flags) {
    return GetSettings().IsOn(Setting::zoomsmiles) ? static_cast<uint16_t>(flags | kImageDoubleSize)
                                                   : flags;
}

}  // namespace

ZoomImage::ZoomImage(ImageRef source) : source_(std::move(source)) {}

platform::Size ZoomImage::GetSize(uint16_t flags) const {
    return source_->GetSize(Zoomed(flags));
}

void ZoomImage::Draw(platform::DeviceContext& dc, platform::Point point, uint16_t flags) {
    source_->Draw(dc, point, Zoomed(flags));
}

void ZoomImage::DrawPart(platform::DeviceContext& dc, platform::Point point, uint16_t flags,
                         platform::Point source, platform::Size size) {
    source_->DrawPart(dc, point, Zoomed(flags), source, size);
}

}  // namespace zavrik
