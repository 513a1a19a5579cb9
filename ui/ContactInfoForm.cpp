/*
 * Shows a contact's stored details in editable fields and writes back what the user changed, with
 * a button that requests the same details from the server. SetTag fills the fields from the
 * Contact once, and Save, reached through UpdateCommand, compares each field with the Contact and
 * announces a change. Fetch sends the request, and OnDetails puts the reply into the fields alone,
 * so the Contact stays as it was until Save runs. FieldForm handles the fields themselves; the
 * button is laid out, painted and hit-tested here in addition to it.
 */
#include "ui/ContactInfoForm.h"

#include <algorithm>
#include <utility>

#include "accounts/Account.h"
#include "accounts/ContactStore.h"
#include "core/Events.h"
#include "ui/Frame.h"

namespace zavrik::ui {

using platform::Rect;

namespace {

constexpr uint16_t kStringFetch = 14;
// The identifier's field, first in the table.
constexpr size_t kIdentifierField = 0;

}  // namespace

ContactInfoForm::ContactInfoForm(Frame* frame, Ref<Contact> contact)
    : FieldForm(frame), contact_(std::move(contact)), button_(frame) {}

// Withdraws the form from the pending requests, since a reply may still be on its way to OnDetails
// when the form is closed.
ContactInfoForm::~ContactInfoForm() {
    GetPendingRequests().Forget(this);
}

std::vector<FieldSpec> ContactInfoForm::MakeFieldTable() {
    return {
        {10, nullptr, 0},  {12, u"name", 0},     {18, u"firstName", 0}, {19, u"lastName", 0},
        {2, u"mobile", 0}, {20, u"city", 0},     {22, u"wCompany", 0},  {23, u"wPhone", 0},
        {13, u"mail", 0},  {21, u"homepage", 0},
    };
}

void ContactInfoForm::SetTag(uint32_t tag) {
    // Taken before the base call, which builds the field table: the count is zero just the first
    // time, so a later SetTag does not overwrite what the user has typed.
    const bool first = FieldCount() == 0;
    FieldForm::SetTag(tag);
    button_.SetCommand(kCmdFetchDetails, kStringFetch);
    SetMenuBarId(kMenuContactInfo);
    if (first && contact_ != nullptr) {
        for (size_t i = 0; i < FieldCount(); ++i) {
            const char16_t* key = Field(i).key;
            SetFieldText(i, key == nullptr ? contact_->Identifier() : contact_->Property(key));
        }
    }
    // The hint stays empty because Layout gives the top of its space to the button.
    SetHint({});
}

void ContactInfoForm::Layout(platform::TextMeasurer& measurer, const Rect& rect) {
    // The base goes first: LabelRect and HintRect below are read from its result.
    FieldForm::Layout(measurer, rect);
    // The button takes the top of the hint's space: one field row high, full width.
    const Rect hint = HintRect();
    const int height = FieldCount() > 0 ? LabelRect(0).Height() + 2 * kEditFrame : 0;
    const Rect button{hint.left, hint.top, hint.right, std::min(hint.bottom, hint.top + height)};
    button_.Layout(measurer, button);
}

void ContactInfoForm::Paint(platform::DeviceContext& dc) {
    FieldForm::Paint(dc);
    button_.Paint(dc);
}

void ContactInfoForm::Activate(bool on) {
    FieldForm::Activate(on);
    if (on) {
        button_.Refresh();
    }
}

// The button is asked first because it lies inside the form's own area.
View* ContactInfoForm::HitTest(platform::Point point) {
    if (View* hit = button_.HitTest(point)) {
        return hit;
    }
    return FieldForm::HitTest(point);
}

// Needs a contact_, which UpdateCommand checks before calling. If no field differs, nothing is
// marked dirty or posted.
void ContactInfoForm::Save() {
    bool changed = false;
    for (size_t i = 0; i < FieldCount(); ++i) {
        const char16_t* key = Field(i).key;
        const WString text = FieldText(i);
        if (key == nullptr) {
            // Through the store, so that look-ups find the Contact under its new name;
            // an identifier another Contact of the Account has is not taken.
            if (i == kIdentifierField && !text.empty() && text != contact_->Identifier() &&
                GetContactStore().SetIdentifier(*contact_, text)) {
                changed = true;
            }
        } else if (text != contact_->Property(key)) {
            contact_->SetProperty(key, text);
            changed = true;
        }
    }
    if (changed) {
        // The display name is refreshed before the event goes out, so that its receivers find the
        // new one.
        ContactStore::RefreshDisplayName(*contact_);
        GetContactStore().SetDirty();
        ContactEvents().Post(kContactChanged, contact_);
    }
}

// detailsAsked_ is never set back, so the button stays disabled for the life of this form. The
// receiver object's scope spans just the request call.
void ContactInfoForm::Fetch() {
    detailsAsked_ = 1;
    {
        ScopedDetailsReceiver receiver(this);
        contact_->GetAccount()->requestDetails(contact_->Identifier());
    }
    button_.Refresh();
}

void ContactInfoForm::UpdateCommand(CommandItem& item) {
    const uint16_t id = item.GetId();
    if (id == kCmdFormEnter || id == kCmdFormSave) {
        // Enter and the save command share one rule: an input error in the form disables both, and
        // a disabled command does not run.
        const bool enabled = contact_ != nullptr && InputError().empty();
        item.SetEnabled(enabled);
        item.SetChanged(true);
        if (item.IsExecute() && enabled) {
            Save();
        }
        return;
    }
    if (id == kCmdFetchDetails) {
        const bool enabled = contact_ != nullptr && contact_->GetAccount() != nullptr &&
                             contact_->GetAccount()->isOnline() && detailsAsked_ == 0;
        item.SetEnabled(enabled);
        item.SetChanged(true);
        if (item.IsExecute() && enabled) {
            Fetch();
        }
        return;
    }
    FieldForm::UpdateCommand(item);
}

void ContactInfoForm::OnDetails(uint32_t, const DetailsPairs& pairs, bool) {
    // An empty reply leaves the fields alone, and below, a key without a field in the table is
    // skipped.
    if (pairs.empty()) {
        return;
    }
    // The reply's own values: the engine leaves the Contact as it is when a window waits
    // for the reply, so the user decides with "Сохранить" what to keep.
    for (const auto& [key, value] : pairs) {
        if (const std::optional<size_t> field = FieldOfKey(key)) {
            PostFieldText(*field, value);
        }
    }
}

}  // namespace zavrik::ui
