#include "accounts/Account.h"

#include <algorithm>

#include "accounts/ContactStore.h"
#include "accounts/Status.h"
#include "core/Clock.h"
#include "core/Events.h"
#include "core/QuitSignal.h"
#include "core/Settings.h"
#include "core/Strings.h"
#include "net/ProxyConfig.h"

namespace zavrik {

namespace {

std::atomic<AccountNotificationHook> gNotificationHook{nullptr};
std::atomic<PendingRequestCanceller> gPendingRequestCanceller{nullptr};

constexpr uint16_t kStringOpeningConnection = 131;

void Notify(int event, Account& account) {
    if (AccountNotificationHook hook = gNotificationHook.load()) {
        hook(event, account);
    }
}

// The program is going on (the main window still exists).
bool Running() {
    return !GetQuitSignal().IsQuitting();
}

void CopyProxySettings() {
    const ProxySettings proxy = GetSettings().GetProxy();
    ProxyConfig config;
    config.type = static_cast<uint32_t>(proxy.type);
    config.host = ToAnsi(proxy.host);
    config.login = ToAnsi(proxy.login);
    config.password = ToAnsi(proxy.passw);
    SetProxyConfig(config);
}

}  // namespace

void SetNotificationHook(AccountNotificationHook hook) {
    gNotificationHook.store(hook);
}

void SetPendingRequestCanceller(PendingRequestCanceller canceller) {
    gPendingRequestCanceller.store(canceller);
}

Account::Account() : stateChangeTime_(NowOle()) {}

Account::~Account() {
    StopConnectionThread();
    link_.Release();
    note.Remove();
    status.Remove();
}

void Account::StopConnectionThread() {
    keepConnecting_.store(0);
    link_.wanted.store(0);
    dropConnection();
    Join();
}

bool Account::isOnline() const {
    return state_.load() >= kStateOnline;
}

int Account::isConnectWanted() const {
    return keepConnecting_.load() != 0 ? 1 : 0;
}

void Account::connect() {
    Log("connect");
    disconnect(true);
    keepConnecting_.store(1);
    failedAttempts_.store(0);
    setState(kStateConnecting);
    Log("connect start thread");
    std::lock_guard lock(threadMutex_);
    ++connectGeneration_;
    retryWake_.Set();  // a loop pausing between attempts starts the next one now
    if (threadActive_) {
        return;  // the running loop carries on (or starts again) with keep-connecting 1
    }
    Join();  // a loop that has just ended: collect its thread
    threadActive_ = true;
    if (!Start(true)) {
        threadActive_ = false;
    }
}

void Account::disconnect(bool clearNote) {
    Log("disconnect");
    keepConnecting_.store(0);
    retryWake_.Set();  // a loop pausing between attempts ends now
    dropConnection();
    if (clearNote) {
        note.Remove();
    }
    failedAttempts_.store(0);
    link_.wanted.store(0);
    link_.Release();
    QuitSignal& quit = GetQuitSignal();
    for (int i = 0; i < kDisconnectWaits && IsRunning(); ++i) {
        quit.Wait(kDisconnectWaitMs);
    }
    keepConnecting_.store(0);
    setState(kStateOffline);
}

int Account::requestRoster() {
    return 0;
}

int Account::contactAction(int, const WString&, const WString&) {
    return 0;
}

int Account::sendMessage(const WString&, const WString&, uint32_t, int) {
    return 0;
}

int Account::requestDetails(const WString&) {
    return 0;
}

void Account::checkKeepAlive() {
    Settings& settings = GetSettings();
    uint32_t interval = static_cast<uint32_t>(settings.Get(Setting::ping));
    if (interval == 0) {
        interval = settings.IsOn(Setting::economy) ? kEconomyKeepAliveMinutes : kKeepAliveMinutes;
    }
    const double now = NowOle();
    if (interval != keepAliveInterval_.load()) {
        keepAliveInterval_.store(interval);
        lastReceived_.store(now);
        lastKeepAlive_.store(now);
    }
    if (!isOnline()) {
        lastReceived_.store(now);
        lastKeepAlive_.store(now);
        return;
    }
    // A voice call holds the radio: silence from the server means nothing then.
    if (link_.Check(true) == NetworkLink::kTemporarilyUnavailable) {
        return;
    }
    const uint32_t sinceKeepAlive = ElapsedMinutes(lastKeepAlive_.load(), now);
    if (sinceKeepAlive < interval) {
        const uint32_t sinceData = ElapsedMinutes(lastReceived_.load(), now) & 0xFFFFu;
        if (sinceData > interval) {
            Log("Ping timeout %d min. of %d min., reconnect", sinceData, interval);
            dropConnection();
        }
        return;
    }
    if (unanswered_.fetch_add(1) != 0) {
        Log("Ping timeout, reconnect");
        dropConnection();
        return;
    }
    sendKeepAlive();
    lastKeepAlive_.store(now);
}

void Account::dropConnection() {
    Log("reconnect");
}

void Account::sendKeepAlive() {
    Log("ping server send");
}

bool Account::lastAttemptConnected() {
    return true;
}

int Account::xStatusCount() {
    return kXStatusCount;
}

WString Account::xStatusTitle(int index) {
    return XStatusTitleOf(index);
}

void Account::requestXStatusDetails(const WString&) {}

void Account::requestStatusMessage(const WString&) {}

int Account::search(const SearchFields&) {
    return 0;
}

bool Account::isActive() const {
    return active_.load() != 0;
}

void Account::setActive(bool active, bool connectNow) {
    const bool wanted = isConnectWanted() != 0;
    // The stored flag is kept in step even when the connection already matches it:
    // otherwise a profile disabled while offline would stay active and connect with the
    // next "connect all".
    if (active == wanted && active == isActive()) {
        return;
    }
    active_.store(active ? 1 : 0);
    if (!active && wanted) {
        disconnect(true);
    } else if (active && !wanted && connectNow) {
        connect();
    }
    UiEvents().Post(kUiContactListChanged);
}

void Account::setStatus(int value) {
    Settings& settings = GetSettings();
    if (settings.Get(Setting::status) == value) {
        return;
    }
    settings.Set(Setting::status, value);
    settings.SetDirty();
    UiEvents().Post(kUiStatusChanged);
}

int Account::getStatus() const {
    return GetSettings().Get(Setting::status);
}

void Account::setXStatus(int index) {
    Settings& settings = GetSettings();
    if (settings.Get(Setting::xstatus) == index) {
        return;
    }
    settings.Set(Setting::xstatus, index);
    settings.SetDirty();
}

int Account::getXStatus() const {
    return GetSettings().Get(Setting::xstatus) & 0xFFFF;
}

uint32_t Account::failedAttempts() const {
    return failedAttempts_.load();
}

Ref<Contact> Account::lastCorrespondent() {
    const WString identifier = LastCorrespondentId();
    if (identifier.empty()) {
        return nullptr;
    }
    return FindOrAddContact(identifier, *this);
}

void Account::clearLastCorrespondent() {
    std::lock_guard lock(lastCorrespondentMutex_);
    lastCorrespondent_.clear();
}

void Account::SetLastCorrespondent(WStringView identifier) {
    std::lock_guard lock(lastCorrespondentMutex_);
    lastCorrespondent_.assign(identifier);
}

WString Account::LastCorrespondentId() const {
    std::lock_guard lock(lastCorrespondentMutex_);
    return lastCorrespondent_;
}

uint32_t Account::bytesIn() const {
    return bytesIn_.load();
}

uint32_t Account::bytesOut() const {
    return bytesOut_.load();
}

int32_t Account::connectionState() const {
    return state_.load();
}

void Account::run() {}

std::unique_ptr<AccountWindow> Account::createSearchWindow() {
    return nullptr;
}

bool Account::offersSearchWindow() const {
    return false;
}

void Account::setState(int32_t state) {
    int32_t old = state_.load();
    int32_t stored = state;
    do {
        // An error or offline state is not overwritten by another such state.
        if ((state == kStateOffline || state == kStateFailed) && old < kStateConnecting) {
            return;
        }
        stored = (old == kStateOnline && state == kStateLoggedIn) ? kStateOnline : state;
    } while (!state_.compare_exchange_weak(old, stored));

    const bool wasIn = old >= kStateLoggedIn;
    const bool isIn = stored >= kStateLoggedIn;
    const bool crossed = wasIn != isIn;
    if (crossed && !isIn && SetContactsOffline(*this)) {
        UiEvents().Post(kUiContactListChanged);
    }
    if (crossed) {
        stateChangeTime_.store(NowOle());
        Notify(isIn ? kNotifyConnected : kNotifyDisconnected, *this);
        UiEvents().Post(isIn ? kUiAccountLoggedIn : kUiAccountLoggedOut);
    }
    UiEvents().Post(kUiStatusChanged);
}

void Account::settingsChanged() {}

void Account::clearConnectionNote() {
    status.Remove();
}

void Account::NoteActivity() {
    unanswered_.store(0);
    lastReceived_.store(NowOle());
    Log("Server data received, ping time updated");
}

AString Account::LogPrefix() const {
    return WideToUtf8(profileName_) + ": ";
}

void Account::Body() {
    uint64_t generation = 0;
    {
        std::lock_guard lock(threadMutex_);
        generation = connectGeneration_;
    }
    for (;;) {
        RunAttempts();
        std::lock_guard lock(threadMutex_);
        if (generation == connectGeneration_ || !Running() || keepConnecting_.load() == 0) {
            threadActive_ = false;
            return;
        }
        generation = connectGeneration_;  // connect came while the loop was ending
    }
}

void Account::RunAttempts() {
    unreachedAttempts_ = 0;
    refusedAttempts_ = 0;
    do {
        retryWake_.Wait(0);  // a wake-up from before this attempt is spent
        loginRefused_.store(false);
        if (PendingRequestCanceller cancel = gPendingRequestCanceller.load()) {
            cancel();
        }
        note.Remove();
        clearConnectionNote();
        CopyProxySettings();
        {
            StatusNote opening;
            opening.Put(GetString(kStringOpeningConnection));
            // Not 1 outright: a disconnect that came meanwhile must not leave the link
            // request waiting for a network nobody wants.
            link_.wanted.store(keepConnecting_.load());
            link_.Check(false);
            opening.Remove();
        }
        NoteActivity();
        // A disconnect between the loop's last check and here would otherwise find no
        // session to drop and leave this one running.
        if (keepConnecting_.load() == 1) {
            run();
        }
        link_.Release();
        setState(kStateOffline);
        if (!Running() || keepConnecting_.load() == 0) {
            return;
        }
        const bool reached = lastAttemptConnected();
        uint32_t pause = kRetryWaitMs + kReachedRetryWaitMs;
        if (reached) {
            unreachedAttempts_ = 0;
        } else {
            // Nobody answers (refused, no such name, no network): asking every second
            // forever only burns the battery; 1, 2, 4 ... s, at most five minutes.
            const uint32_t doublings = std::min<uint32_t>(unreachedAttempts_, 16);
            pause = static_cast<uint32_t>(
                std::min<uint64_t>(uint64_t{kRetryWaitMs} << doublings, kMaxRetryWaitMs));
            ++unreachedAttempts_;
        }
        if (!PauseBeforeRetry(pause)) {
            return;
        }
        if (reached) {
            refusedAttempts_ = loginRefused_.load() ? refusedAttempts_ + 1 : 0;
            // This attempt was the fifth in a row when the count already stood at four.
            const bool lastAllowed = failedAttempts_.load() + 1 >= kReachedAttemptLimit;
            const bool unlimited = GetSettings().IsOn(Setting::tryunlimited) &&
                                   refusedAttempts_ < kReachedAttemptLimit;
            if (lastAllowed && !unlimited) {
                return;
            }
            failedAttempts_.fetch_add(1);
        } else {
            refusedAttempts_ = 0;
            failedAttempts_.store(0);
        }
    } while (keepConnecting_.load() == 1);
}

bool Account::PauseBeforeRetry(uint32_t ms) {
    // connect and disconnect wake the pause: the loop then ends, and the connection
    // thread starts over when a connect came (see Body).
    return GetQuitSignal().WaitQuitOr(retryWake_, ms) == WakeReason::Timeout &&
           keepConnecting_.load() == 1;
}

}  // namespace zavrik
