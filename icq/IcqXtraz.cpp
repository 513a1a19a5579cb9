// Xtraz on the account: asking a contact for its x-status texts, answering such questions
// about the user's own x-status, and storing the answers.

#include "accounts/ContactStore.h"
#include "accounts/Status.h"
#include "core/Events.h"
#include "core/Settings.h"
#include "icq/IcqAccount.h"
#include "icq/MessageCodec.h"
#include "icq/Xtraz.h"

namespace zavrik {
namespace {

// The description part of an `[xstatus]` entry: after its first TAB, or all of it.
WString DescriptionOf(WStringView entry) {
    const size_t tab = entry.find(u'\t');
    return WString(tab == WStringView::npos ? entry : entry.substr(tab + 1));
}

}  // namespace

// Asks silently or not at all: nothing is sent while offline, for a contact the store does not
// find, or for one whose x-status is 0. StoreXtrazAnswer handles what comes back.
void IcqAccount::requestXStatusDetails(const WString& contact) {
    if (!isOnline()) {
        return;
    }
    Ref<Contact> found = GetContactStore().Find(contact, this, true);
    const AString uin = WideToUtf8(contact);
    // UinFits must hold before AppendMessageHead, which writes the UIN's length into a single
    // byte.
    if (found == nullptr || found->XStatus() == 0 || !UinFits(uin)) {
        return;
    }
    // The answer names its sender, so the cookie carries no address: only the x-status asked
    // about.
    const uint16_t xStatus = found->XStatus();
    // The x-status goes in low byte first: 0x0102 puts 02 at index 4 and 01 at index 5.
    const uint8_t cookie[8] = {
        0, 0, 0, 0, static_cast<uint8_t>(xStatus), static_cast<uint8_t>(xStatus >> 8), 0, 0};
    // Keeping 15 bits leaves the top bit of the SNAC request id clear once the sequence is shifted
    // up: 0x1234 gives the id 0x12340006.
    const uint16_t sequence = static_cast<uint16_t>(requests_.Next() & 0x7FFF);
    PacketBuilder body = Type2Body(kMessageTypeXtraz, sequence, {}, 0, 0x0001);
    // The block has to be in the body before Type2Rendezvous wraps it, because the TLV length is
    // taken from the body as it stands then.
    AppendXtrazBlock(body, XtrazQuestion(Uin()));
    PacketBuilder payload;
    AppendMessageHead(payload, cookie, 2, uin);
    payload.AppendTlv(0x0005, Type2Rendezvous(cookie, body));
    // An overflow in the inner body also reaches this flag through the nested TLVs, so one check
    // covers the whole packet.
    if (!payload.Overflowed()) {
        SendSnac(0x04, 0x06, (uint32_t{sequence} << 16) | 6, payload, 0);
    }
}

void IcqAccount::AnswerXtraz(std::string_view uin, const uint8_t cookie[8], uint16_t sequence,
                             PacketReader& plugin) {
    XtrazHeader header;
    const Settings& settings = GetSettings();
    if (!ReadXtrazHeader(plugin, header) || !header.IsNotification() ||
        !settings.IsOn(Setting::showx) || settings.IsOn(Setting::economy)) {
        return;
    }
    AString question;
    if (!ReadXtrazData(plugin, question)) {
        return;
    }
    const int index = getXStatus();
    // The x-status counts from 1 but the stored texts from 0, so x-status 1 reads entry 0.
    // Anything below 1 is answered with an empty description.
    const WString description =
        index >= 1 ? DescriptionOf(settings.GetXStatusText(static_cast<uint16_t>(index - 1)))
                   : WString();
    PacketBuilder payload;
    AppendMessageHead(payload, cookie, 2, uin);
    payload.AppendU16(3);  // reason
    // Unlike the question, the answer carries its type-2 body directly after the reason word,
    // without a rendezvous around it.
    payload.Append(Type2Body(kMessageTypeXtraz, sequence, {}, 0, 0));
    AppendXtrazBlock(payload, header,
                     XtrazAnswer(Uin(), index, ToAnsi(XStatusTitleOf(index)), ToAnsi(description)));
    if (!payload.Overflowed()) {
        // The body repeats the full 16-bit sequence, while the request id takes 15 bits of it:
        // 0x9234 gives the id 0x1234000B.
        SendSnac(0x04, 0x0B, ((uint32_t{sequence} & 0x7FFF) << 16) | 0x0B, payload, 0);
    }
}

void IcqAccount::StoreXtrazAnswer(PacketReader& plugin) {
    XtrazHeader header;
    AString data;
    AString uin;
    WString texts;
    // The order matters: each read goes on where the one before it stopped, and the data can be
    // parsed only after both have succeeded.
    if (!ReadXtrazHeader(plugin, header) || !header.IsNotification() ||
        !ReadXtrazData(plugin, data) || !ParseXtrazAnswer(data, uin, texts)) {
        return;
    }
    Ref<Contact> contact = GetContactStore().Find(Utf8ToWide(uin), this, true);
    if (contact == nullptr) {
        return;
    }
    // Cleared before the x-status is looked at, so an answer also ends the request for a contact
    // that has dropped its x-status meanwhile.
    contact->ClearFlags(kContactStatusTextsRequested);
    // The texts are filed under the x-status the contact has now, and the change is posted only
    // when something was stored.
    if (const uint16_t xStatus = contact->XStatus(); xStatus != 0) {
        contact->SetXStatusText(xStatus, texts);
        ContactEvents().Post(kContactChanged, contact);
    }
}

}  // namespace zavrik
