#pragma once
// One messaging profile with its live connection: the virtual operations every protocol
// engine fills, the connection state and its events, the connection thread with its retry
// loop, the keep-alive check, traffic counters and the last correspondent.
// Threads: connect, disconnect, setActive, setStatus and commands run on the user-interface
// thread, checkKeepAlive on the Watchdog, run and the retry loop on the Account's own
// connection thread. State, flags, counters and keep-alive times are atomics;
// lastCorrespondentMutex_ guards the last correspondent, threadMutex_ the thread hand-over
// between connect and the ending loop, lock_ the engines' own shared state.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/Format.h"
#include "core/Log.h"
#include "core/OrderedMap.h"
#include "core/RefCounted.h"
#include "core/Text.h"
#include "core/WaitEvent.h"
#include "core/WorkerThread.h"
#include "net/NetworkLink.h"
#include "net/StatusBoard.h"
#include "net/TcpConnection.h"

namespace zavrik {

class Account;
class CommandItem;
class Contact;

// Connection states. 3 is never stored; it is the lower bound of the logged-in range.
inline constexpr int32_t kStateOffline = 0;
inline constexpr int32_t kStateFailed = 1;
inline constexpr int32_t kStateConnecting = 2;
inline constexpr int32_t kStateLoggedIn = 3;
inline constexpr int32_t kStateOnline = 4;

// Notification events an Account raises; the notifications layer installs the hook.
inline constexpr int kNotifyConnected = 3;
inline constexpr int kNotifyDisconnected = 4;
using AccountNotificationHook = void (*)(int event, Account& account);
void SetNotificationHook(AccountNotificationHook hook);

// Called before every connection attempt to answer every request still waiting for a
// server reply with an empty answer (the search and details layer installs it).
using PendingRequestCanceller = void (*)();
void SetPendingRequestCanceller(PendingRequestCanceller canceller);

// A window an engine offers (the ICQ search form); the window layer gives it a body.
class AccountWindow {
public:
    virtual ~AccountWindow() = default;
};

using SearchFields = OrderedMap<WString, WString>;

class Account : public WorkerThread, public SocketBase {
public:
    // Keep-alive intervals in minutes when `ping` is 0.
    static constexpr uint32_t kKeepAliveMinutes = 4;
    static constexpr uint32_t kEconomyKeepAliveMinutes = 8;
    // What a disconnect gives a thread blocked in a network call.
    static constexpr int kDisconnectWaits = 5;
    static constexpr uint32_t kDisconnectWaitMs = 50;
    // Pauses of the retry loop: after every attempt, and in addition after one that
    // reached the server.
    static constexpr uint32_t kRetryWaitMs = 1000;
    static constexpr uint32_t kReachedRetryWaitMs = 2000;
    // Attempts in a row that do not reach the server wait twice as long each time (1, 2,
    // 4 ... s), up to this.
    static constexpr uint32_t kMaxRetryWaitMs = 5 * 60 * 1000;
    // Attempts in a row that reach the server without staying connected before the loop
    // gives up (without `tryunlimited`, or when the server refused every one's login).
    static constexpr uint32_t kReachedAttemptLimit = 5;

    Account();
    // Stops the connection thread and takes the notes off the board. An engine whose run
    // or dropConnection uses its own members calls StopConnectionThread first in its own
    // destructor.
    ~Account() override;

    // The virtual operations, in slot order.
    virtual bool isOnline() const;
    // 0 no connection wanted, 1 wanted (AllAccounts: 2 when only some want one).
    virtual int isConnectWanted() const;
    virtual void connect();
    virtual void disconnect(bool clearNote);
    virtual int requestRoster();
    virtual int contactAction(int action, const WString& contact, const WString& text);
    virtual int sendMessage(const WString& contact, const WString& text, uint32_t reference,
                            int flag);
    virtual int requestDetails(const WString& contact);
    virtual void checkKeepAlive();
    virtual void dropConnection();
    virtual void sendKeepAlive();
    virtual bool lastAttemptConnected();
    virtual int xStatusCount();
    virtual WString xStatusTitle(int index);
    virtual void requestXStatusDetails(const WString& contact);
    virtual void requestStatusMessage(const WString& contact);
    virtual int search(const SearchFields& fields);
    virtual bool isActive() const;
    virtual void setActive(bool active, bool connectNow);
    virtual void setStatus(int status);
    virtual int getStatus() const;
    virtual void setXStatus(int index);
    virtual int getXStatus() const;
    virtual uint32_t failedAttempts() const;
    // The Contact of the last correspondent, added to the store when missing; null when
    // nobody wrote yet.
    virtual Ref<Contact> lastCorrespondent();
    virtual void clearLastCorrespondent();
    virtual uint32_t bytesIn() const;
    virtual uint32_t bytesOut() const;
    virtual int32_t connectionState() const;
    // One whole session: connect, log in, read until the connection ends.
    virtual void run();
    virtual std::unique_ptr<AccountWindow> createSearchWindow();
    virtual void setState(int32_t state);
    // True when the command was one of the Account commands (its state is then set and,
    // when executed and enabled, it was carried out).
    virtual bool onCommand(CommandItem& item);
    virtual void settingsChanged();
    // Whether createSearchWindow gives a window (the profiles menu enables its item).
    virtual bool offersSearchWindow() const;

    // Called by the engines whenever data arrives from the server.
    void NoteActivity();

    // One log line: the profile name, ": ", then the formatted text.
    template <typename... Args>
    void Log(std::string_view format, const Args&... args) const {
        if (LogEnabled()) {
            WriteLogLine(LogPrefix() + Format(format, args...));
        }
    }

    // The profile name; set once by AccountList before anybody else sees the Account.
    const WString& ProfileName() const { return profileName_; }
    void SetProfileName(const WString& name) { profileName_ = name; }

    void SetLastCorrespondent(WStringView identifier);
    WString LastCorrespondentId() const;

    void AddBytesIn(uint32_t count) { bytesIn_.fetch_add(count); }
    void AddBytesOut(uint32_t count) { bytesOut_.fetch_add(count); }

    double StateChangeTime() const { return stateChangeTime_.load(); }
    uint32_t KeepAliveInterval() const { return keepAliveInterval_.load(); }
    uint32_t UnansweredKeepAlives() const { return unanswered_.load(); }

    // The Account's progress and error note on the StatusBoard (engines set it).
    StatusNote note;

protected:
    // Final stop of the retries (a fatal login error): keep-connecting becomes 0.
    void StopRetrying() { keepConnecting_.store(0); }
    // An engine that came online resets the run of failed attempts.
    void ResetFailedAttempts() { failedAttempts_.store(0); }
    // The server answered this attempt's login with a refusal. Such attempts end the
    // retries after the fifth in a row even when `tryunlimited` is on: that setting keeps
    // lost sessions coming back, it must not repeat a login the server keeps refusing.
    void NoteLoginRefused() { loginRefused_.store(true); }
    // Takes the connection-level error of the last attempt off the board when the next
    // one starts (engines with a connection of their own clear that connection's note).
    virtual void clearConnectionNote();
    // Ends the loop for good and joins the thread. Idempotent.
    void StopConnectionThread();
    std::recursive_mutex& GetLock() { return lock_; }
    NetworkLink& Link() { return link_; }

private:
    void Body() override;
    // The retry loop; returns when it stops.
    void RunAttempts();
    // The pause before the next attempt; false when the loop must not go on at once
    // (quitting, or a connect or disconnect came and the loop must look again).
    bool PauseBeforeRetry(uint32_t ms);
    AString LogPrefix() const;

    WString profileName_;
    std::atomic<double> stateChangeTime_;
    std::atomic<uint32_t> failedAttempts_{0};
    // Attempts in a row that did not reach the server (they set the back-off); the
    // retry loop's own.
    uint32_t unreachedAttempts_ = 0;
    uint32_t refusedAttempts_ = 0;  // refused logins in a row, likewise
    std::atomic<bool> loginRefused_{false};
    // Set by connect and disconnect so that a retry pause ends at once.
    WaitEvent retryWake_;
    std::atomic<uint32_t> keepConnecting_{0};
    std::atomic<uint32_t> active_{0};
    std::atomic<int32_t> state_{kStateOffline};

    mutable std::mutex lastCorrespondentMutex_;
    WString lastCorrespondent_;

    std::recursive_mutex lock_;
    std::atomic<double> lastReceived_{0.0};
    std::atomic<double> lastKeepAlive_{0.0};
    std::atomic<uint32_t> keepAliveInterval_{0};
    std::atomic<uint32_t> unanswered_{0};
    std::atomic<uint32_t> bytesIn_{0};
    std::atomic<uint32_t> bytesOut_{0};
    NetworkLink link_;

    // connect bumps the generation; an ending loop that finds it changed starts again
    // instead of leaving, so a connect racing with the end of the thread is never lost.
    std::mutex threadMutex_;
    uint64_t connectGeneration_ = 0;
    bool threadActive_ = false;
};

}  // namespace zavrik
