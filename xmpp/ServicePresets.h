#pragma once
// The XMPP services offered when a new profile is made (menu commands 2724 + row): the
// label, the suffix completing the user's login, and the profile's "server" value.
// Constant data; any thread.

#include <cstdint>
#include <span>
#include <string_view>

namespace zavrik {

struct ServicePreset {
    std::u16string_view label;
    std::u16string_view loginSuffix;
    std::u16string_view server;
};

std::span<const ServicePreset> XmppServicePresets();
// The preset of a menu command, or null when the command is none of them.
const ServicePreset* XmppServicePresetFor(uint16_t command);

}  // namespace zavrik
