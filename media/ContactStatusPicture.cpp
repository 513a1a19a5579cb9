/*
 * Draws a contact's status icon, cut from a strip of square icons laid side by side, and over it
 * the marks for typing, authorization and unread messages. Draw reads the contact's state, copies
 * the icon and hands over to DrawContactMarks, which also serves callers that have only a
 * rectangle and flags. Each mark is first measured, which selects its font, and then painted in a
 * box of the measured size, so the two steps must stay in that order on one device context.
 */
#include "media/ContactStatusPicture.h"

#include <algorithm>
#include <utility>

#include "core/Format.h"
#include "core/Settings.h"
#include "markup/MarkupPaint.h"

namespace zavrik {
namespace {

// The mark's text in its font, or nothing when the backend cannot measure. Leaves the
// mark's font selected (the caller restores the state).
bool MeasureMark(platform::DeviceContext& dc, const SkinMark& mark, WStringView text,
                 platform::Size& extent) {
    // Without a font of its own the mark is measured and painted in the font already selected.
    if (const platform::Font* font = mark.font.Resolve()) {
        dc.SelectFont(font);
    }
    return dc.TextExtent(text, extent);
}

void PaintMark(platform::DeviceContext& dc, const platform::Rect& box, const SkinMark& mark,
               WStringView text, bool gradients) {
    FillWithSkinFill(mark.background, dc, box, gradients);
    dc.SetTextColor(mark.color);
    dc.SetBackgroundMode(platform::BackgroundMode::Transparent);
    platform::Rect place = box;
    dc.DrawText(text, place,
                platform::kTextCenter | platform::kTextVCenter | platform::kTextSingleLine |
                    platform::kTextNoPrefix);
}

}  // namespace

int StatusIconSize(const Skin& skin) {
    // The size without flags, so not doubled. Icons are square, so the strip's height is also an
    // icon's width.
    const ImageRef& strip = skin.icons.icqStatus.image;
    return strip ? strip->GetSize(0).cy : 0;
}

void DrawContactMarks(platform::DeviceContext& dc, const platform::Rect& r, int s, uint32_t flags,
                      uint16_t unread, const Skin::Contacts& marks, bool gradients) {
    // At most one corner mark is shown, and typing wins over authorization.
    const SkinMark* corner = (flags & kContactTyping)                  ? &marks.typing
                             : (flags & kContactAwaitingAuthorization) ? &marks.authorize
                                                                       : nullptr;
    if (!corner && unread == 0) {
        return;
    }
    // Measuring changes the selected font and painting the text colour and background mode; the
    // one Restore at the end undoes both marks.
    dc.Save();
    platform::Size extent;
    if (corner && MeasureMark(dc, *corner, corner->title, extent)) {
        // At least square, so a one-letter title sits in a tidy box.
        const platform::Rect box{r.left, r.top, r.left + std::max(extent.cx, extent.cy),
                                 r.top + extent.cy};
        PaintMark(dc, box, *corner, corner->title, gradients);
    }
    if (unread != 0) {
        const WString count = Format(u"%d", int{unread});
        if (MeasureMark(dc, marks.unread, count, extent)) {
            // Placed from r.left + s, not r.right, so in a wide row the count stays on the icon.
            // With r.left = 100, s = 16 and a count of 6 x 11, the box runs from 105 to 116. A
            // wider count grows to the left.
            const platform::Rect box{r.left + s - std::max(extent.cx, extent.cy),
                                     r.bottom - extent.cy, r.left + s, r.bottom};
            PaintMark(dc, box, marks.unread, count, gradients);
        }
    }
    dc.Restore();
}

void DrawContactMarks(platform::DeviceContext& dc, const platform::Rect& r, int s,
                      const Contact& contact, const Skin::Contacts& marks, bool gradients) {
    DrawContactMarks(dc, r, s, contact.Flags(), contact.Unread(), marks, gradients);
}

ContactStatusPicture::ContactStatusPicture(std::shared_ptr<const Skin> skin, Ref<Contact> contact)
    : skin_(std::move(skin)), strip_(skin_->icons.icqStatus.image), contact_(std::move(contact)) {}

uint16_t ContactStatusPicture::IconIndex(int32_t status) {
    // Converted to unsigned before masking, so a negative status gives an index too: -1 becomes
    // 255.
    return static_cast<uint16_t>(static_cast<uint32_t>(status) & 0xFFu);
}

platform::Size ContactStatusPicture::GetSize(uint16_t flags) const {
    const int side = strip_->GetSize(flags).cy;
    return {side + 1, side};
}

void ContactStatusPicture::Draw(platform::DeviceContext& dc, platform::Point point,
                                uint16_t flags) {
    if (contact_->IsRemoved()) {
        return;
    }
    const platform::Size strip = strip_->GetSize(flags);
    const int side = strip.cy;
    const platform::Rect r = platform::Rect::At(point, {side + 1, side});
    // The icon of the status as it is now, like a strip icon of that index.
    const int64_t left = int64_t{IconIndex(contact_->Status())} * side;
    if (side > 0 && left < strip.cx) {
        strip_->DrawPart(dc, {point.x, r.top + (r.Height() - side) / 2}, flags,
                         {static_cast<int>(left), 0}, {side, side});
    }
    DrawContactMarks(dc, r, side, *contact_, skin_->contacts,
                     GetSettings().IsOn(Setting::gradient));
}

void ContactStatusPicture::DrawPart(platform::DeviceContext& dc, platform::Point point,
                                    uint16_t flags, platform::Point source, platform::Size size) {
    // The marks are drawn text and fills, not pixels of the strip: draw the whole picture
    // clipped to the part.
    dc.Save();
    dc.IntersectClip(platform::Rect::At(point, size));
    // The origin moves back by source, so that the wanted part lands on point: for source x 5 and
    // point x 20 the picture starts at 15, and its column 5 falls on 20.
    Draw(dc, {point.x - source.x, point.y - source.y}, flags);
    dc.Restore();
}

}  // namespace zavrik
