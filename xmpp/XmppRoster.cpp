// The bound session: roster, presence, chat messages and chat states, the keep-alive ping
// and the answers a client owes to iq requests. Handlers run on the connection thread,
// the user's operations on the user-interface thread, the ping on the Watchdog.

#include <vector>

#include "accounts/ContactStore.h"
#include "accounts/Status.h"
#include "core/Events.h"
#include "core/Format.h"
#include "core/Settings.h"
#include "core/Strings.h"
#include "history/MessagePipeline.h"
#include "xml/XmlText.h"
#include "xmpp/XmppAccount.h"
#include "xmpp/XmppDelay.h"
#include "xmpp/XmppFeatures.h"
#include "xmpp/XmppReceipts.h"

namespace zavrik {

namespace {

constexpr std::string_view kProductVersion = "0.1.0.0";
constexpr std::string_view kRosterNamespace = "jabber:iq:roster";
constexpr std::string_view kVersionNamespace = "jabber:iq:version";
constexpr std::string_view kPingNamespace = "urn:xmpp:ping";
constexpr std::string_view kChatStates = "http://jabber.org/protocol/chatstates";

constexpr uint16_t kStringAuthRequest = 26;     // "Запрос авторизации"
constexpr uint16_t kStringAuthGranted = 27;     // "Авторизация подтверждена"
constexpr uint16_t kStringAuthDenied = 28;      // "Авторизация отклонена"
constexpr uint16_t kStringLoadingRoster = 136;  // "Загрузка контактов"

// A JID as the stream carries it: entities decoded, UTF-8, resource cut off.
AString BareJid(XmlSpan jid) {
    AString text(jid.View());
    XmlUnescape(text);
    const size_t slash = text.find('/');
    if (slash != AString::npos) {
        text.resize(slash);
    }
    return text;
}

// A Contact identifier ready for an attribute value.
AString JidAttribute(WStringView identifier) {
    AString jid = WideToUtf8(identifier);
    XmlEscape(jid);
    return jid;
}

// Exact words only: an empty or cut-off show is plain online.
int32_t StatusOfShow(XmlSpan show) {
    struct Entry {
        std::string_view word;
        int32_t status;
    };
    static constexpr Entry kShows[] = {{"away", kStatusAway},
                                       {"xa", kStatusNotAvailable},
                                       {"dnd", kStatusDoNotDisturb},
                                       {"chat", kStatusFreeForChat}};
    for (const Entry& entry : kShows) {
        if (SpanIs(show, entry.word)) {
            return entry.status;
        }
    }
    return kStatusOnline;
}

std::string_view ShowOfStatus(int32_t status) {
    switch (status) {
        case kStatusAway:
            return "away";
        case kStatusNotAvailable:
            return "xa";
        case kStatusDoNotDisturb:
        case kStatusOccupied:
            return "dnd";
        case kStatusFreeForChat:
            return "chat";
        default:
            return {};
    }
}

bool HasChatState(XmlRef stanza, std::string_view state) {
    const XmlRef child = ChildByName(stanza, state);
    return !IsNull(child) && SpanIs(Attribute(child, "xmlns"), kChatStates);
}

// Typing notices go either way only when they are on and economy mode is off.
bool TypingNoticesOn() {
    const Settings& settings = GetSettings();
    return !settings.IsOn(Setting::economy) && settings.IsOn(Setting::typenotify);
}

// Sets or clears `flag`; false when it was so already.
bool ChangeFlag(Contact& contact, uint32_t flag, bool on) {
    if (on == contact.HasFlag(flag)) {
        return false;
    }
    if (on) {
        contact.SetFlags(flag);
    } else {
        contact.ClearFlags(flag);
    }
    return true;
}

bool HasChild(XmlRef stanza, std::string_view name, std::string_view xmlns) {
    const XmlRef child = ChildByName(stanza, name);
    return !IsNull(child) && SpanIs(Attribute(child, "xmlns"), xmlns);
}

}  // namespace

int XmppAccount::requestRoster() {
    if (!isOnline()) {
        return false;
    }
    rosterNote_.Put(GetString(kStringLoadingRoster));
    SendStanza(Format("<iq type='get' id='%d'><query xmlns='jabber:iq:roster'/></iq>", NextId()));
    return true;
}

void XmppAccount::SendOwnPresence() {
    const int32_t own = getStatus();
    if (own == kStatusInvisible) {
        // Servers do not know type 'invisible'. Without a broadcast the server announces
        // nothing; an unavailable presence to each contact hides a resource that was seen.
        std::vector<WString> identifiers;
        GetContactStore().ForEachContact(
            this, [&](Contact& contact) { identifiers.push_back(contact.Identifier()); });
        for (const WString& identifier : identifiers) {
            SendStanza(Format("<presence to='%s' type='unavailable'/>", JidAttribute(identifier)));
        }
        return;
    }
    const WString text = GetSettings().GetStatusText(static_cast<uint16_t>(own));
    const AString statusElement =
        text.empty() ? AString() : Format("<status>%s</status>", EncodeXmlText(text));
    const std::string_view show = ShowOfStatus(own);
    const AString showElement = show.empty() ? AString() : Format("<show>%s</show>", show);
    SendStanza(
        Format("<presence><priority>%d</priority><x xmlns='vcard-temp:x:update'><photo/>"
               "</x>%s%s</presence>",
               own, statusElement, showElement));
}

void XmppAccount::setStatus(int value) {
    Account::setStatus(value);
    if (isOnline()) {
        SendOwnPresence();
    }
}

int XmppAccount::contactAction(int action, const WString& contact, const WString& text) {
    if (!isOnline()) {
        return false;
    }
    const AString jid = JidAttribute(contact);
    switch (action) {
        case 0:
        case 3:
            SendStanza(Format("<presence to='%s' type='subscribe'/>", jid));
            break;
        case 1:
            SendStanza(Format("<presence to='%s' type='subscribed'/>", jid));
            break;
        case 2:
            SendStanza(Format("<presence to='%s' type='unsubscribed'/>", jid));
            break;
        case 4:
            SendStanza(
                Format("<iq type='set' id='%d'><query xmlns='jabber:iq:roster'><item "
                       "jid='%s' subscription='remove'/></query></iq>",
                       NextId(), jid));
            break;
        case 5: {
            Ref<Contact> found = GetContactStore().Find(contact, this, true);
            const bool typing = !text.empty() && TypingNoticesOn();
            if (found == nullptr || !ChangeFlag(*found, kContactTypingSent, typing)) {
                break;
            }
            SendStanza(Format("<message type='chat' to='%s'><%s xmlns='%s'/></message>", jid,
                              typing ? "composing" : "active", kChatStates));
            break;
        }
        default:
            break;
    }
    return true;
}

int XmppAccount::sendMessage(const WString& contact, const WString& text, uint32_t reference, int) {
    if (!isOnline()) {
        return false;
    }
    const AString id = receipts_.NextId();
    MessageReference resolved;
    Ref<Contact> found;
    if (reference != 0) {
        resolved = ResolveReference(reference);
        found = GetContactStore().Find(contact, this, true);
        if (resolved && found && resolved.contact == found) {
            // Known before it leaves: the answer may come back at once.
            receipts_.Remember(id, contact, resolved.record);
        } else {
            found = nullptr;
        }
    }
    if (SendStanza(Format("<message type='chat' to='%s' id='%s'><body>%s</body>"
                          "<request xmlns='urn:xmpp:receipts'/></message>",
                          JidAttribute(contact), id, EncodeXmlText(text))) == 0) {
        if (found) {
            receipts_.Take(id, contact);
        }
        return false;  // never marked delivered: it did not leave
    }
    if (found) {
        // A peer that answers with receipts says itself when the message arrived; for the
        // others it counts as delivered once it left (a bounce still undoes that).
        receipts_.SettleSent(id, [&] { MarkDelivered(*found, resolved.record.get()); });
    }
    return true;
}

void XmppAccount::sendKeepAlive() {
    Log("ping server send");
    const AString own = OwnJid();
    const size_t at = own.find('@');
    if (own.empty() || at == AString::npos) {
        return;  // before binding the server would take an iq as a protocol violation
    }
    const size_t slash = own.find('/', at);
    AString domain = own.substr(at + 1, slash == AString::npos ? AString::npos : slash - at - 1);
    AString from = own;
    XmlEscape(domain);
    XmlEscape(from);
    SendStanza(Format("<iq from='%s' to='%s' id='%d' type='get'><ping xmlns='urn:xmpp:ping'/></iq>",
                      from, domain, NextId()));
}

void XmppAccount::requestXStatusDetails(const WString& contact) {
    if (Ref<Contact> found = GetContactStore().Find(contact, this, true)) {
        found->ClearFlags(kContactStatusTextsRequested);
        ContactEvents().Post(kContactChanged, found);
    }
}

void XmppAccount::requestStatusMessage(const WString& contact) {
    requestXStatusDetails(contact);
}

bool XmppAccount::FromOwnAccount(XmlRef stanza, bool orThisResource) const {
    const XmlSpan from = Attribute(stanza, "from");
    if (IsNull(from)) {
        return true;
    }
    // The account itself, never another of its resources: that may be any program at
    // all, and the roster belongs to the server (RFC 6121, 2.1.6). Some servers answer our
    // own request from our full JID.
    AString text(from.View());
    XmlUnescape(text);
    return text == OwnBareJid() || (orThisResource && text == OwnJid());
}

AString XmppAccount::OwnBareJid() const {
    const AString own = OwnJid();
    return own.substr(0, own.find('/'));
}

void XmppAccount::MergeRoster(XmlRef query) {
    rosterNote_.Remove();
    std::vector<XmlRef> items;
    ChildrenByName(query, "item", items);
    ContactStore& store = GetContactStore();
    for (const XmlRef item : items) {
        const XmlSpan jid = Attribute(item, "jid");
        if (IsNull(jid)) {
            continue;
        }
        const AString bare = BareJid(jid);
        if (bare.empty()) {
            continue;
        }
        const WString identifier = Utf8ToWide(bare);
        Ref<Contact> contact = store.Find(identifier, this, true);
        if (SpanIs(Attribute(item, "subscription"), "remove")) {
            if (contact) {
                resources_.Forget(bare);
                store.Remove(contact);
            }
            continue;
        }
        if (!contact) {
            contact = store.FindOrAdd(identifier, this, true);
            if (!contact) {
                continue;
            }
        }
        if (SpanIs(Attribute(item, "ask"), "subscribe")) {
            contact->SetFlags(kContactAwaitingAuthorization);
        }
        const XmlSpan name = Attribute(item, "name");
        if (!IsNull(name) && contact->Property(u"name").empty()) {
            contact->SetProperty(u"name", DecodeXmlText(name.View()));
            ContactStore::RefreshDisplayName(*contact);
            store.SetDirty();
        }
        ContactEvents().Post(kContactChanged, contact);
    }
}

bool XmppAccount::OnIqRequest(XmlRef iq) {
    const XmlSpan type = Attribute(iq, "type");
    const XmlRef query = ChildByName(iq, "query");
    const XmlSpan xmlns = IsNull(query) ? XmlSpan{} : Attribute(query, "xmlns");
    const bool roster = SpanIs(xmlns, kRosterNamespace);
    if (SpanIs(type, "result") || SpanIs(type, "error")) {
        // Answers are never answered; a roster that is not from our own server is not ours.
        if (roster && SpanIs(type, "result") && FromOwnAccount(iq, true)) {
            MergeRoster(query);
        }
        return true;
    }
    const bool get = SpanIs(type, "get");
    if (!get && !SpanIs(type, "set")) {
        return true;
    }
    const XmlSpan fromSpan = Attribute(iq, "from");
    const AString to = IsNull(fromSpan) ? AString() : Format(" to='%s'", EchoAttribute(fromSpan));
    const AString id = EchoAttribute(Attribute(iq, "id"));
    if (roster && !get && FromOwnAccount(iq, false)) {
        MergeRoster(query);
        SendStanza(Format("<iq type='result'%s id='%s'/>", to, id));
        return true;
    }
    if (get && SpanIs(xmlns, kVersionNamespace)) {
        AString own = OwnJid();
        XmlEscape(own);
        SendStanza(
            Format("<iq type='result'%s from='%s' id='%s'><query xmlns='jabber:iq:version'>"
                   "<name>ZAVRIK!</name><version>%s</version></query></iq>",
                   to, own, id, kProductVersion));
        return true;
    }
    if (get && SpanIs(xmlns, kDiscoInfoNamespace)) {
        SendStanza(DiscoInfoReply(to, id, Attribute(query, "node")));
        return true;
    }
    const XmlRef ping = ChildByName(iq, "ping");
    if (get && !IsNull(ping) && SpanIs(Attribute(ping, "xmlns"), kPingNamespace)) {
        SendStanza(Format("<iq type='result'%s id='%s'/>", to, id));
        return true;
    }
    SendStanza(
        Format("<iq type='error'%s id='%s'><error type='cancel'><service-unavailable "
               "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>",
               to, id));
    return true;
}

bool XmppAccount::OnPresence(XmlRef presence) {
    const XmlSpan from = Attribute(presence, "from");
    if (IsNull(from)) {
        return true;
    }
    const AString bare = BareJid(from);
    if (bare.empty()) {
        return true;
    }
    const WString identifier = Utf8ToWide(bare);
    const Settings& settings = GetSettings();
    ContactStore& store = GetContactStore();
    Ref<Contact> contact = store.Find(identifier, this, true);
    // The server shows us our own presence (and that of our other resources): that is
    // the user, not a contact.
    if (!contact && (settings.IsOn(Setting::onlylist) || bare == OwnBareJid())) {
        return true;
    }
    const WString text = DecodeXmlText(FirstText(ChildByName(presence, "status")).View());
    const XmlSpan type = Attribute(presence, "type");
    // Subscription traffic says nothing about availability: it becomes records the user
    // can answer (or notices), and the sender's resources stay as they are.
    if (SpanIs(type, "subscribe")) {
        ReceiveIncoming(identifier, text.empty() ? GetString(kStringAuthRequest) : text,
                        kMessageAuthRequest);
        return true;
    }
    if (SpanIs(type, "subscribed") || SpanIs(type, "unsubscribed")) {
        // The server may deliver the answer before the roster push that adds the contact;
        // the pipeline adds it then (its list filters still apply).
        ReceiveIncoming(
            identifier,
            GetString(SpanIs(type, "subscribed") ? kStringAuthGranted : kStringAuthDenied),
            kMessageService);
        return true;
    }
    if (SpanIs(type, "unsubscribe")) {
        return true;
    }
    if (!contact) {
        if (settings.IsOn(Setting::antispam)) {
            return true;
        }
        contact = store.FindOrAdd(identifier, this, true);
        if (!contact) {
            return true;
        }
        contact->SetStatus(kStatusOnline);
    }
    const AString resource(from.View());
    const XmppResources::Presence now =
        IsNull(type)
            ? resources_.Update(bare, resource,
                                StatusOfShow(FirstText(ChildByName(presence, "show"))), text)
            : resources_.Remove(bare, resource, text);
    contact->SetStatus(now.status);
    contact->SetStatusText(static_cast<uint16_t>(now.status), now.text);
    if (now.status == kStatusOffline) {
        contact->ClearFlags(kContactTyping);
    }
    ContactEvents().Post(kContactChanged, contact);
    return true;
}

bool XmppAccount::OnMessage(XmlRef message) {
    const XmlSpan type = Attribute(message, "type");
    const AString bare = BareJid(Attribute(message, "from"));
    if (bare.empty()) {
        return true;
    }
    const WString sender = Utf8ToWide(bare);
    // A bounce carries our own text back; it is not something the peer said, but it says
    // that our message did not arrive.
    if (SpanIs(type, "error")) {
        OnBounce(message, sender);
        return true;
    }
    const XmlRef received = ChildByName(message, "received");
    if (!IsNull(received) && SpanIs(Attribute(received, "xmlns"), kReceiptsNamespace)) {
        OnReceipt(received, message, sender);
    }
    const XmlRef body = ChildByName(message, "body");
    if (Ref<Contact> contact = GetContactStore().Find(sender, this, true)) {
        const bool composing = HasChatState(message, "composing");
        const bool stopped = !IsNull(body) || HasChatState(message, "active") ||
                             HasChatState(message, "paused") || HasChatState(message, "gone");
        if ((composing || stopped) &&
            ChangeFlag(*contact, kContactTyping, composing && TypingNoticesOn())) {
            ContactEvents().Post(kContactChanged, contact);
        }
    }
    // The body exactly as sent: its outer blanks and line breaks are the sender's text.
    if (!IsNull(body) &&
        ReceiveIncoming(sender, DecodeXmlText(ElementText(body).View()), kMessageIncoming,
                        DelayedTime(message)) &&
        HasChild(message, "request", kReceiptsNamespace) && !SpanIs(type, "groupchat")) {
        // Only for a message that was taken (with stream management: written): a filtered
        // stranger learns nothing, and no receipt covers a record a crash could lose.
        SendReceipt(message);
    }
    return true;
}

}  // namespace zavrik
