// Messages both ways: channel-1 and type-2 sends in pieces, the service's
// acknowledgements, received channels 1, 2 and 4 (offline ones included), missed
// messages, typing notifications, status messages and the end of offline retrieval.

#include <cstring>

#include "accounts/ContactStore.h"
#include "accounts/Status.h"
#include "core/Clock.h"
#include "core/Events.h"
#include "core/Settings.h"
#include "core/Strings.h"
#include "icq/Capabilities.h"
#include "icq/IcqAccount.h"
#include "icq/MessageCodec.h"

namespace zavrik {
namespace {

constexpr size_t kPieceLength = 4000;
// The reason code is added to this base: reasons 0 to 4 give strings 62010 to 62014, and
// OnMissedMessages drops larger codes.
constexpr uint16_t kMissedReasonStringBase = 62010;
constexpr uint8_t kTypePlain = 1;
constexpr uint16_t kClientNumberWithoutUnicode = 8;

// A sent message's cookie holds the pipeline's 32-bit reference twice. It is a registry
// id, never an address: an acknowledgement can only name a message, not memory.
void ReferenceCookie(uint32_t reference, uint8_t cookie[8]) {
    // Lowest byte first, then the same again: reference 0x01020304 becomes 04 03 02 01 04 03 02
    // 01. CookieWord reads either half back.
    for (int i = 0; i < 4; ++i) {
        cookie[i] = static_cast<uint8_t>(reference >> (8 * i));
        cookie[4 + i] = cookie[i];
    }
}

// The bytes are widened before the shift; as plain int a byte of 0x80 or more shifted by 24 would
// run into the sign bit.
uint32_t CookieWord(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) |
           (uint32_t{bytes[3]} << 24);
}

// Reads the head shared by messages, auto responses, acknowledgements and typing notices. An empty
// UIN counts as a failure, so callers may rely on having a sender. Missed-message notices carry no
// cookie and read their own head.
bool ReadEnvelopeHead(PacketReader& reader, uint8_t cookie[8], uint16_t& channel, AString& uin) {
    return reader.Read(cookie, 8) && reader.ReadU16(channel) && reader.ReadString8(uin) &&
           !uin.empty();
}

// Warning level and the user-info TLVs; `word` gets TLV 0x0006 when there is one.
bool ReadUserInfo(PacketReader& reader, bool& hasStatus, uint32_t& word) {
    uint16_t warning = 0;
    uint16_t count = 0;
    if (!reader.ReadU16(warning) || !reader.ReadU16(count)) {
        return false;
    }
    // Each TLV has to be read even when its type is of no interest, because the caller goes on
    // reading right behind the block.
    for (uint16_t i = 0; i < count; ++i) {
        TlvHeader tlv;
        PacketReader value(nullptr, 0);
        if (!reader.ReadTlv(tlv, value)) {
            return false;
        }
        // A TLV 0x0006 too short for 32 bits does not fail the block; it merely leaves hasStatus
        // unset.
        if (tlv.type == 0x0006 && value.ReadU32(word)) {
            hasStatus = true;
        }
    }
    return true;
}

bool DecodeChannel1(PacketReader& reader, WString& text) {
    TlvHeader tlv;
    PacketReader body(nullptr, 0);
    if (!reader.ReadTlv(tlv, body) || tlv.type != 0x0002) {
        return false;
    }
    uint8_t id = 0;
    uint8_t version = 0;
    uint16_t length = 0;
    uint16_t charset = 0;
    uint16_t subset = 0;
    // Two fragments follow each other. The first is skipped whole; the second holds the text, and
    // its length includes 4 bytes of charset and subset, so length 9 means 5 bytes of text. The
    // test for length below 4 must precede the subtraction, which would wrap for smaller values.
    if (!body.ReadU8(id) || !body.ReadU8(version) || !body.ReadU16(length) || !body.Skip(length) ||
        !body.ReadU8(id) || !body.ReadU8(version) || !body.ReadU16(length) || length < 4 ||
        !body.ReadU16(charset) || !body.ReadU16(subset) || length - 4u > body.Remaining()) {
        return false;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(body.Current()), length - 4u);
    // Charset 2 is two-byte text; every other charset value is decoded as UTF-8.
    text = StripHtml(charset == 2 ? DecodeUcs2(bytes) : Utf8ToWide(bytes));
    return true;
}

// Filled by DecodeChannel2 for OnMessage. Type and sequence are also sent back in an auto
// response, so that the sender can tell which request it answers.
struct Channel2Message {
    uint8_t type = 0;
    uint16_t sequence = 0;
    uint16_t ackRequest = 0;
    AString text;
    PacketReader plugin{nullptr, 0};  // what follows the text: an Xtraz block for type 0x1A
};

// Accepts only a rendezvous with the server-relay capability. The request type and the inner
// cookie are read just to get past them; answers use the cookie of the envelope.
bool DecodeChannel2(PacketReader& reader, Channel2Message& message) {
    TlvHeader tlv;
    PacketReader rendezvous(nullptr, 0);
    uint16_t requestType = 0;
    uint8_t cookie[8];
    CapabilityId capability{};
    if (!reader.ReadTlv(tlv, rendezvous) || tlv.type != 0x0005 ||
        !rendezvous.ReadU16(requestType) || !rendezvous.Read(cookie, 8) ||
        !rendezvous.Read(capability.data(), capability.size()) || capability != kCapServerRelay) {
        return false;
    }
    bool haveBody = false;
    // The TLVs may come in either order, so the whole block is walked, and only a 0x2711 block
    // makes the result true.
    while (!rendezvous.AtEnd()) {
        PacketReader value(nullptr, 0);
        if (!rendezvous.ReadTlv(tlv, value)) {
            return false;
        }
        if (tlv.type == 0x000A) {
            if (!value.ReadU16(message.ackRequest)) {
                return false;
            }
        } else if (tlv.type == 0x2711) {
            uint16_t first = 0;
            uint16_t second = 0;
            uint8_t skipped[5];
            // The first block must be exactly 27 bytes long. The second block's length includes
            // the sequence, so with second = 14 there are 12 bytes left to skip; the test for less
            // than 2 keeps that subtraction from wrapping.
            if (!value.ReadU16Le(first) || first != 27 || !value.Skip(first) ||
                !value.ReadU16Le(second) || second < 2 || !value.ReadU16Le(message.sequence) ||
                !value.Skip(second - 2u) || !value.ReadU8(message.type) ||
                !value.Read(skipped, sizeof skipped) || !value.ReadString16(message.text, true)) {
                return false;
            }
            message.plugin = PacketReader(value.Current(), value.Remaining());
            haveBody = true;
        }
    }
    return haveBody;
}

}  // namespace

// Sends the text in pieces that all carry the same cookie, so an acknowledgement of any piece
// leads back to the same reference. Returns 1 only if each piece was sent. For a recipient who is
// not in the store, both switches stay false and plain channel 1 is used.
int IcqAccount::sendMessage(const WString& contact, const WString& text, uint32_t reference, int) {
    if (!isOnline()) {
        return 0;
    }
    const AString uin = WideToUtf8(contact);
    if (!UinFits(uin)) {
        return 0;
    }
    bool relay = false;
    bool unicode = false;
    if (Ref<Contact> found = GetContactStore().Find(contact, this, true)) {
        // The relay form needs a recipient who is capable of it and not offline.
        relay = found->HasFlag(kContactRelayCapable) && found->Status() != kStatusOffline;
        unicode = found->Unicode() != 0 || found->HasFlag(kContactUtf8Capable) ||
                  (GetSettings().IsOn(Setting::unicode) && found->AntispamAnswer().empty());
        // This comes after the choice above because it overrides it: such a client gets no Unicode
        // even if a flag or the setting asks for it, unless the contact's own Unicode value is
        // non-zero.
        if (found->Unicode() == 0 && found->ClientNumber() == kClientNumberWithoutUnicode) {
            unicode = false;
        }
    }
    uint8_t cookie[8];
    ReferenceCookie(reference, cookie);
    bool sent = true;
    for (const WString& piece : SplitText(text, kPieceLength)) {
        // Type 2 carries ANSI text, so Unicode messages go by channel 1 even to a relay-capable
        // contact. The send stands left of `&& sent` on purpose: the other way round, one failed
        // piece would keep the later ones from being tried.
        sent = (relay && !unicode ? SendType2(uin, piece, cookie)
                                  : SendChannel1(uin, piece, unicode, cookie)) &&
               sent;
    }
    return sent ? 1 : 0;
}

bool IcqAccount::SendChannel1(std::string_view uin, WStringView text, bool unicode,
                              const uint8_t cookie[8]) {
    PacketBuilder payload;
    AppendMessageHead(payload, cookie, 1, uin);
    payload.AppendTlv(0x0002, Channel1Body(text, unicode));
    payload.AppendTlv(0x0003, 0, nullptr);  // ask for the server acknowledgement
    payload.AppendTlv(0x0006, 0, nullptr);  // store when the recipient is offline
    // An overflowed payload is incomplete, so it is reported as a failure and never sent.
    return !payload.Overflowed() && SendSnac(0x04, 0x06, 0x06, payload, 0);
}

// ToAnsi can lose characters, which is why sendMessage chooses this form only when Unicode is off.
// The sequence is always 10; OnServerAcknowledgement identifies the message by its cookie.
bool IcqAccount::SendType2(std::string_view uin, WStringView text, const uint8_t cookie[8]) {
    PacketBuilder payload;
    AppendMessageHead(payload, cookie, 2, uin);
    payload.AppendTlv(0x0005,
                      Type2Rendezvous(cookie, Type2Body(kTypePlain, 10, ToAnsi(text), 0, 0)));
    payload.AppendTlv(0x0003, 0, nullptr);
    payload.AppendTlv(0x0006, 0, nullptr);
    return !payload.Overflowed() && SendSnac(0x04, 0x06, 0x000A0006, payload, 0);
}

// Answers a received channel-2 message. The cookie, type and sequence must be those of that
// message, since the other side matches the answer by them.
bool IcqAccount::SendAutoResponse(std::string_view uin, const uint8_t cookie[8], uint8_t type,
                                  uint16_t sequence, std::string_view text, uint8_t flags) {
    PacketBuilder payload;
    AppendMessageHead(payload, cookie, 2, uin);
    payload.AppendU16(3);  // reason
    payload.Append(Type2Body(type, sequence, text, flags, 0));
    // The sequence is cut to 15 bits so that bit 31 of the request id stays clear: sequence 0x8001
    // gives 0x0001000B. The body above still carries the full sequence.
    return !payload.Overflowed() &&
           SendSnac(0x04, 0x0B, ((uint32_t{sequence} & 0x7FFF) << 16) | 0x0B, payload, 0);
}

bool IcqAccount::SendTyping(std::string_view uin, bool typing) {
    static constexpr uint8_t kNoCookie[8] = {};
    PacketBuilder payload;
    AppendMessageHead(payload, kNoCookie, 1, uin);
    // The same coding as OnTyping reads: 2 means typing has begun, 0 that it has stopped.
    payload.AppendU16(typing ? 2 : 0);
    return SendSnac(0x04, 0x14, 0, payload, 0);
}

bool IcqAccount::SendDeleteOfflineMessages() {
    // The sequence is not listed in detailsRequests_, since nothing waits for an answer to this
    // request.
    return SendMetaRequest(0x003E, static_cast<uint16_t>(requests_.Next() & 0xFFFF),
                           PacketBuilder());
}

// Asks for the text of the status the contact has now. The answer arrives in OnAutoResponse, or
// not at all; nothing here waits for it.
void IcqAccount::requestStatusMessage(const WString& contact) {
    if (!isOnline()) {
        return;
    }
    Ref<Contact> found = GetContactStore().Find(contact, this, true);
    const AString uin = WideToUtf8(contact);
    if (found == nullptr || !UinFits(uin)) {
        return;
    }
    const uint8_t type = StatusMessageType(found->Status());
    // Type 0 means that this status has no message to ask for.
    if (type == 0) {
        return;
    }
    // Answers are matched by sender and type, so the cookie needs no registry entry.
    const uint8_t cookie[8] = {0, 0, 0, 0, type, 0, 0, 0};
    // 15 bits, so that the shift into the upper half of the request id leaves bit 31 clear; the
    // largest id is 0x7FFF0006.
    const uint16_t sequence = static_cast<uint16_t>(requests_.Next() & 0x7FFF);
    PacketBuilder payload;
    AppendMessageHead(payload, cookie, 2, uin);
    payload.AppendTlv(0x0005, Type2Rendezvous(cookie, Type2Body(type, sequence, {}, 3, 0x0001)));
    SendSnac(0x04, 0x06, (uint32_t{sequence} << 16) | 6, payload, 0);
}

void IcqAccount::Deliver(const MessageReference& reference) {
    // An empty reference means that there is no stored message to announce.
    if (reference) {
        NotifyMessage(*this, reference);
    }
}

// Work common to received messages and missed-message notices, done once the message itself has
// been handed on: the sender's presence and, where needed, the sender's name.
void IcqAccount::AfterIncoming(std::string_view uin, bool hasStatus, uint32_t word) {
    Ref<Contact> contact = GetContactStore().Find(Utf8ToWide(uin), this, true);
    if (contact == nullptr) {
        return;
    }
    // Without TLV 0x0006 `word` is just its initial 0, which must not be taken for a status.
    if (hasStatus) {
        UpdatePresence(*contact, StatusOfWord(word), 0xFFFF, false);
    }
    // A nameless sender is asked for its short details, once while a request is out,
    // ahead of the roster's nameless contacts.
    if (isOnline() && LacksName(*contact) && !IsDetailsRequestPending(ParseDecimal(uin))) {
        QueueShortDetails(ParseDecimal(uin), true);
    }
}

// Reads the envelope, the user info and the body in the order they lie in the packet, then hands
// on the message, acknowledges it and updates the sender. Status and Xtraz requests are answered
// on the way and return early, so they leave no message and no presence update.
void IcqAccount::OnMessage(PacketReader& reader, const SnacHeader& header) {
    uint8_t cookie[8];
    uint16_t channel = 0;
    AString uin;
    if (!ReadEnvelopeHead(reader, cookie, channel, uin)) {
        return;
    }
    const WString sender = Utf8ToWide(uin);
    ContactStore& store = GetContactStore();
    // Checked before the body is decoded, so with this setting on a stranger gets neither a stored
    // message nor an automatic answer.
    if (GetSettings().IsOn(Setting::onlylist) && store.Find(sender, this, true) == nullptr) {
        return;
    }
    bool hasStatus = false;
    uint32_t word = 0;
    if (!ReadUserInfo(reader, hasStatus, word)) {
        return;
    }
    WString text;
    uint32_t kind = kMessageIncoming;
    WString from = sender;
    Channel2Message relayed;
    bool acknowledge = false;
    if (channel == 1) {
        if (!DecodeChannel1(reader, text)) {
            return;
        }
    } else if (channel == 2) {
        if (!DecodeChannel2(reader, relayed)) {
            return;
        }
        if (relayed.type == kMessageTypeXtraz) {
            AnswerXtraz(uin, cookie, relayed.sequence, relayed.plugin);
            return;
        }
        const int32_t asked = StatusOfMessageType(relayed.type);
        // A negative result means that the type is no status request; 0 is a valid status value
        // and must pass.
        if (asked >= 0) {
            // The texts are kept by status value, as the XMPP side and the status-text form
            // use them.
            const WString answer = GetSettings().GetStatusText(static_cast<uint16_t>(asked));
            SendAutoResponse(uin, cookie, relayed.type, relayed.sequence, ToAnsi(answer), 3);
            return;
        }
        if (relayed.type != kTypePlain || relayed.text.empty()) {
            return;
        }
        text = Utf8ToWide(relayed.text);
        // Only noted here; the acknowledgement goes out after ReceiveMessage, so the sender is not
        // told of a message that has not been handed on yet.
        acknowledge = relayed.sequence != 0 && relayed.ackRequest == 1;
    } else if (channel == 4) {
        TlvHeader tlv;
        PacketReader value(nullptr, 0);
        uint32_t number = 0;
        uint8_t type = 0;
        uint8_t flags = 0;
        AString bytes;
        if (!reader.ReadTlv(tlv, value) || tlv.type != 0x0005 || !value.ReadU32Le(number) ||
            !value.ReadU8(type) || !value.ReadU8(flags) || !value.ReadString16(bytes, true)) {
            return;
        }
        // On this channel the message is shown as coming from the number in the body, while
        // AfterIncoming still works with the UIN of the envelope.
        from = AsciiToWide(std::to_string(number));
        if (type == 4) {
            // 0xFE separates the fields of a link message. It is replaced before decoding because
            // that byte never occurs in UTF-8; the cast is needed where char is signed and 0xFE
            // would compare as -2.
            for (char& c : bytes) {
                if (static_cast<uint8_t>(c) == 0xFE) {
                    c = '\t';
                }
            }
            kind = kMessageLink;
        } else if (type != 1) {
            kind = kMessageService;
        }
        text = Utf8ToWide(bytes);
    } else {
        return;
    }
    // Offline messages (request id bit 31 clear) bring their original time in TLV 0x0016,
    // seconds since 1970 (UTC).
    double time = 0;
    // Request id 0x00000005 is taken as offline, 0x80000005 as live. Only the TLV directly behind
    // the message is looked at; if it is another one or too short, time stays 0 and the message is
    // still delivered.
    if ((header.requestId & 0x80000000u) == 0) {
        uint16_t tlv = 0;
        uint16_t length = 0;
        uint32_t seconds = 0;
        if (reader.ReadU16(tlv) && tlv == 0x0016 && reader.ReadU16(length) && length >= 4 &&
            reader.ReadU32(seconds)) {
            time = UnixToOle(seconds);
        }
    }
    Deliver(ReceiveMessage(*this, from, text, kind, time));
    if (acknowledge) {
        SendAutoResponse(uin, cookie, kTypePlain, relayed.sequence, {}, 0);
    }
    AfterIncoming(uin, hasStatus, word);
}

void IcqAccount::OnMissedMessages(PacketReader& reader, const SnacHeader&) {
    uint16_t channel = 0;
    AString uin;
    bool hasStatus = false;
    uint32_t word = 0;
    uint16_t missed = 0;
    uint16_t reason = 0;
    if (!reader.ReadU16(channel) || !reader.ReadString8(uin) || uin.empty()) {
        return;
    }
    const WString sender = Utf8ToWide(uin);
    ContactStore& store = GetContactStore();
    if (GetSettings().IsOn(Setting::onlylist) && store.Find(sender, this, true) == nullptr) {
        return;
    }
    // The count of missed messages is read only to reach the reason. A reason above 4 has no
    // string, so the notice is dropped before a wrong id could be looked up.
    if (!ReadUserInfo(reader, hasStatus, word) || !reader.ReadU16(missed) ||
        !reader.ReadU16(reason) || reason > 4) {
        return;
    }
    Deliver(ReceiveMessage(*this, sender, GetString(kMissedReasonStringBase + reason),
                           kMessageService));
    AfterIncoming(uin, hasStatus, word);
}

// Takes the answer to requestStatusMessage or to an Xtraz request. The body has the layout of a
// type-2 message, but stands directly behind the reason instead of inside a rendezvous TLV.
void IcqAccount::OnAutoResponse(PacketReader& reader, const SnacHeader&) {
    uint8_t cookie[8];
    uint16_t channel = 0;
    AString uin;
    uint16_t reason = 0;
    if (!ReadEnvelopeHead(reader, cookie, channel, uin) || !reader.ReadU16(reason) || reason != 3) {
        return;
    }
    uint16_t length = 0;
    // Two blocks with a length in front are skipped whole; their contents, the sequence included,
    // are not needed, because the answer is matched by sender and type.
    for (int block = 0; block < 2; ++block) {
        if (!reader.ReadU16Le(length) || !reader.Skip(length)) {
            return;
        }
    }
    uint8_t type = 0;
    uint8_t skipped[5];
    AString text;
    if (!reader.ReadU8(type) || !reader.Read(skipped, sizeof skipped) ||
        !reader.ReadString16(text, true)) {
        return;
    }
    if (type == kMessageTypeXtraz) {
        // The reader now stands right behind the text, where the Xtraz block begins.
        StoreXtrazAnswer(reader);
        return;
    }
    const int32_t answered = StatusOfMessageType(type);
    Ref<Contact> contact = GetContactStore().Find(Utf8ToWide(uin), this, true);
    if (answered < 0 || contact == nullptr) {
        return;
    }
    // Stored under the status that was asked about, which need not be the contact's present one by
    // the time the answer arrives.
    contact->SetStatusText(static_cast<uint16_t>(answered), FromAnsi(text));
    contact->ClearFlags(kContactStatusTextsRequested);
    ContactEvents().Post(kContactChanged, contact);
}

void IcqAccount::OnServerAcknowledgement(PacketReader& reader, const SnacHeader&) {
    uint8_t cookie[8];
    uint16_t channel = 0;
    AString uin;
    if (!ReadEnvelopeHead(reader, cookie, channel, uin)) {
        return;
    }
    Ref<Contact> contact = GetContactStore().Find(Utf8ToWide(uin), this, true);
    const uint32_t reference = CookieWord(cookie);
    // Both halves must agree and be non-zero, as ReferenceCookie writes them for a real reference.
    // A cookie from requestStatusMessage has 0 in its first half and ends here.
    if (contact == nullptr || reference == 0 || reference != CookieWord(cookie + 4)) {
        return;
    }
    // Only looked up: a reference that names another contact's message is dropped.
    const MessageReference resolved = ResolveReference(reference);
    if (resolved && resolved.contact == contact) {
        MarkDelivered(*contact, resolved.record.get());
    }
}

void IcqAccount::OnTyping(PacketReader& reader, const SnacHeader&) {
    uint8_t cookie[8];
    uint16_t channel = 0;
    AString uin;
    uint16_t type = 0;
    if (!ReadEnvelopeHead(reader, cookie, channel, uin) || !reader.ReadU16(type)) {
        return;
    }
    Ref<Contact> contact = GetContactStore().Find(Utf8ToWide(uin), this, true);
    if (contact == nullptr) {
        return;
    }
    Settings& settings = GetSettings();
    // With economy on or typing notices off, each notice counts as not typing, so a flag set
    // before the setting changed is cleared by the next one.
    const bool typing =
        type == 2 && !settings.IsOn(Setting::economy) && settings.IsOn(Setting::typenotify);
    // A notice that changes nothing posts no event, so repeated ones cause no needless redraws.
    if (contact->HasFlag(kContactTyping) == typing) {
        return;
    }
    if (typing) {
        contact->SetFlags(kContactTyping);
    } else {
        contact->ClearFlags(kContactTyping);
    }
    ContactEvents().Post(kContactChanged, contact);
}

// Reached through OnMetaReply when the server marks the end of the stored messages. Deleting them
// earlier could lose messages not yet received. The account becomes online here, after the notes
// shown meanwhile are removed.
void IcqAccount::OnOfflineMessagesDone(PacketReader&, const SnacHeader&) {
    SendDeleteOfflineMessages();
    offlineNote_.Remove();
    note.Remove();
    setState(kStateOnline);
}

}  // namespace zavrik
