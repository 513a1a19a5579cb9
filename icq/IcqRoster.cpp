// The server-stored contact list: the roster reply, adding and deleting items on the
// server, and the authorization exchange in both directions.

#include <algorithm>
#include <vector>

#include "accounts/ContactStore.h"
#include "core/Events.h"
#include "core/Settings.h"
#include "core/Strings.h"
#include "icq/IcqAccount.h"
#include "icq/MessageCodec.h"

namespace zavrik {
namespace {

// Merges the server-stored roster into the local contact store and sends back the changes and
// authorization messages the user asks for. OnRosterReply may run several times for one roster; it
// stamps what it meets with the reply's request id, and the last piece of a full refresh removes
// whatever lacks that stamp. Item ids tie contacts to group members, and the default group
// recorded there is where AddToServerList files contacts. contactAction is the entry for outgoing
// work, while the three OnAuthorization and OnFutureAuthorization handlers turn incoming packets
// into messages for Deliver.
constexpr uint16_t kStringGranted = 27;
constexpr uint16_t kStringDenied = 28;
// Item types as they stand in the roster packets. OnRosterReply passes over items of other types.
constexpr uint16_t kItemContact = 0;
constexpr uint16_t kItemGroup = 1;
constexpr uint16_t kItemPrivacy = 4;
// The one-byte lengths of the request and future-grant packets.
constexpr size_t kMaxAuthorizationText = 255;

// Values of the action argument of contactAction. It arrives as a plain int, so renumbering an
// entry would send a caller's request to a different case.
enum ContactActionCode {
    kAskAuthorization = 0,
    kGrantAuthorization = 1,
    kDenyAuthorization = 2,
    kAddContact = 3,
    kDeleteContact = 4,
    kTypingState = 5,
};

// One item of a roster reply in parsed form. The defaults matter: a TLV that is absent leaves its
// field empty or false, which OnRosterReply reads as "not given".
struct RosterItem {
    AString name;
    uint16_t groupId = 0;
    uint16_t itemId = 0;
    uint16_t type = 0;
    bool awaiting = false;
    AString alias;
    // Item ids of the contacts in a group, taken from TLV 0x00C8.
    std::vector<uint16_t> members;
};

// False when the item is cut short; the fields read so far stay filled.
bool ReadRosterItem(PacketReader& reader, RosterItem& item) {
    uint16_t tlvLength = 0;
    PacketReader block(nullptr, 0);
    if (!reader.ReadString16(item.name) || !reader.ReadU16(item.groupId) ||
        !reader.ReadU16(item.itemId) || !reader.ReadU16(item.type) || !reader.ReadU16(tlvLength) ||
        !reader.ReadBlock(tlvLength, block)) {
        return false;
    }
    // The loop reads from the item's own block, so a bad TLV length cannot run on into the next
    // item.
    while (!block.AtEnd()) {
        TlvHeader tlv;
        PacketReader value(nullptr, 0);
        if (!block.ReadTlv(tlv, value)) {
            return false;
        }
        if (tlv.type == 0x0066) {
            // The presence of the TLV is the whole message; its content is not looked at.
            item.awaiting = true;
        } else if (tlv.type == 0x00C8) {
            item.members.clear();
            uint16_t id = 0;
            // Reads 16-bit ids until fewer than two bytes remain: a value of six bytes gives three
            // ids.
            while (value.ReadU16(id)) {
                item.members.push_back(id);
            }
        } else if (tlv.type == 0x0131) {
            // The bytes have no terminating zero, so the length from the TLV header sets the end.
            item.alias.assign(reinterpret_cast<const char*>(value.Data()), tlv.length);
        }
    }
    return true;
}

// Returns the first group of the account with this id, or nullptr; both cases are ordinary, and
// callers must test for it.
ContactGroup* FindGroupById(ContactStore& store, const Account* account, uint16_t id) {
    for (ContactGroup* group : store.Groups(account)) {
        if (group->GroupId() == id) {
            return group;
        }
    }
    return nullptr;
}

// Writes the same layout that ReadRosterItem parses, with the type fixed to contact. The name
// length takes 16 bits, and callers check the name with UinFits beforehand.
void AppendItem(PacketBuilder& payload, std::string_view name, uint16_t groupId, uint16_t itemId,
                const PacketBuilder& tlvs) {
    payload.AppendU16(static_cast<uint16_t>(name.size()));
    payload.Append(name);
    payload.AppendU16(groupId);
    payload.AppendU16(itemId);
    payload.AppendU16(kItemContact);
    payload.AppendU16(static_cast<uint16_t>(tlvs.Length()));
    payload.Append(tlvs);
}

}  // namespace

void IcqAccount::OnRosterReply(PacketReader& reader, const SnacHeader& snac) {
    uint8_t version = 0;
    uint16_t count = 0;
    if (!reader.ReadU8(version) || !reader.ReadU16(count)) {
        return;
    }
    // Adds the count announced in the header, before parsing, so items skipped below are counted
    // as well. The total runs across all pieces and is saved after the last one.
    rosterItemsReceived_.fetch_add(count);
    if (!isOnline()) {
        AwaitAnswer();  // a long roster comes in pieces: each one renews the wait
    }
    ContactStore& store = GetContactStore();
    // Serves as the stamp for this roster. The clean-up after the last piece compares against it,
    // so the pieces of one reply must share a request id.
    const uint32_t generation = snac.requestId;
    for (uint16_t i = 0; i < count; ++i) {
        RosterItem item;
        if (!ReadRosterItem(reader, item)) {
            break;
        }
        if (item.type == kItemContact && !item.name.empty()) {
            const WString uin = Utf8ToWide(item.name);
            const WString alias = Utf8ToWide(item.alias);
            ContactLookup found = store.Find(uin, this, true);
            if (found.TimedOut()) {
                continue;  // it may be there: adding it now could make a second one
            }
            Ref<Contact> contact = std::move(found);
            if (contact == nullptr) {
                Contact templ(uin);
                templ.SetProperty(u"name", alias);
                templ.SetStatus(1);
                // The display name is worked out on the template, so the contact already has it
                // when it enters the store.
                ContactStore::RefreshDisplayName(templ);
                contact = store.Add(templ, this, true);
                if (contact == nullptr) {
                    continue;
                }
                store.SetDirty();
            } else if (contact->DisplayName().empty() || (FullRefresh() && !alias.empty())) {
                contact->SetProperty(u"name", alias);
                ContactStore::RefreshDisplayName(*contact);
                store.SetDirty();
            }
            // The flag follows the server in both directions, so a contact whose item no longer
            // carries the mark stops waiting.
            if (item.awaiting) {
                contact->SetFlags(kContactAwaitingAuthorization);
            } else {
                contact->ClearFlags(kContactAwaitingAuthorization);
            }
            // Group items find their members through FindByItemId, which depends on the id stored
            // here.
            store.SetItemId(*contact, item.itemId);
            contact->SetGeneration(generation);
            NoteLackingDetails(*contact);
        } else if (item.type == kItemGroup && !item.name.empty()) {
            // The first named group serves as the default until one called "General" arrives. With
            // "Work" as 5, "General" as 9 and "Friends" as 12, the id goes from 0 to 5, then to 9,
            // and stays 9.
            if (defaultGroupId_.load() == 0 || item.name == "General") {
                defaultGroupId_.store(item.groupId);
            }
            ContactGroup* group = FindGroupById(store, this, item.groupId);
            if (group == nullptr) {
                ContactGroup templ(Utf8ToWide(item.name));
                templ.SetGroupId(item.groupId);
                group = store.AddGroup(templ, this);
                if (group == nullptr) {
                    continue;
                }
                store.SetDirty();
            }
            group->SetGroupId(item.groupId);
            group->SetGeneration(generation);
            // The member list is emptied and rebuilt from the item, so contacts the server has
            // moved out of the group do not linger in it.
            for (const ContactGroup::Member& member : group->Members()) {
                group->RemoveMember(member.first);
            }
            for (auto id = item.members.rbegin(); id != item.members.rend(); ++id) {
                group->SetMember(*id, store.FindByItemId(*id, this, true));
            }
        } else if (item.type == kItemPrivacy) {
            privacyItemId_.store(item.itemId);
        }
    }
    const bool last = (snac.flags & SnacHeader::kMoreReplies) == 0;
    // Removal must wait for the last piece: before that, contacts still to come would lack the
    // stamp and be deleted. The flag is reset at once so that later replies only merge.
    if (last && FullRefresh()) {
        SetFullRefresh(false);
        for (ContactGroup* group : store.Groups(this)) {
            if (group->Generation() != generation) {
                store.RemoveGroup(group);
            }
        }
        for (const Ref<Contact>& contact : store.Contacts(this)) {
            if (contact->Generation() != generation) {
                store.Remove(contact);
            }
        }
        store.SetDirty();
    }
    // Posted for each piece, so the visible list fills while a long roster is still arriving.
    UiEvents().Post(kUiContactListChanged);
    if (!last) {
        return;
    }
    uint32_t modified = 0;
    // The modification time follows the items. If it cannot be read, 0 is saved in its place.
    if (!reader.ReadU32(modified)) {
        modified = 0;
    }
    Settings& settings = GetSettings();
    // SendRosterCheck reads "date" and "count" back from the profile and sends them to the server.
    settings.SetProfileEntry(ProfileName(), u"date", AsciiToWide(std::to_string(modified)));
    // The check packet has 16 bits for the count, so only the low half is kept: 70000 is saved as
    // 4464.
    settings.SetProfileEntry(ProfileName(), u"count",
                             AsciiToWide(std::to_string(rosterItemsReceived_.load() & 0xFFFF)));
    settings.SetDirty();
    RosterKnown();
}

// Returns the contact's id, giving it the lowest free one if it has none. An id of 0 means "not
// assigned", which is why the search starts at 1.
uint16_t IcqAccount::AllocateItemId(Contact& contact) {
    if (contact.ItemId() != 0) {
        return contact.ItemId();
    }
    ContactStore& store = GetContactStore();
    // Ids are unique across every account's contacts, as the service's own lists are.
    std::vector<uint16_t> used;
    store.ForEachContact(nullptr, [&](Contact& other) { used.push_back(other.ItemId()); });
    // Sorting lets one pass find the first gap. With 0, 0, 1, 2, 4 in use, the zeros are passed
    // over, 1 and 2 move the candidate to 3, and 4 ends the search, giving 3. Repeated ids do no
    // harm, as they are already below the candidate.
    std::sort(used.begin(), used.end());
    uint16_t candidate = 1;
    for (uint16_t id : used) {
        if (id == candidate) {
            ++candidate;
        } else if (id > candidate) {
            break;
        }
    }
    store.SetItemId(contact, candidate);
    return candidate;
}

// The contact must already be in the local store and the default group must be known, otherwise
// nothing is sent. The result reflects only the closing packet; earlier sends are not checked.
bool IcqAccount::AddToServerList(WStringView uin) {
    ContactStore& store = GetContactStore();
    Ref<Contact> contact = store.Find(uin, this, true);
    ContactGroup* group = FindGroupById(store, this, defaultGroupId_.load());
    const AString name = WideToUtf8(uin);
    if (contact == nullptr || group == nullptr || !UinFits(name)) {
        return false;
    }
    // The id has to exist before the next step, because group members are keyed by it.
    const uint16_t itemId = AllocateItemId(*contact);
    group->SetMember(itemId, contact);
    PacketBuilder details;
    details.AppendU8(static_cast<uint8_t>(name.size()));
    details.Append(name);
    SendSnac(0x03, 0x04, 4, details, 0);
    // Opens a roster edit on the server; (0x13,0x12) below closes it. The item packets belong
    // between the two.
    SendEmptySnac(0x13, 0x11);
    PacketBuilder awaiting;
    // An empty TLV 0x0066 marks the item as awaiting authorization, the same mark ReadRosterItem
    // looks for.
    awaiting.AppendTlv(0x0066, 0, nullptr);
    PacketBuilder add;
    AppendItem(add, name, group->GroupId(), itemId, awaiting);
    // The request id holds a running number in the high half and the subtype in the low half:
    // number 5 gives 0x00050008.
    SendSnac(0x13, 0x08, (requests_.Next() << 16) | 8, add, 0);
    PacketBuilder update;
    AppendItem(update, name, group->GroupId(), 0, PacketBuilder());
    SendSnac(0x13, 0x09, (requests_.Next() << 16) | 9, update, 0);
    const bool sent = SendEmptySnac(0x13, 0x12);
    RequestShortDetails(name);
    return sent;
}

// Touches the server's list only; the local contact and its group membership stay. It takes the
// item id from the local contact, so call it before removing that contact from the store.
bool IcqAccount::DeleteFromServerList(WStringView uin) {
    ContactStore& store = GetContactStore();
    Ref<Contact> contact = store.Find(uin, this, true);
    const AString name = WideToUtf8(uin);
    if (contact == nullptr || !UinFits(name)) {
        return false;
    }
    const uint16_t itemId = contact->ItemId();
    // Remains 0 when no group lists the contact, and the packets then go out with that group id.
    uint16_t groupId = 0;
    for (ContactGroup* group : store.Groups(this)) {
        if (group->HasMember(itemId)) {
            groupId = group->GroupId();
            break;
        }
    }
    SendEmptySnac(0x13, 0x11);
    PacketBuilder remove;
    AppendItem(remove, name, groupId, itemId, PacketBuilder());
    SendSnac(0x13, 0x0A, requests_.Next(), remove, 0);
    PacketBuilder update;
    AppendItem(update, name, groupId, 0, PacketBuilder());
    SendSnac(0x13, 0x09, (requests_.Next() << 16) | 9, update, 0);
    const bool sent = SendEmptySnac(0x13, 0x12);
    RequestShortDetails(name);
    return sent;
}

bool IcqAccount::SendAuthorizationText(uint16_t subtype, std::string_view uin, WStringView text) {
    // A longer text is cut, never sent with a length that does not describe it.
    const AString bytes = CutToLength(text, kMaxAuthorizationText);
    PacketBuilder payload;
    payload.AppendU8(static_cast<uint8_t>(uin.size()));
    payload.Append(uin);
    // The matching reader, ReadAuthorizationText, skips one byte at this place.
    payload.AppendU8(0);
    payload.AppendU8(static_cast<uint8_t>(bytes.size()));
    payload.Append(bytes);
    payload.AppendU8(0);
    payload.AppendU8(0);
    return SendSnac(0x13, subtype, (requests_.Next() << 16) | subtype, payload, 0);
}

bool IcqAccount::SendAuthorizationReply(std::string_view uin, bool granted, WStringView text) {
    // This packet has a two-byte text length, so far more text fits than in the request and
    // future-grant packets.
    const AString bytes = CutToLength(text, 0xFFFF);
    PacketBuilder payload;
    payload.AppendU8(static_cast<uint8_t>(uin.size()));
    payload.Append(uin);
    payload.AppendU8(granted ? 1 : 0);
    payload.AppendU16(static_cast<uint16_t>(bytes.size()));
    payload.Append(bytes);
    return SendSnac(0x13, 0x1A, (requests_.Next() << 16) | 0x1A, payload, 0);
}

// Returns 0 when offline, when the UIN does not fit, or for an unknown action. For the three
// authorization actions 1 means only that the packets were attempted, while adding, deleting and
// typing report the result of sending.
int IcqAccount::contactAction(int action, const WString& contact, const WString& text) {
    if (!isOnline()) {
        return 0;
    }
    const AString uin = WideToUtf8(contact);
    if (!UinFits(uin)) {
        return 0;
    }
    switch (action) {
        case kAskAuthorization:
            // The result is ignored on purpose of flow: the request goes out even if the contact
            // could not be put on the server's list.
            AddToServerList(contact);
            // The contact is marked as waiting only after the request was sent, and the event then
            // lets listeners pick up the new flag.
            if (SendAuthorizationText(0x18, uin, text)) {
                if (Ref<Contact> found = GetContactStore().Find(contact, this, true)) {
                    found->SetFlags(kContactAwaitingAuthorization);
                    ContactEvents().Post(kContactChanged, found);
                }
            }
            return 1;
        case kGrantAuthorization:
            AddToServerList(contact);
            // A grant goes out in two forms, the future grant (0x14) and the reply to a request
            // (0x1A), both with the same text.
            SendAuthorizationText(0x14, uin, text);
            SendAuthorizationReply(uin, true, text);
            return 1;
        case kDenyAuthorization:
            SendAuthorizationReply(uin, false, text);
            return 1;
        case kAddContact:
            return AddToServerList(contact) ? 1 : 0;
        case kDeleteContact:
            return DeleteFromServerList(contact) ? 1 : 0;
        case kTypingState: {
            Settings& settings = GetSettings();
            // Non-empty text means the user is typing, empty text means they stopped. If the
            // setting is switched off meanwhile, this becomes false, so a contact who was told
            // "typing" still gets the stop.
            const bool typing = !text.empty() && !settings.IsOn(Setting::economy) &&
                                settings.IsOn(Setting::typenotify);
            Ref<Contact> found = GetContactStore().Find(contact, this, true);
            // kContactTypingSent remembers what the contact was last told, so only changes are
            // sent: several calls in a row with text produce one packet.
            if (found == nullptr || found->HasFlag(kContactTypingSent) == typing) {
                return 0;
            }
            if (typing) {
                found->SetFlags(kContactTypingSent);
            } else {
                found->ClearFlags(kContactTypingSent);
            }
            return SendTyping(uin, typing) ? 1 : 0;
        }
        default:
            return 0;
    }
}

namespace {

// (0x13,0x19) and (0x13,0x15): UIN, a skipped byte, the text with a one-byte length.
bool ReadAuthorizationText(PacketReader& reader, AString& uin, AString& text) {
    return reader.ReadString8(uin) && reader.Skip(1) && reader.ReadString8(text);
}

}  // namespace

void IcqAccount::OnAuthorizationRequest(PacketReader& reader, const SnacHeader&) {
    AString uin;
    AString text;
    if (!ReadAuthorizationText(reader, uin, text) || uin.empty()) {
        return;
    }
    // Delivered with its own message type, unlike the two handlers below, which produce service
    // notices.
    Deliver(ReceiveMessage(*this, Utf8ToWide(uin), Utf8ToWide(text), kMessageAuthRequest));
}

void IcqAccount::OnFutureAuthorization(PacketReader& reader, const SnacHeader&) {
    AString uin;
    AString text;
    if (!ReadAuthorizationText(reader, uin, text) || uin.empty()) {
        return;
    }
    // The packet carries no yes or no, so the notice always opens with the "granted" string,
    // followed by the sender's text.
    const WString notice = GetString(kStringGranted) + u": " + Utf8ToWide(text);
    Deliver(ReceiveMessage(*this, Utf8ToWide(uin), notice, kMessageService));
}

void IcqAccount::OnAuthorizationReply(PacketReader& reader, const SnacHeader&) {
    AString uin;
    uint8_t flag = 0;
    AString text;
    // Differs from the other two packets: the byte after the UIN is the answer instead of being
    // skipped, and the text has a two-byte length.
    if (!reader.ReadString8(uin) || !reader.ReadU8(flag) || !reader.ReadString16(text) ||
        uin.empty()) {
        return;
    }
    const WString notice =
        GetString(flag != 0 ? kStringGranted : kStringDenied) + u": " + Utf8ToWide(text);
    Deliver(ReceiveMessage(*this, Utf8ToWide(uin), notice, kMessageService));
}

}  // namespace zavrik
