#pragma once
// The user's actions, as every front end offers them: connect and disconnect, own status
// and x-status, send, contact actions, details, search and x-status texts. Front ends name
// profiles and contacts by their names and never reach into the engines themselves; each
// action says in its result why it could not be carried out, and the front end words it.
// Threads: the user-interface thread. Details and search answers reach the receiver on the
// connection thread that delivers them.

#include <cstdint>
#include <utility>
#include <vector>

#include "accounts/Account.h"
#include "app/UiBridge.h"
#include "core/RefCounted.h"
#include "core/Text.h"
#include "history/MessageRecord.h"

namespace zavrik {

class DetailsReceiver;

enum class ActionResult : uint8_t {
    Done,
    NoProfileGiven,   // the profile name is empty
    NoSuchProfile,    // neither an Account nor a profile of the settings has the name
    NoSuchContact,    // the profile's list has no such contact
    NotOnline,        // the profile is not online
    NotOffered,       // the engine cannot do it now (not online, or not its feature)
    NoXStatus,        // the contact shows no x-status
    NothingStored,    // nothing was sent (an empty text)
    NoActiveProfile,  // "connect all" found no profile enabled
    NotListed,        // the contact is not a row of the contact list now
};

class Actions {
public:
    // Checks a profile name; a profile of the settings whose Account has not been made
    // yet gets one now.
    ActionResult CheckProfile(WStringView profile);

    // Every profile: the main menu's "connect", "disconnect", status and x-status.
    // ConnectAll says NoActiveProfile (and does nothing) when no profile is enabled.
    ActionResult ConnectAll();
    void DisconnectAll();
    void SetStatus(int status);
    void SetXStatus(int index);
    // One profile. Connect also enables it, and the enabled state is kept in the
    // profile's section, as the profiles menu keeps it.
    ActionResult Connect(WStringView profile);
    ActionResult Disconnect(WStringView profile);

    // The chat's send: the contact is added to the profile's list when missing.
    ActionResult Send(WStringView profile, WStringView contact, WStringView text);
    // A contact menu action by its code, with the text some actions take.
    ActionResult ContactAction(WStringView profile, WStringView contact, int code,
                               WStringView text);
    // Asks for a contact's details; the answers go to `receiver`, which must stay
    // registered (or be forgotten) as the details registry says. NotOffered when the
    // profile cannot ask now.
    ActionResult RequestDetails(WStringView profile, WStringView contact,
                                DetailsReceiver& receiver);
    // Searches the profile's directory; the answers go to `receiver` (an engine may answer
    // at once, before this returns).
    ActionResult Search(WStringView profile, const SearchFields& fields, DetailsReceiver& receiver);
    // Asks for the texts of the contact's x-status; the answer comes as a change of the
    // contact that clears kContactStatusTextsRequested.
    ActionResult RequestXStatusTexts(WStringView profile, WStringView contact);

    // Makes a listed contact the list's selection and the current chat contact.
    ActionResult SelectContact(WStringView profile, WStringView contact);
    // Makes a known contact (listed or not) the current chat contact, which a chat window
    // opened next shows.
    ActionResult OpenChat(WStringView profile, WStringView contact);
    // The contact's records in memory (loaded from its file or new since), oldest first.
    ActionResult HistoryRecords(WStringView profile, WStringView contact,
                                std::vector<Ref<MessageRecord>>& records);
    // The contact list's rows, in row order (rebuilt first when something changed).
    std::vector<ContactKey> ListedRows();

    // What the contact list shows now, every profile's contacts in the store's order.
    std::vector<std::pair<ContactKey, ContactSnapshot>> ContactList();
    // The client program a contact was seen with, as the details page shows it; empty when
    // unknown. Any thread.
    static WString ClientText(WStringView profile, WStringView contact);

private:
    Account* ProfileAccount(WStringView profile, ActionResult& result);
    // The profile's contact of that identifier; null with the reason in result.
    Ref<Contact> KnownContact(WStringView profile, WStringView identifier, ActionResult& result);
};

}  // namespace zavrik
