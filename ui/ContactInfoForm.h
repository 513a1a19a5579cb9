#pragma once
// A contact's details as a field form: the UIN and nine properties, each editable, with
// "Сохранить" writing the changed ones back into the Contact and "Получить с сервера"
// (once per opening) asking the contact's Account for the details.
//
// Threads: OnDetails runs on the connection thread: it queues the received texts for the
// fields under the form's lock and invalidates; they reach the editors at the next paint.

#include <atomic>
#include <cstdint>

#include "accounts/Contact.h"
#include "core/RefCounted.h"
#include "icq/PendingRequests.h"
#include "ui/FieldForm.h"
#include "ui/PushButton.h"

namespace zavrik::ui {

inline constexpr uint16_t kCmdFetchDetails = 40003;
inline constexpr uint16_t kCmdContactInfo = 32858;
inline constexpr uint16_t kMenuContactInfo = 131;

class ContactInfoForm : public FieldForm, public DetailsReceiver {
public:
    ContactInfoForm(Frame* frame, Ref<Contact> contact);
    ~ContactInfoForm() override;

    const char* ViewName() const override { return "contactinfo"; }
    void SetTag(uint32_t tag) override;
    void Layout(platform::TextMeasurer& measurer, const platform::Rect& rect) override;
    void Paint(platform::DeviceContext& dc) override;
    void Activate(bool on) override;
    void UpdateCommand(CommandItem& item) override;
    View* HitTest(platform::Point point) override;

    void OnDetails(uint32_t key, const DetailsPairs& pairs, bool last) override;

    PushButton& FetchButton() { return button_; }
    bool DetailsAsked() const { return detailsAsked_ != 0; }
    const Ref<Contact>& GetContact() const { return contact_; }

protected:
    std::vector<FieldSpec> MakeFieldTable() override;

private:
    void Save();
    void Fetch();

    Ref<Contact> contact_;
    PushButton button_;
    uint32_t detailsAsked_ = 0;
};

}  // namespace zavrik::ui
