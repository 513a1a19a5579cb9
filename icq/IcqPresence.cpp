// Presence both ways: the own status and x-status, and the service's notices about
// contacts coming online, changing and going offline.

#include "accounts/ContactStore.h"
#include "accounts/Status.h"
#include "core/Clock.h"
#include "core/Events.h"
#include "core/Settings.h"
#include "history/Notifier.h"
#include "icq/Capabilities.h"
#include "icq/ClientIdentity.h"
#include "icq/IcqAccount.h"
#include "icq/MessageCodec.h"

namespace zavrik {
namespace {

// Another client's relay mark that also means "can take type-2 messages".
constexpr CapabilityId kCapRelayAlternative = {0x01, 0x38, 0xCA, 0x7B, 0x76, 0x9A, 0x49, 0x15,
                                               0x88, 0xF2, 0x13, 0xFC, 0x00, 0x97, 0x9E, 0xA8};
// Passed as the x-status argument of UpdatePresence, this value means the stored x-status stays as
// it is. A 0 is different: it is written to the contact like an index.
constexpr uint16_t kLeaveXStatus = 0xFFFF;

}  // namespace

void IcqAccount::setStatus(int value) {
    // The base class stores the value first because SendPrivacyItem and SendStatus both read it
    // back through getStatus(). While offline nothing is sent.
    Account::setStatus(value);
    if (isOnline()) {
        SendPrivacyItem();
        SendStatus(false);
    }
}

void IcqAccount::setXStatus(int index) {
    // Stored before the packet is built, since SendCapabilities picks the x-status capability from
    // getXStatus().
    Account::setXStatus(index);
    if (isOnline()) {
        SendCapabilities();
    }
}

Ref<Contact> IcqAccount::NoticeContact(std::string_view uin) {
    if (uin.empty()) {
        return nullptr;
    }
    // Notices about people who are not in the list are ignored whatever "onlylist" says.
    return GetContactStore().Find(Utf8ToWide(uin), this, true);
}

// Everything is first read into locals and the contact is written only after the loop, so a notice
// cut short halfway leaves the contact with its earlier state.
void IcqAccount::OnContactOnline(PacketReader& reader, const SnacHeader&) {
    AString uin;
    uint16_t warning = 0;
    uint16_t count = 0;
    if (!reader.ReadString8(uin)) {
        return;
    }
    Ref<Contact> contact = NoticeContact(uin);
    if (contact == nullptr || !reader.ReadU16(warning) || !reader.ReadU16(count)) {
        return;
    }
    // Stays 0 when the notice has no 0x0006 TLV, and StatusOfWord then works from that 0.
    uint32_t word = 0;
    int xStatus = 0;
    bool relay = false;
    bool utf8 = false;
    uint32_t client = 0;
    WString clientExtra;
    for (uint16_t i = 0; i < count; ++i) {
        TlvHeader tlv;
        PacketReader value(nullptr, 0);
        if (!reader.ReadTlv(tlv, value)) {
            return;  // a malformed notice changes nothing
        }
        if (tlv.type == 0x0006) {
            if (!value.ReadU32(word)) {
                return;
            }
        } else if (tlv.type == 0x000D) {
            xStatus = FindXStatusCapability(tlv.length, value);
            client = IdentifyClient(tlv.length, value, clientExtra);
            relay = relay || FindCapability(tlv.length, value, kCapServerRelay) != 0 ||
                    FindCapability(tlv.length, value, kCapRelayAlternative) != 0;
            utf8 = utf8 || FindCapability(tlv.length, value, kCapUtf8) != 0;
        } else if (tlv.type == 0x0019) {
            relay = FindShortCapability(tlv.length, value, kCapServerRelay) != 0;
            utf8 = utf8 || FindShortCapability(tlv.length, value, kCapUtf8) != 0;
        }
    }
    contact->SetClientText(clientExtra);
    contact->SetClientNumber(client);
    // Clearing before setting makes the flags describe this notice alone: a capability the contact
    // no longer announces disappears. The awaiting flag is cleared too and not set again here.
    contact->ClearFlags(kContactRelayCapable | kContactUtf8Capable | kContactAwaitingAuthorization);
    contact->SetFlags((relay ? kContactRelayCapable : 0) | (utf8 ? kContactUtf8Capable : 0));
    UpdatePresence(*contact, StatusOfWord(word), static_cast<uint16_t>(xStatus), true);
    NoteLackingDetails(*contact);
}

void IcqAccount::OnContactOffline(PacketReader& reader, const SnacHeader&) {
    AString uin;
    if (!reader.ReadString8(uin)) {
        return;
    }
    if (Ref<Contact> contact = NoticeContact(uin)) {
        UpdatePresence(*contact, kStatusOffline, 0, true);
        NoteLackingDetails(*contact);
    }
}

void IcqAccount::UpdatePresence(Contact& contact, int32_t newStatus, uint16_t xStatus,
                                bool announce) {
    // Read before SetStatus overwrites it, because the check for the online sound needs the change
    // from offline to some other status.
    const int32_t old = contact.Status();
    contact.SetStatus(newStatus);
    if (newStatus == kStatusOffline) {
        contact.ClearFlags(kContactTyping | kContactAwaitingAuthorization);
    }
    if (xStatus != kLeaveXStatus) {
        contact.SetXStatus(xStatus);
    }
    // The event is raised only when the contact really comes from offline, has its notification
    // on, and at least a minute has passed since StateChangeTime(). Notices arriving within that
    // first minute update contacts quietly.
    if (isOnline() && old == kStatusOffline && newStatus != kStatusOffline &&
        contact.NotifyOnline() && ElapsedMinutes(StateChangeTime(), NowOle()) >= 1) {
        GetNotifier().RaiseEvent(kEventContactOnline);
    }
    if (announce) {
        ContactEvents().Post(kContactChanged, Ref<Contact>(&contact));
    }
}

}  // namespace zavrik
