/*
 * Turns bridge events into marks on the contact list model. Subscribe registers Apply for the Ui,
 * List and Contact kinds, and Apply chooses the model call by kind and code, letting other codes
 * pass without effect.
 */
#include "app/ContactListFeed.h"

#include "accounts/ContactListModel.h"
#include "core/Events.h"

namespace zavrik {

void ContactListFeed::Subscribe() {
    // A repeated call keeps the subscription already held.
    if (subscription_) {
        return;
    }
    subscription_ = bridge_.Subscribe(
        [this](const BridgeEvent& event) { Apply(model_, event); },
        KindBit(BridgeKind::Ui) | KindBit(BridgeKind::List) | KindBit(BridgeKind::Contact));
}

void ContactListFeed::Apply(ContactListModel& model, const BridgeEvent& event) {
    switch (event.kind) {
        case BridgeKind::List:
            model.MarkDirty();
            break;
        case BridgeKind::Ui:
            if (event.code == kUiContactListChanged || event.code == kUiFilterChanged) {
                model.MarkDirty();
            }
            break;
        case BridgeKind::Contact:
            if (event.code == kContactAdded || event.code == kContactChanged ||
                event.code == kContactRemoving) {
                // Only the contact's key is passed on, so one call serves adding, changing and
                // removing alike.
                model.MarkChanged(event.contact.profile, event.contact.identifier);
            } else if (event.code == kCurrentChatChanged) {
                model.OnCurrentChanged(event.contact.profile, event.contact.identifier);
            }
            break;
        default:
            break;
    }
}

}  // namespace zavrik
