/*
 * Refreshes and carries out the account menu commands. One call does both: it sets the item's
 * state, such as enabled, checked, text or picture, and then acts if the item is marked for
 * execution. HandleAccountCommand passes the global list and settings to HandleAccountCommandOn,
 * which tries the profiles menu first and leaves the rest to an Account's onCommand. That leads
 * back to HandleAccountMenuCommand, which picks a handler by command id. A true result means the
 * id was claimed, even if the item ended up disabled.
 */
#include "accounts/AccountCommands.h"

#include <algorithm>
#include <span>
#include <utility>

#include "accounts/Account.h"
#include "accounts/AccountList.h"
#include "accounts/Profiles.h"
#include "accounts/Status.h"
#include "core/Commands.h"
#include "core/Events.h"
#include "core/Settings.h"
#include "core/Strings.h"

namespace zavrik {

namespace {

constexpr uint16_t kStringConnect = 24;
constexpr uint16_t kStringDisconnect = 25;
// The x-status commands reach up to 1523 + 100; those above the Account's count are
// shown disabled.
constexpr uint16_t kMaxXStatusCommands = 100;

struct CommandValue {
    uint16_t command;
    int value;
};

// The values go unchanged into the `ping` setting. With 0, Account::checkKeepAlive picks the
// interval itself: 4 minutes, or 8 when `economy` is on.
constexpr CommandValue kPingCommands[] = {
    {kCmdPing1, 1}, {kCmdPing2, 2}, {kCmdPing4, 4}, {kCmdPing8, 8}, {kCmdPingDefault, 0},
};

const CommandValue* Lookup(std::span<const CommandValue> table, uint16_t command) {
    const auto found = std::find_if(table.begin(), table.end(), [command](const CommandValue& row) {
        return row.command == command;
    });
    return found == table.end() ? nullptr : &*found;
}

// The function-local static is built on first use, so the hooks exist, all empty, even before
// SetAccountCommandHooks has run.
AccountCommandHooks& Hooks() {
    static AccountCommandHooks hooks;
    return hooks;
}

// Keeps the connect item usable while a connection is still wanted although no profile is active;
// otherwise it could not be used to disconnect.
bool SomeoneWantsConnection(const Account& account) {
    if (account.isConnectWanted() != 0) {
        return true;
    }
    for (const Account* other : GetAccountList().Accounts()) {
        if (other->isConnectWanted() != 0) {
            return true;
        }
    }
    return false;
}

bool SomeProfileActive() {
    for (const WString& profile : Profiles::All()) {
        if (Profiles::IsActive(profile)) {
            return true;
        }
    }
    return false;
}

void StatusCommand(Account& account, CommandItem& item, int status) {
    item.SetEnabled(true);
    // Read before the command runs, so on the executing pass the check mark and pictures still
    // show the previous status.
    const bool current = account.getStatus() == status;
    item.SetChecked(current);
    if (const auto& picture = Hooks().statusPicture) {
        item.SetPicture(picture(status));
        if (current && item.GetParent() != nullptr) {
            item.GetParent()->SetPicture(picture(status));
        }
    }
    if (item.IsExecute()) {
        account.setStatus(status);
    }
}

// The context must be passed as an Account pointer, as NoXStatusCommand does: the cast from void*
// neither checks nor adjusts the address.
WString TitleOf(int index, void* context) {
    return static_cast<Account*>(context)->xStatusTitle(index);
}

void NoXStatusCommand(Account& account, CommandItem& item) {
    static XStatusMenu menu;  // remembers the submenu's first size: user-interface thread
    item.SetEnabled(true);
    menu.Update(item, account.getXStatus(), account.xStatusCount(), &TitleOf, &account);
    if (item.IsExecute()) {
        account.setXStatus(kXStatusNone);
        // Account::setXStatus just stores the setting, whereas Account::setStatus posts this event
        // itself, so it has to be posted here.
        UiEvents().Post(kUiStatusChanged);
    }
}

void XStatusCommand(Account& account, CommandItem& item, int index) {
    const int current = account.getXStatus();
    // Indexes start at 1. With a count of 30, item 30 is enabled and item 31 is not, and the check
    // before execution then ignores item 31.
    item.SetEnabled(index >= 1 && index <= account.xStatusCount());
    item.SetChecked(index == current);
    if (const auto& picture = Hooks().xStatusPicture) {
        item.SetPicture(picture(index));
        CommandItem* parent = item.GetParent();
        // The parent gets the current picture just when it has none yet, so the sibling items do
        // not set it again one after another.
        if (parent != nullptr && parent->GetPicture() == nullptr && current != kXStatusNone) {
            parent->SetPicture(picture(current));
        }
    }
    if (item.IsExecute() && item.IsEnabled()) {
        account.setXStatus(index);
        UiEvents().Post(kUiStatusChanged);
    }
}

void ConnectCommand(Account& account, CommandItem& item) {
    item.SetEnabled(SomeProfileActive() || SomeoneWantsConnection(account));
    // The result 1 turns this item into Disconnect. Both 0 and 2 leave it as Connect, and 2 also
    // adds a separate Disconnect item, since some Accounts are connected and others are not.
    const int wanted = account.isConnectWanted();
    if (wanted == 1) {
        item.SetTextFromResource(kStringDisconnect);
        if (item.IsExecute() && item.IsEnabled()) {
            account.disconnect(true);
        }
        return;
    }
    item.SetTextFromResource(kStringConnect);
    // The search prevents a second copy when the menu is refreshed again. With Connect at position
    // 3, the new item goes to position 4.
    if (wanted == 2 && item.FindPosition(kCmdDisconnectAll) < 0) {
        const int position = item.FindPosition(kCmdConnect);
        if (position >= 0) {
            item.Insert(position + 1, kCmdDisconnectAll, GetStringView(kStringDisconnect));
        }
    }
    if (item.IsExecute() && item.IsEnabled()) {
        account.connect();
    }
}

void DisconnectAllCommand(Account& account, CommandItem& item) {
    // Takes out the item ConnectCommand inserted once the mixed state is over. Returning here also
    // means a late execution disconnects nothing.
    if (account.isConnectWanted() != 2) {
        const int position = item.FindPosition(kCmdDisconnectAll);
        if (position >= 0) {
            item.Delete(position);
        }
        item.SetEnabled(false);
        return;
    }
    item.SetEnabled(true);
    item.SetTextFromResource(kStringDisconnect);
    if (item.IsExecute()) {
        account.disconnect(true);
    }
}

// No Account is needed because the interval is a shared setting; Account::checkKeepAlive reads it
// on its next call and restarts its timing if the interval changed.
void PingCommand(CommandItem& item, int minutes) {
    Settings& settings = GetSettings();
    item.SetEnabled(true);
    item.SetChecked(settings.Get(Setting::ping) == minutes);
    if (item.IsExecute()) {
        settings.Set(Setting::ping, minutes);
        settings.SetDirty();
        // The check above compared with the old value, so it is set again after the store.
        item.SetChecked(true);
    }
}

bool ProfilesMenuCommand(CommandItem& item, AccountList& accounts, Settings& settings) {
    const uint16_t id = item.GetId();
    const std::vector<WString> profiles = Profiles::All(settings);
    // Turns an id into a profile by its distance from the first id of a range. With three
    // profiles, index 2 gives the last one and index 3 gives null, so the id falls through to the
    // next test. The pointer refers to the local list and is valid until this function returns.
    const auto profileOf = [&](uint16_t first) -> const WString* {
        const int index = ProfileIndexOf(id, first);
        return index >= 0 && static_cast<size_t>(index) < profiles.size()
                   ? &profiles[static_cast<size_t>(index)]
                   : nullptr;
    };
    if (const WString* profile = profileOf(kCmdProfileConnectFirst)) {
        Account& account = accounts.GetOrCreate(*profile);
        const bool wanted = account.isConnectWanted() != 0;
        item.SetEnabled(true);
        item.SetTextFromResource(wanted ? kStringDisconnect : kStringConnect);
        if (item.IsExecute()) {
            // Follows the wish for a connection, not the stored active flag, and writes no profile
            // entry here, unlike the next command.
            account.setActive(!wanted, true);
        }
        return true;
    }
    if (const WString* profile = profileOf(kCmdProfileActiveFirst)) {
        const bool active = Profiles::IsActive(*profile, settings);
        item.SetEnabled(true);
        item.SetChecked(active);
        if (item.IsExecute()) {
            // The profile entry and the live Account must change together. If `active` was true,
            // "0" is stored and setActive(false, true) drops a wanted connection; the second
            // argument matters just when activating.
            settings.SetProfileEntry(*profile, kProfileActive, active ? u"0" : u"1");
            accounts.GetOrCreate(*profile).setActive(!active, true);
            settings.SetDirty();
        }
        return true;
    }
    if (const WString* profile = profileOf(kCmdProfileSearchFirst)) {
        Account& account = accounts.GetOrCreate(*profile);
        // Account::offersSearchWindow returns false, so the item stays disabled unless an engine
        // overrides it.
        item.SetEnabled(account.offersSearchWindow());
        if (item.IsExecute() && item.IsEnabled() && Hooks().openSearchWindow) {
            Hooks().openSearchWindow(account);
        }
        return true;
    }
    if (const WString* profile = profileOf(kCmdProfileEditFirst)) {
        item.SetEnabled(true);
        if (item.IsExecute() && Hooks().openProfileEditor) {
            Hooks().openProfileEditor(ProfileEditor::ForProfile(*profile, settings));
        }
        return true;
    }
    if (id == kCmdNewIcqProfile) {
        item.SetEnabled(true);
        if (item.IsExecute() && Hooks().openProfileEditor) {
            Hooks().openProfileEditor(ProfileEditor::ForNew({}, {}, {}));
        }
        return true;
    }
    return false;
}

}  // namespace

bool HandleAccountMenuCommand(Account& account, CommandItem& item) {
    const uint16_t id = item.GetId();
    if (const int32_t status = StatusOfCommand(id); status >= 0) {
        StatusCommand(account, item, status);
        item.SetChanged(true);
        return true;
    }
    if (id == kXStatusNoneCommand) {
        NoXStatusCommand(account, item);
        return true;
    }
    // The base id itself is excluded, so the index runs from 1 to 100. Ids beyond the Account's
    // own count are still claimed here and shown disabled.
    if (id > kXStatusCommandBase && id <= kXStatusCommandBase + kMaxXStatusCommands) {
        XStatusCommand(account, item, id - kXStatusCommandBase);
        return true;
    }
    if (const CommandValue* ping = Lookup(kPingCommands, id)) {
        PingCommand(item, ping->value);
        return true;
    }
    if (id == kCmdConnect) {
        ConnectCommand(account, item);
        return true;
    }
    if (id == kCmdDisconnectAll) {
        DisconnectAllCommand(account, item);
        return true;
    }
    return false;
}

bool Account::onCommand(CommandItem& item) {
    return HandleAccountMenuCommand(*this, item);
}

// Replaces the whole set, so a hook left empty in the new one also removes its predecessor.
void SetAccountCommandHooks(AccountCommandHooks hooks) {
    Hooks() = std::move(hooks);
}

bool HandleAccountCommandOn(CommandItem& item, AccountList& accounts, Settings& settings) {
    if (ProfilesMenuCommand(item, accounts, settings)) {
        return true;
    }
    return accounts.GetOrCreate(u"").onCommand(item);
}

bool HandleAccountCommand(CommandItem& item) {
    return HandleAccountCommandOn(item, GetAccountList(), GetSettings());
}

}  // namespace zavrik
