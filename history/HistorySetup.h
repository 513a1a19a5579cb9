#pragma once
// What the application calls to bring the message layer up and down, and the Watchdog's
// history work. Install and shutdown run on the user-interface thread; the tasks run on
// the Watchdog thread (or on the caller in tests).

#include <functional>
#include <string>
#include <vector>

#include "core/RefCounted.h"

namespace zavrik {

class Contact;
class Watchdog;

// Minutes after the last opening of a chat before an idle history is unloaded, and after
// the last activity before an idle chat is closed; the first rows are never closed.
inline constexpr unsigned kUnloadAfterMinutes = 5;
inline constexpr unsigned kAutoCloseAfterMinutes = 15;
inline constexpr size_t kRowsNeverClosed = 4;

// The removal hook (a removed Contact's history is saved and dropped, the blinking
// stops), the Accounts' connect/disconnect sounds and the notifier's LED channels.
void InstallHistory();
void UninstallHistory();

// The rows of the contact list, in display order (null for rows that are no Contact). The
// list model fills it; until then the store order stands in.
using ChatRowsProvider = std::function<std::vector<Ref<Contact>>()>;
void SetChatRowsProvider(ChatRowsProvider provider);

// Adds the Watchdog's history work: on every wake-up the current chat's load and the
// flush of modified histories; every 20 seconds `unsleep` and the unloading of idle
// histories; every 60 seconds the chat auto-close; and the unread reminder's hooks.
// Call before watchdog.Start().
void AddHistoryWatchdogTasks(Watchdog& watchdog);

// The passes, one by one (tests drive them with a FakeClock).
void LoadCurrentChatHistory();
void UnloadIdleHistories(double now, bool lowMemory = false);
// True when any chat was closed (UiEvents 1 is then posted).
bool CloseIdleChats(const std::vector<Ref<Contact>>& rows, double now);

// The shutdown step (and the SIGINT/SIGTERM path): writes every modified history and
// stops the blinking. Call after the Watchdog and the Accounts have stopped. False when
// some records could not be written; problem then says how many and where (for the
// console and the log, in English like the console's other lines).
bool ShutDownHistory(std::string* problem = nullptr);

}  // namespace zavrik
