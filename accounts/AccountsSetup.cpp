/*
 * Connects the account list, the contact store and the settings to the application's start-up,
 * Watchdog and shutdown. Installed handlers and tasks do the later work: the Watchdog loads the
 * profiles when it starts, saves changed contacts and passes on keep-alive checks, while the
 * snapshot provider answers status queries. Operations meant for all profiles go through the
 * composite Account registered under the empty name.
 */
#include "accounts/AccountsSetup.h"

#include "accounts/AccountCommands.h"
#include "accounts/AccountList.h"
#include "accounts/AllAccounts.h"
#include "accounts/ContactStore.h"
#include "accounts/Profiles.h"
#include "accounts/Status.h"
#include "core/CommandRouter.h"
#include "core/Events.h"
#include "core/Settings.h"
#include "core/StatusSnapshot.h"
#include "core/Watchdog.h"

namespace zavrik {

namespace {

// Contacts whose status is not offline, and the unread messages, over all profiles.
void CountContacts(uint32_t& online, uint32_t& unread) {
    online = 0;
    unread = 0;
    GetContactStore().ForEachContact(nullptr, [&](const Contact& contact) {
        if (contact.Status() != kStatusOffline) {
            ++online;
        }
        unread += contact.Unread();
    });
}

Account& All() {
    // RegisterAllAccountsKind has to run before the first call: otherwise a plain Account would be
    // registered under the empty name, and it would stay there.
    return GetAccountList().GetOrCreate(u"");
}

StatusSnapshot Snapshot() {
    StatusSnapshot snapshot;
    CountContacts(snapshot.onlineContacts, snapshot.unread);
    Account& all = All();
    // While no active Account is online the status is reported as 1, whatever status the user has
    // chosen.
    snapshot.ownStatus = all.isOnline() ? static_cast<uint32_t>(all.getStatus()) : 1u;
    // Keeps the low 16 bits, so an index of -1 is reported as 65535.
    snapshot.ownExtStatus = static_cast<uint32_t>(all.getXStatus()) & 0xFFFFu;
    snapshot.bytesReceived = all.bytesIn();
    snapshot.bytesSent = all.bytesOut();
    return snapshot;
}

void LoadProfiles() {
    Settings& settings = GetSettings();
    AccountList& accounts = GetAccountList();
    for (const WString& profile : Profiles::All(settings)) {
        GetContactStore().Load(profile);
        accounts.GetOrCreate(profile).setActive(Profiles::IsActive(profile, settings), false);
    }
    UiEvents().Post(kUiContactListChanged);
}

}  // namespace

void LoadChangedProfiles() {
    Settings& settings = GetSettings();
    AccountList& accounts = GetAccountList();
    for (const WString& profile : Profiles::All(settings)) {
        // A missing Account is what marks a profile as new. The test must precede GetOrCreate,
        // which registers the Account and would make the cache load be skipped.
        if (accounts.Get(profile) == nullptr) {
            GetContactStore().Load(profile);
        }
        accounts.GetOrCreate(profile).setActive(Profiles::IsActive(profile, settings), false);
    }
    UiEvents().Post(kUiContactListChanged);
}

void InstallAccounts() {
    RegisterAllAccountsKind();
    RegisterCommandHandler(&HandleAccountCommand);
    SetStatusSnapshotProvider(&Snapshot);
}

void UninstallAccounts() {
    SetStatusSnapshotProvider(nullptr);
    UnregisterCommandHandler(&HandleAccountCommand);
}

void AddAccountWatchdogTasks(Watchdog& watchdog) {
    WatchdogTask task;
    task.onStart = [] { LoadProfiles(); };
    // Contact caches are written lazily, like settings.txt: at most once per wake-up.
    task.onWake = [](double) {
        if (GetContactStore().IsDirty()) {
            GetContactStore().SaveAll();
        }
    };
    // The composite hands the check to the active Accounts.
    task.every20s = [](double) { All().checkKeepAlive(); };
    watchdog.AddTask(std::move(task));
}

void ShutDownAccounts() {
    // Disconnecting comes first and reaches inactive Accounts too; the join below then waits for
    // threads that have already been told to stop.
    All().disconnect(true);
    GetAccountList().JoinConnectionThreads();
}

}  // namespace zavrik
