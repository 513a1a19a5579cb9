/*
 * Holds the fixed table of XMPP services offered for new profiles and finds a row by its menu
 * command.
 */
#include "xmpp/ServicePresets.h"

#include "accounts/Profiles.h"

namespace zavrik {

namespace {

constexpr ServicePreset kPresets[] = {
    {u"XMPP", u"", u""},
    {u"ya.ru", u"@ya.ru", u"xmpp.yandex.ru"},
    {u"jabber.ru", u"@jabber.ru", u""},
    {u"xmpp.jp", u"@xmpp.jp", u""},
    {u"gmail.com", u"@gmail.com", u"talk.google.com"},
    {u"QIP (XMPP)", u"@qip.ru", u"webim.qip.ru"},
};

}  // namespace

std::span<const ServicePreset> XmppServicePresets() {
    return kPresets;
}

const ServicePreset* XmppServicePresetFor(uint16_t command) {
    // The upper bound follows the table's size: with six rows, the first command plus 5 is the
    // last accepted. Reordering rows changes which command selects them.
    if (command < kCmdXmppPresetFirst || command >= kCmdXmppPresetFirst + std::size(kPresets)) {
        return nullptr;
    }
    return &kPresets[command - kCmdXmppPresetFirst];
}

}  // namespace zavrik
