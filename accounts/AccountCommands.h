#pragma once
// The Account menu commands (own status, extended status, connect and disconnect, the
// keep-alive interval, the profiles menu and the profile editor openers) and the command
// handler that routes them to AllAccounts. User-interface thread only; the hooks are set
// at start-up, before commands run.

#include <cstdint>
#include <functional>

#include "core/CommandItem.h"

namespace zavrik {

class Account;
class AccountList;
class ProfileEditor;
class Settings;

// Own-status commands (the status each selects: StatusOfCommand).
inline constexpr uint16_t kCmdStatusOnline = 32825;
inline constexpr uint16_t kCmdStatusFreeForChat = 32818;
inline constexpr uint16_t kCmdStatusAway = 32820;
inline constexpr uint16_t kCmdStatusNotAvailable = 32819;
inline constexpr uint16_t kCmdStatusOccupied = 32821;
inline constexpr uint16_t kCmdStatusDoNotDisturb = 32823;
inline constexpr uint16_t kCmdStatusInvisible = 32824;
inline constexpr uint16_t kCmdStatusDepression = 40188;
inline constexpr uint16_t kCmdStatusEvil = 40189;
inline constexpr uint16_t kCmdStatusAtHome = 40190;
inline constexpr uint16_t kCmdStatusAtWork = 40191;
inline constexpr uint16_t kCmdStatusEating = 40192;
// The second "Отключить" item, shown while only some Accounts want a connection.
inline constexpr uint16_t kCmdDisconnectAll = 40197;
// Keep-alive interval: 1, 2, 4, 8 minutes and the default.
inline constexpr uint16_t kCmdPing1 = 40258;
inline constexpr uint16_t kCmdPing2 = 40259;
inline constexpr uint16_t kCmdPing4 = 40260;
inline constexpr uint16_t kCmdPing8 = 40261;
inline constexpr uint16_t kCmdPingDefault = 40262;

// The Account commands on one Account (or AllAccounts); what Account::onCommand does.
bool HandleAccountMenuCommand(Account& account, CommandItem& item);

// What the window layer provides: the status pictures of the skin and the windows the
// commands open. Missing hooks leave the items without picture / do nothing.
struct AccountCommandHooks {
    std::function<CommandItem::Picture(int status)> statusPicture{};
    // Picture i - 1 of the skin's x-status strip for x-status i.
    std::function<CommandItem::Picture(int index)> xStatusPicture{};
    std::function<void(ProfileEditor editor)> openProfileEditor{};
    std::function<void(Account& account)> openSearchWindow{};
};
void SetAccountCommandHooks(AccountCommandHooks hooks);

// The command handler for the router: the profiles menu and new-profile commands, then
// the Account commands of AllAccounts.
bool HandleAccountCommand(CommandItem& item);
// The same on a given list and settings (tests).
bool HandleAccountCommandOn(CommandItem& item, AccountList& accounts, Settings& settings);

}  // namespace zavrik
