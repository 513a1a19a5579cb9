#pragma once
// What the application calls to bring the accounts layer up and down. Start-up and
// shutdown run on the user-interface thread; the Watchdog tasks run on the Watchdog.

namespace zavrik {

class Watchdog;

// Registers the AllAccounts kind with the AccountFactory, the account command handler and
// the status-query provider. Call once at start-up, after InstallAccountFactory.
void InstallAccounts();

// Adds the accounts' Watchdog work: loading every profile when the thread starts (contact
// cache, Account, setActive without connecting, then the list-change event) and the
// keep-alive check of every Account on each 20-second pass. Call before watchdog.Start().
void AddAccountWatchdogTasks(Watchdog& watchdog);

// After settings.txt was read again (an outside change): a profile that is new gets its
// contact cache and Account as at start-up, and every profile's Account follows its
// "active" value without connecting. User-interface thread.
void LoadChangedProfiles();

// The shutdown step: every Account disconnects (clearing its note) and every connection
// thread is joined. Call after the quit signal is raised and the Watchdog has stopped,
// before the dirty documents are saved.
void ShutDownAccounts();

// Undoes InstallAccounts (tests).
void UninstallAccounts();

}  // namespace zavrik
