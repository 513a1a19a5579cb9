/*
 * Carries out user actions given by profile and contact name, turning the names into an Account
 * and a Contact and calling those. Actions on one profile that report a result go through
 * ProfileAccount, directly or by way of KnownContact, and hand back its reason when a name leads
 * nowhere. Actions for every profile call the composite Account instead. Nothing is kept here
 * between calls: the account list, contact store, settings and list model hold the state.
 */
#include "app/Actions.h"

#include <algorithm>

#include "accounts/Account.h"
#include "accounts/AccountList.h"
#include "accounts/Contact.h"
#include "accounts/ContactListModel.h"
#include "accounts/ContactStore.h"
#include "accounts/Profiles.h"
#include "core/CommandItem.h"
#include "core/Commands.h"
#include "core/Settings.h"
#include "history/HistoryStore.h"
#include "history/MessagePipeline.h"
#include "icq/ClientIdentity.h"
#include "icq/PendingRequests.h"

namespace zavrik {
namespace {

// The composite that acts for every profile.
Account& AllProfiles() {
    return GetAccountList().GetOrCreate(WString());
}

}  // namespace

// Sets result on every path, so callers may pass it uninitialised. An existing Account wins; a
// name found only in the settings gets its Account made here, so even CheckProfile can add to the
// account list.
Account* Actions::ProfileAccount(WStringView profile, ActionResult& result) {
    result = ActionResult::Done;
    // The empty name is the composite's key in AllProfiles; without this test a one-profile action
    // could reach every profile.
    if (profile.empty()) {
        result = ActionResult::NoProfileGiven;
        return nullptr;
    }
    if (Account* account = GetAccountList().Get(profile)) {
        return account;
    }
    if (GetSettings().HasProfile(WString(profile))) {
        return &GetAccountList().GetOrCreate(profile);
    }
    result = ActionResult::NoSuchProfile;
    return nullptr;
}

Ref<Contact> Actions::KnownContact(WStringView profile, WStringView identifier,
                                   ActionResult& result) {
    Account* account = ProfileAccount(profile, result);
    if (!account) {
        return nullptr;
    }
    Ref<Contact> contact = GetContactStore().Find(identifier, account, true);
    if (!contact) {
        result = ActionResult::NoSuchContact;
    }
    return contact;
}

ActionResult Actions::CheckProfile(WStringView profile) {
    ActionResult result;
    ProfileAccount(profile, result);
    return result;
}

ActionResult Actions::ConnectAll() {
    const std::vector<WString> profiles = Profiles::All();
    // none_of is true for an empty list too, so having no profiles at all also gives
    // NoActiveProfile.
    if (std::none_of(profiles.begin(), profiles.end(),
                     [](const WString& profile) { return Profiles::IsActive(profile); })) {
        return ActionResult::NoActiveProfile;
    }
    CommandItem item(kCmdConnect, true);
    AllProfiles().onCommand(item);
    return ActionResult::Done;
}

void Actions::DisconnectAll() {
    AllProfiles().disconnect(true);
}

void Actions::SetStatus(int status) {
    AllProfiles().setStatus(status);
}

void Actions::SetXStatus(int index) {
    AllProfiles().setXStatus(index);
}

ActionResult Actions::Connect(WStringView profile) {
    ActionResult result;
    if (Account* account = ProfileAccount(profile, result)) {
        // Kept in settings.txt, so that a later plain "connect" (or autoconnect) finds
        // the profile enabled.
        Settings& settings = GetSettings();
        // An Account without a section in the settings is still activated below, but nothing is
        // written for it; a profile already active keeps its entry as it is.
        if (settings.HasProfile(profile) && !Profiles::IsActive(profile, settings)) {
            settings.SetProfileEntry(profile, kProfileActive, u"1");
        }
        account->setActive(true, true);
    }
    return result;
}

ActionResult Actions::Disconnect(WStringView profile) {
    ActionResult result;
    if (Account* account = ProfileAccount(profile, result)) {
        account->disconnect(true);
    }
    return result;
}

ActionResult Actions::Send(WStringView profile, WStringView contact, WStringView text) {
    ActionResult result;
    Account* account = ProfileAccount(profile, result);
    if (account && !SendToContact(*account, contact, text)) {
        result = ActionResult::NothingStored;
    }
    return result;
}

// Done means the action was handed to the Account; the contact is not looked up here, so an
// unknown one does not give NoSuchContact.
ActionResult Actions::ContactAction(WStringView profile, WStringView contact, int code,
                                    WStringView text) {
    ActionResult result;
    if (Account* account = ProfileAccount(profile, result)) {
        account->contactAction(code, WString(contact), WString(text));
    }
    return result;
}

// A contact missing from the store is no error: only the flag is skipped, and the request is still
// made with the given identifier.
ActionResult Actions::RequestDetails(WStringView profile, WStringView contact,
                                     DetailsReceiver& receiver) {
    ActionResult result;
    Account* account = ProfileAccount(profile, result);
    if (!account) {
        return result;
    }
    // As the details page does: the contact shows that its details are on the way.
    if (Ref<Contact> known = GetContactStore().Find(contact, account, true)) {
        known->SetFlags(kContactDetailsRequested);
    }
    // Must exist before the request and last until it returns, since an answer may come during the
    // call.
    ScopedDetailsReceiver current(&receiver);
    return account->requestDetails(WString(contact)) ? ActionResult::Done
                                                     : ActionResult::NotOffered;
}

ActionResult Actions::Search(WStringView profile, const SearchFields& fields,
                             DetailsReceiver& receiver) {
    ActionResult result;
    Account* account = ProfileAccount(profile, result);
    if (!account) {
        return result;
    }
    ScopedDetailsReceiver current(&receiver);
    return account->search(fields) ? ActionResult::Done : ActionResult::NotOffered;
}

// The first check that fails names the reason: an offline profile gives NotOnline even when the
// contact's x-status is 0.
ActionResult Actions::RequestXStatusTexts(WStringView profile, WStringView identifier) {
    ActionResult result;
    Account* account = ProfileAccount(profile, result);
    if (!account) {
        return result;
    }
    Ref<Contact> contact = GetContactStore().Find(identifier, account, true);
    if (contact == nullptr) {
        return ActionResult::NoSuchContact;
    }
    if (!account->isOnline()) {
        return ActionResult::NotOnline;
    }
    if (contact->XStatus() == 0) {
        return ActionResult::NoXStatus;
    }
    // Set before asking: the answer clears this flag and may come on another thread, so setting it
    // afterwards could leave it on after the texts have arrived.
    contact->SetFlags(kContactStatusTextsRequested);
    account->requestXStatusDetails(WString(identifier));
    return ActionResult::Done;
}

ActionResult Actions::SelectContact(WStringView profile, WStringView identifier) {
    ActionResult result = ActionResult::Done;
    const Ref<Contact> contact = KnownContact(profile, identifier, result);
    if (!contact) {
        return result;
    }
    ContactListModel& model = GetContactListModel();
    // The events of this turn may not have reached the rows yet.
    model.RebuildIfDirty();
    // A contact can be known to the store and still have no row, which gives NotListed; OpenChat
    // has no such condition.
    return model.Select(contact) ? ActionResult::Done : ActionResult::NotListed;
}

ActionResult Actions::OpenChat(WStringView profile, WStringView identifier) {
    ActionResult result = ActionResult::Done;
    const Ref<Contact> contact = KnownContact(profile, identifier, result);
    if (!contact) {
        return result;
    }
    GetContactStore().SetCurrent(contact);
    return ActionResult::Done;
}

ActionResult Actions::HistoryRecords(WStringView profile, WStringView identifier,
                                     std::vector<Ref<MessageRecord>>& records) {
    // Cleared first, so a failure does not leave an earlier contact's records with the caller.
    // Done with an empty vector means that nothing is in memory, not that no history file exists.
    records.clear();
    ActionResult result = ActionResult::Done;
    const Ref<Contact> contact = KnownContact(profile, identifier, result);
    if (!contact) {
        return result;
    }
    // Only what is in memory: asking must not make a store or read a file.
    if (HistoryStore* store = FindHistory(*contact)) {
        records = store->Messages();
    }
    return ActionResult::Done;
}

std::vector<ContactKey> Actions::ListedRows() {
    ContactListModel& model = GetContactListModel();
    model.RebuildIfDirty();
    std::vector<ContactKey> rows;
    for (const Ref<Contact>& contact : model.Rows()) {
        rows.push_back(KeyOf(*contact));
    }
    return rows;
}

// Reads the store and not the model, so contacts without a row are included and no rebuild is
// needed first.
std::vector<std::pair<ContactKey, ContactSnapshot>> Actions::ContactList() {
    std::vector<std::pair<ContactKey, ContactSnapshot>> list;
    for (const Ref<Contact>& contact : GetContactStore().Contacts()) {
        list.emplace_back(KeyOf(*contact), SnapshotOf(*contact));
    }
    return list;
}

// Uses Get and not ProfileAccount, so asking makes no Account: a profile that so far exists only
// in the settings gives an empty text, as does an unknown contact.
WString Actions::ClientText(WStringView profile, WStringView identifier) {
    const Account* account = GetAccountList().Get(profile);
    if (account == nullptr) {
        return {};
    }
    const Ref<Contact> contact = GetContactStore().Find(identifier, account, true);
    return contact ? ClientDisplayText(*contact) : WString();
}

}  // namespace zavrik
