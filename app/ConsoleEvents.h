#pragma once
// Turns the bridge's deliveries into the console's event lines: `state` when a profile's
// connection state changed, `note` when the status line's text changed, `contact` when a
// Contact was added or changed, `message` and `delivered` for the message pipeline. Runs on
// the user-interface thread only (the bridge delivers there).

#include <map>

#include "app/HeadlessConsole.h"
#include "app/UiBridge.h"
#include "core/Text.h"

namespace zavrik {

class ConsoleEvents {
public:
    ConsoleEvents(HeadlessConsole& console, UiBridge& bridge)
        : console_(console), bridge_(bridge) {}
    ConsoleEvents(const ConsoleEvents&) = delete;
    ConsoleEvents& operator=(const ConsoleEvents&) = delete;

    void Subscribe();
    void Unsubscribe() { subscription_.Reset(); }

private:
    void OnEvent(const BridgeEvent& event);
    void ShowStates(const std::vector<ProfileState>& states);

    HeadlessConsole& console_;
    UiBridge& bridge_;
    std::map<WString, int32_t> shownStates_;
    UiBridge::Subscription subscription_;
};

}  // namespace zavrik
