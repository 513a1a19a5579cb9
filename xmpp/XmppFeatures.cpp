/*
 * Builds the answer to a service discovery query from a fixed identity and feature list, repeating
 * the requested node when there was one.
 */
#include "xmpp/XmppFeatures.h"

#include "core/Format.h"
#include "xml/XmlText.h"

namespace zavrik {

namespace {

// Sorted, as peers compare such lists.
constexpr std::string_view kFeatures[] = {
    "http://jabber.org/protocol/chatstates",
    "http://jabber.org/protocol/disco#info",
    "jabber:iq:version",
    "urn:xmpp:ping",
    "urn:xmpp:receipts",
};

}  // namespace

// Decoding first keeps an entity such as &amp; from being escaped twice.
AString EchoAttribute(XmlSpan value) {
    AString text(value.View());
    XmlUnescape(text);
    XmlEscape(text);
    return text;
}

AString DiscoInfoReply(std::string_view to, std::string_view id, XmlSpan node) {
    // Both arguments go in as they are, so the caller must have escaped them; only node is escaped
    // here.
    AString reply = Format(
        "<iq type='result'%s id='%s'><query xmlns='http://jabber.org/protocol/disco#info'", to, id);
    if (!IsNull(node)) {
        reply += Format(" node='%s'", EchoAttribute(node));
    }
    reply += "><identity category='client' type='pc' name='ZAVRIK!'/>";
    for (const std::string_view feature : kFeatures) {
        reply += Format("<feature var='%s'/>", feature);
    }
    reply += "</query></iq>";
    return reply;
}

}  // namespace zavrik
