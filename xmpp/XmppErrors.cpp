#include "xmpp/XmppErrors.h"

#include <algorithm>
#include <iterator>

#include "xml/XmlText.h"

namespace zavrik {

namespace {

std::string_view ElementName(XmlRef ref) {
    const std::string_view text = NodeText(ref).View();
    return text.substr(0, text.find_first_of(" \t\r\n/>"));
}

// The server or its host goes away, or a part of it broke: the same account will log in
// again once it is back. Every other condition (bad namespace, policy, conflict with
// another log-in, host unknown ...) would fail the same way again.
constexpr std::string_view kTransient[] = {
    "connection-timeout",  "internal-server-error", "remote-connection-failed", "reset",
    "resource-constraint", "system-shutdown",
};

}  // namespace

std::string_view ErrorCondition(XmlRef error) {
    if (IsNull(error) || error.document == nullptr) {
        return {};
    }
    for (int32_t i = 0;; ++i) {
        const XmlRef child = NthChild(error, i);
        if (IsNull(child)) {
            return {};
        }
        if (!error.document->IsElement(child.index)) {
            continue;
        }
        const std::string_view name = ElementName(child);
        if (name != "text" && !name.empty()) {
            return name;
        }
    }
}

WString ErrorReason(XmlRef error) {
    const XmlRef text = ChildByName(error, "text");
    if (!IsNull(text)) {
        AString bytes(FirstText(text).View());
        XmlUnescape(bytes);
        if (!bytes.empty()) {
            return Utf8ToWide(bytes);
        }
    }
    return Utf8ToWide(ErrorCondition(error));
}

bool StreamErrorIsTransient(std::string_view condition) {
    return std::find(std::begin(kTransient), std::end(kTransient), condition) !=
           std::end(kTransient);
}

}  // namespace zavrik
