/*
 * Subscribes to the bridge and passes the events it selects to the console as output calls.
 * OnEvent sorts them by kind, and ShowStates compares connection states with those shown before,
 * kept in shownStates_, so that repeats stay silent. That memory outlasts Unsubscribe, so a later
 * Subscribe carries on from it.
 */
#include "app/ConsoleEvents.h"

#include "core/Events.h"

namespace zavrik {

void ConsoleEvents::Subscribe() {
    // A second call while subscribed does nothing; another subscription would print each line
    // twice.
    if (subscription_) {
        return;
    }
    subscription_ = bridge_.Subscribe([this](const BridgeEvent& event) { OnEvent(event); },
                                      KindBit(BridgeKind::Ui) | KindBit(BridgeKind::Contact) |
                                          KindBit(BridgeKind::Note) | KindBit(BridgeKind::Message) |
                                          KindBit(BridgeKind::Delivered));
}

void ConsoleEvents::OnEvent(const BridgeEvent& event) {
    switch (event.kind) {
        case BridgeKind::Ui:
            if (event.code == kUiStatusChanged) {
                ShowStates(event.states);
            }
            break;
        case BridgeKind::Contact:
            if (!event.contact.identifier.empty() &&
                (event.code == kContactAdded || event.code == kContactChanged)) {
                console_.OnContactChanged(event.contact, event.snapshot);
            }
            break;
        case BridgeKind::Note:
            console_.ShowNote(event.text);
            break;
        case BridgeKind::Message:
            console_.EmitMessage(event.contact, event.messageType, event.messageText);
            break;
        case BridgeKind::Delivered:
            console_.EmitDelivered(event.contact);
            break;
        case BridgeKind::List:
            break;
    }
}

// Every profile's state came with the event; only the ones that differ from what was
// shown last make a line.
void ConsoleEvents::ShowStates(const std::vector<ProfileState>& states) {
    for (const ProfileState& state : states) {
        // A profile not seen before counts as having shown 0: states 0, 2, 2, 0 in turn print a
        // line for the first 2 and for the last 0.
        auto [shown, added] = shownStates_.try_emplace(state.profile, 0);
        if (shown->second != state.state) {
            shown->second = state.state;
            console_.EmitState(state.profile, state.state);
        }
    }
}

}  // namespace zavrik
