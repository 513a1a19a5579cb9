#pragma once
// A contact's live status picture: the status icon of the Contact's current status, taken
// from the skin's status strip, with the marks that tell the user something waits (the
// Contact is typing or asks for authorization, unread messages). It is (s + 1) x s, s being
// the strip's height, and reads the Contact at every drawing, so the picture stays right
// while the document that holds it is not rebuilt. The contact list rows draw the same
// marks over a row cell through DrawContactMarks.
//
// Threads: drawn on the user-interface thread; the Contact's fields are atomics that its
// engine may change meanwhile (a drawing sees each field as it is at that moment). The
// skin is held, not looked up, so one picture draws with one skin.

#include <cstdint>
#include <memory>

#include "accounts/Contact.h"
#include "markup/Image.h"
#include "media/Skin.h"
#include "platform/DeviceContext.h"

namespace zavrik {

// The status icon size of the skin: its status strip's height (0 without a strip).
int StatusIconSize(const Skin& skin);

// The marks of a contact with these flags and unread count over r, s being the status icon
// size: the typing mark (else the authorization mark) in r's top-left corner, the unread
// count in the bottom-right corner of the s-wide icon at r's left. Fills follow gradients.
// The device context's state is left as it was.
void DrawContactMarks(platform::DeviceContext& dc, const platform::Rect& r, int s, uint32_t flags,
                      uint16_t unread, const Skin::Contacts& marks, bool gradients);
// The same with the Contact's flags and unread count as they are now.
void DrawContactMarks(platform::DeviceContext& dc, const platform::Rect& r, int s,
                      const Contact& contact, const Skin::Contacts& marks, bool gradients);

class ContactStatusPicture final : public Image {
public:
    // The skin's status strip must be loaded (the resolver checks it).
    ContactStatusPicture(std::shared_ptr<const Skin> skin, Ref<Contact> contact);

    // (s + 1) x s; s doubles with kImageDoubleSize.
    platform::Size GetSize(uint16_t flags) const override;
    // The icon, then the marks (with the "gradient" setting as it is now). A Contact that
    // has left the store draws nothing: its row is about to go.
    void Draw(platform::DeviceContext& dc, platform::Point point, uint16_t flags) override;
    void DrawPart(platform::DeviceContext& dc, platform::Point point, uint16_t flags,
                  platform::Point source, platform::Size size) override;
    // The rest is the strip's (an animated strip animates every icon together).
    uint16_t GetDelay() const override { return strip_->GetDelay(); }
    Ref<Image> GetFrame(int index) override { return strip_->GetFrame(index); }
    int GetFrameIndex() const override { return strip_->GetFrameIndex(); }
    int GetFrameCount() const override { return strip_->GetFrameCount(); }
    void NextFrame() override { strip_->NextFrame(); }
    void ReleaseBitmaps() override { strip_->ReleaseBitmaps(); }
    void ResetFrame() override { strip_->ResetFrame(); }
    void Reload() override { strip_->Reload(); }
    bool IsComplete() const override { return strip_->IsComplete(); }

    const Ref<Contact>& GetContact() const { return contact_; }
    // The strip index of a status: its low 8 bits, like every icon index.
    static uint16_t IconIndex(int32_t status);

private:
    const std::shared_ptr<const Skin> skin_;
    const ImageRef strip_;
    const Ref<Contact> contact_;
};

}  // namespace zavrik
