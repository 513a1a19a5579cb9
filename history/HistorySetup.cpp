/*
 * Ties the message layer to the rest of the program: hooks for removed contacts and Account
 * events, and the periodic work the Watchdog runs. Each wake-up loads the current chat's history
 * if it is due, sends waiting messages and flushes changed histories; slower ticks unload idle
 * histories and close idle chats. A status change wakes the Watchdog early through a shared atomic
 * pointer, which is null before the tasks are added and again after shutdown. Unloading relies on
 * saving: records leave memory only after a save that did not fail.
 */
#include "history/HistorySetup.h"

#include <atomic>
#include <mutex>

#include "accounts/Account.h"
#include "accounts/AccountList.h"
#include "accounts/ContactStore.h"
#include "core/Clock.h"
#include "core/Events.h"
#include "core/Format.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "core/Watchdog.h"
#include "history/HistoryStore.h"
#include "history/MessagePipeline.h"
#include "history/Notifier.h"
#include "platform/Power.h"

namespace zavrik {
namespace {

// Guards gRows, which may be replaced on one thread while the Watchdog's pass reads it.
std::mutex gRowsMutex;
ChatRowsProvider gRows;

// The provider is copied under the lock and called after it is released, so a provider that takes
// locks of its own, or sets a new provider, cannot deadlock here.
std::vector<Ref<Contact>> ChatRows() {
    ChatRowsProvider provider;
    {
        std::lock_guard lock(gRowsMutex);
        provider = gRows;
    }
    return provider ? provider() : GetContactStore().Contacts();
}

// The Watchdog that sends waiting messages; set by AddHistoryWatchdogTasks.
std::atomic<Watchdog*> gWatchdog{nullptr};

// An Account's state changed: when messages wait, the next pass may be able to send them.
void OnUiEvent(int code, void*) {
    if (code != kUiStatusChanged || QueuedMessageCount() == 0) {
        return;
    }
    if (Watchdog* watchdog = gWatchdog.load()) {
        watchdog->Wake();
    }
}

void SendWaitingMessages() {
    if (QueuedMessageCount() == 0) {
        return;
    }
    for (Account* account : GetAccountList().Accounts()) {
        // Messages of an offline Account stay queued; its next status change wakes the Watchdog
        // for another try.
        if (account->isOnline() && QueuedMessageCount(account) > 0) {
            SendQueuedMessages(*account);
        }
    }
}

void OnContactRemoved(Contact& contact) {
    DropQueuedMessages(&contact);
    // FindHistory, unlike HistoryOf, creates no store, so a Contact that never had a history gets
    // none on its way out. Detach saves what is unsaved before it drops the records.
    if (HistoryStore* store = FindHistory(contact)) {
        store->Detach();
    }
    GetNotifier().SetBlink(0);
}

void OnAccountNotification(int event, Account&) {
    GetNotifier().RaiseEvent(event);
}

bool NoHistoryLoaded(Contact* contact) {
    return !HistoryInMemory(*contact);
}

}  // namespace

void InstallHistory() {
    SetContactRemovalHook(&OnContactRemoved);
    SetNotificationHook(&OnAccountNotification);
    UiEvents().Subscribe(&OnUiEvent, nullptr);
    GetNotifier().InitChannels();
}

void UninstallHistory() {
    SetContactRemovalHook(nullptr);
    SetNotificationHook(nullptr);
    SetMessageObserver({});
    SetChatRowsProvider(nullptr);
    UiEvents().Unsubscribe(&OnUiEvent, nullptr);
    gWatchdog.store(nullptr);
    DropQueuedMessages();
}

void SetChatRowsProvider(ChatRowsProvider provider) {
    std::lock_guard lock(gRowsMutex);
    gRows = std::move(provider);
}

void LoadCurrentChatHistory() {
    const Ref<Contact> contact = GetContactStore().Current();
    // Relies on the numeric order of the states: from kHistoryLoading up, a load is running or
    // done.
    if (!contact || contact->HistoryState() >= kHistoryLoading) {
        return;
    }
    // With historyLoad off, only a load asked for through RequestLoad goes ahead.
    if (GetSettings().IsOn(Setting::historyLoad) || contact->HistoryState() == kHistoryRequested) {
        LoadNow(*contact, true);
        ContactEvents().Post(kContactMessagesChanged, contact);
    }
}

void UnloadIdleHistories(double now, bool lowMemory) {
    // Without saving, dropping a history would lose it: it stays in memory.
    if (!GetSettings().IsOn(Setting::savehistory)) {
        return;
    }
    FlushAll();
    ContactStore& store = GetContactStore();
    const Ref<Contact> current = store.Current();
    std::vector<Ref<Contact>> idle;
    store.ForEachContact(nullptr, [&](Contact& contact) {
        HistoryStore* history = FindHistory(contact);
        if (!history || history->InUse() || contact.Unread() != 0 || !HistoryInMemory(contact)) {
            return;
        }
        // Low memory waives the current-chat, state and age tests, but a history in use or with
        // unread messages still stays. Otherwise a chat opened 4 minutes ago is kept and one
        // opened 5 minutes ago may go.
        if (!lowMemory &&
            (&contact == current.get() || contact.HistoryState() < kHistoryRequested ||
             ElapsedMinutes(contact.LastOpened(), now) < kUnloadAfterMinutes)) {
            return;
        }
        // The mark makes an overlapping pass skip this history, and the Ref keeps the Contact
        // alive once the iteration is over.
        history->BeginUse();
        idle.emplace_back(&contact);
    });
    // Unloading posts events; that happens outside the store's lock. The in-use mark
    // taken above keeps nobody else from dropping the same store meanwhile.
    for (const Ref<Contact>& contact : idle) {
        HistoryStore& history = HistoryOf(*contact);
        history.EndUse();
        // If the save inside fails, the records and the state stay as they are, and a later pass
        // can try again.
        UnloadHistory(*contact);
    }
}

bool CloseIdleChats(const std::vector<Ref<Contact>>& rows, double now) {
    const Ref<Contact> current = GetContactStore().Current();
    bool closed = false;
    for (size_t row = kRowsNeverClosed; row < rows.size(); ++row) {
        const Ref<Contact>& contact = rows[row];
        if (!contact || contact == current || !contact->HasFlag(kContactChatOpen)) {
            continue;
        }
        // Strictly more than 15 * 60 = 900 seconds: a chat idle for exactly 900 stays open.
        if (ElapsedSeconds(contact->LastActivity(), now) > kAutoCloseAfterMinutes * 60) {
            contact->ClearFlags(kContactChatOpen);
            closed = true;
        }
    }
    // One event covers the whole pass, however many chats were closed.
    if (closed) {
        UiEvents().Post(kUiContactListChanged);
    }
    return closed;
}

void AddHistoryWatchdogTasks(Watchdog& watchdog) {
    gWatchdog.store(&watchdog);
    watchdog.SetNoHistoryPredicate(&NoHistoryLoaded);
    watchdog.SetReminderHooks({
        .enabled = {},
        .anyUnread = [] { return AnyUnread(); },
        .raise = [] { GetNotifier().RaiseEvent(kEventReminder); },
    });
    watchdog.AddTask({
        .onWake =
            [](double) {
                LoadCurrentChatHistory();
                SendWaitingMessages();
                FlushAll();
            },
        .every20s =
            [](double now) {
                if (GetSettings().IsOn(Setting::unsleep)) {
                    platform::GetPower().ResetIdleTimer();
                }
                UnloadIdleHistories(now);
            },
        .every60s =
            [](double now) {
                if (GetSettings().IsOn(Setting::autoclose)) {
                    CloseIdleChats(ChatRows(), now);
                }
            },
    });
}

bool ShutDownHistory(std::string* problem) {
    gWatchdog.store(nullptr);  // stopped by now; waiting messages stay undelivered
    // Forced, so the stores are checked even when no change has been flagged since the last flush.
    const bool written = FlushAll(true);
    GetNotifier().SetBlink(0);
    const size_t unwritten = written ? 0 : UnwrittenRecordCount();
    // A failed flush that leaves no record unwritten still counts as success, as it does when
    // saving is switched off; problem is then left untouched.
    if (unwritten == 0) {
        return true;
    }
    if (problem) {
        const std::string folder = FailedHistoryFolder();
        *problem = Format("history: %u messages could not be written to %s and are lost",
                          static_cast<uint32_t>(unwritten), folder.empty() ? DataFolder() : folder);
    }
    return false;
}

}  // namespace zavrik
