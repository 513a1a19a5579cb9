#pragma once
// Carries the bridge's deliveries to the contact list model on the user-interface thread:
// a list change or a filter change marks the model dirty, an added, changed or removed
// Contact marks its row, and a change of the current chat contact moves the selection. The
// rebuild itself waits for RebuildIfDirty (the loop's idle turn, or the window before it
// first shows), so a burst of events costs one rebuild per turn, not one per event.

#include "app/UiBridge.h"

namespace zavrik {

class ContactListModel;

class ContactListFeed {
public:
    ContactListFeed(ContactListModel& model, UiBridge& bridge) : model_(model), bridge_(bridge) {}
    ContactListFeed(const ContactListFeed&) = delete;
    ContactListFeed& operator=(const ContactListFeed&) = delete;

    void Subscribe();
    void Unsubscribe() { subscription_.Reset(); }

    // What one delivery does to the model (the subscription's handler).
    static void Apply(ContactListModel& model, const BridgeEvent& event);

private:
    ContactListModel& model_;
    UiBridge& bridge_;
    UiBridge::Subscription subscription_;
};

}  // namespace zavrik
