#pragma once
// What the client tells peers it can do (service discovery), and the echo of a request's
// attributes into an answer. Pure functions; any thread.

#include <string_view>

#include "core/Text.h"
#include "xml/XmlDocument.h"

namespace zavrik {

inline constexpr std::string_view kDiscoInfoNamespace = "http://jabber.org/protocol/disco#info";

// A request's attribute value made safe to repeat in an answer: decoded, then escaped
// again, so a value written with the other quote character cannot end our attribute.
AString EchoAttribute(XmlSpan value);

// The result for a disco#info request; `to` is " to='...'" or empty, `id` already echoed.
AString DiscoInfoReply(std::string_view to, std::string_view id, XmlSpan node);

}  // namespace zavrik
