/*
 * Carries one profile's connection attempt from its credentials to the final clean-up, and holds
 * the sends the session's other code goes through. connect stores the credentials; run starts the
 * ticker, connects to the login server, drives the login loop and then closes everything down.
 * Meanwhile the ticker calls OnTick on its own thread, which closes the connection once
 * stepDeadline_ has passed, so that a waiting read ends. Sends go through sender_, and only
 * successful ones add to the byte count.
 */
#include "icq/IcqAccount.h"

#include "accounts/Profiles.h"
#include "core/Clock.h"
#include "core/Strings.h"
#include "icq/FlapHeader.h"
#include "icq/LoginCredentials.h"

namespace zavrik {
namespace {

constexpr uint16_t kStringNoAnswer = 63040;

}  // namespace

IcqAccount::IcqAccount()
    : sender_([this](const uint8_t* data, size_t length) {
          return Connection().SendAll(data, length);
      }),
      ticker_([this](uint64_t nowMs) { return OnTick(nowMs); }) {}

IcqAccount::~IcqAccount() {
    // The connection thread and the ticker run our members; they must end while those
    // still exist.
    StopConnectionThread();
    ticker_.End();
    rosterNote_.Remove();
    offlineNote_.Remove();
}

void IcqAccount::SetCredentials(WStringView identity, WStringView storedPassword) {
    {
        std::lock_guard lock(sessionMutex_);
        uin_ = UinFromIdentity(identity);
        password_ = PasswordBytes(storedPassword);
    }
    // These ids belong to the roster of the previous credentials; 0 is also their value in a new
    // account.
    defaultGroupId_.store(0);
    privacyItemId_.store(0);
}

AString IcqAccount::Uin() const {
    std::lock_guard lock(sessionMutex_);
    return uin_;
}

AString IcqAccount::Password() const {
    std::lock_guard lock(sessionMutex_);
    return password_;
}

// The cookie and its flag are read under one lock, so the pair matches even while dropConnection
// clears both on another thread.
AString IcqAccount::Cookie(bool* present) const {
    std::lock_guard lock(sessionMutex_);
    if (present != nullptr) {
        *present = hasCookie_;
    }
    return cookie_;
}

AString IcqAccount::BosAddress() const {
    std::lock_guard lock(sessionMutex_);
    return bosAddress_;
}

void IcqAccount::connect() {
    const WString& profile = ProfileName();
    SetCredentials(profile, Profiles::Password(profile));
    rosterItemsReceived_.store(0);
    Account::connect();
}

void IcqAccount::run() {
    loginConnected_.store(1);
    stepTimedOut_.store(false);
    ticker_.Begin();
    SessionEnd end = SessionEnd::Retry;
    AwaitAnswer();  // the login server's connect, then its hello
    if (ConnectLoginServer()) {
        end = RunLoginLoop();
    }
    Connection().Close();
    ticker_.End();
    stepDeadline_.store(0);
    // A timeout is reported only while the connection is still wanted; after a requested
    // disconnect the flag is just cleared.
    if (stepTimedOut_.exchange(false) && isConnectWanted() != 0) {
        // The socket was closed under the waiting read, so the loops said nothing.
        rosterNote_.Remove();
        note.Put(GetString(kStringNoAnswer));
        setState(kStateFailed);
    }
    EndRequests();
    if (end == SessionEnd::FinalStop) {
        StopRetrying();
    }
}

// Each call replaces the earlier deadline, so every step gets its full 30 seconds: one begun at
// tick 100000 expires at 130000. The store comes before Wake so that the woken ticker finds the
// new deadline.
void IcqAccount::AwaitAnswer() {
    stepDeadline_.store(GetClock().TickMs() + kAnswerTimeoutMs);
    ticker_.Wake();
}

void IcqAccount::AnswerStepsDone() {
    stepDeadline_.store(0);
    stepTimedOut_.store(false);
}

bool IcqAccount::OnTick(uint64_t nowMs) {
    bool busy = false;
    uint64_t deadline = stepDeadline_.load();
    if (deadline != 0 && nowMs >= deadline) {
        // The exchange fails when, since the load above, a new step has set its own deadline or
        // the login has finished; the connection then stays open.
        if (stepDeadline_.compare_exchange_strong(deadline, 0)) {
            Log("no answer from the server, reconnect");
            stepTimedOut_.store(true);
            Connection().Close();
        }
    } else if (deadline != 0) {
        busy = true;
    }
    // Both calls stand left of || so that a busy that is already true cannot skip them.
    busy = ExpireRequests(nowMs) || busy;
    busy = SendPacedDetails(nowMs) || busy;
    return busy;
}

bool IcqAccount::lastAttemptConnected() {
    return loginConnected_.load() != 0;
}

void IcqAccount::SeedSequence() {
    sender_.Seed(SeedFlapSequence());
}

bool IcqAccount::SendSnac(uint16_t family, uint16_t subtype, uint32_t requestId,
                          const PacketBuilder& payload, uint16_t flags) {
    Log("SNAC send 0x%x, 0x%x", family, subtype);
    size_t sent = 0;
    if (!sender_.SendSnac(family, subtype, requestId, payload, flags, &sent)) {
        return false;
    }
    AddBytesOut(static_cast<uint32_t>(sent));
    return true;
}

bool IcqAccount::SendEmptySnac(uint16_t family, uint16_t subtype) {
    // The subtype doubles as the request id: the 0x13,0x04 of requestRoster goes out with id 4.
    return SendSnac(family, subtype, subtype, PacketBuilder(), 0);
}

bool IcqAccount::SendFrame(uint8_t channel, const PacketBuilder& payload) {
    size_t sent = 0;
    if (!sender_.SendFrame(channel, payload, &sent)) {
        return false;
    }
    AddBytesOut(static_cast<uint32_t>(sent));
    return true;
}

void IcqAccount::NoteLoopEnd() {
    TcpConnection& connection = Connection();
    if (!connection.HasSocket()) {
        return;  // a disconnect closed it: nothing went wrong
    }
    if (!connection.status.Empty()) {
        note.Remove();  // the connection's own error text tells more
    } else {
        note.Put(GetString(61002));
    }
}

void IcqAccount::sendKeepAlive() {
    Log("ping server send");
    SendFrame(kFlapKeepAlive, PacketBuilder());
    // The service acknowledges a message to ourselves; that answer is the data the
    // keep-alive check waits for.
    const uint8_t cookie[8] = {};
    const AString uin = Uin();
    // A UIN over 255 bytes skips only the message to ourselves; the channel-5 frame has been tried
    // by then.
    if (uin.size() <= 0xFF) {
        SendChannel1(uin, {}, false, cookie);
    }
}

void IcqAccount::dropConnection() {
    Log("reconnect");
    rosterNote_.Remove();
    offlineNote_.Remove();
    Connection().Close();
    Connection().ClearStatus();
    // With hasCookie_ false, BosFrames::OnSignOn sends no hello, so a new login must store a
    // cookie first.
    std::lock_guard lock(sessionMutex_);
    cookie_.clear();
    hasCookie_ = false;
}

void IcqAccount::settingsChanged() {
    // Nothing is lost while offline, since OnFamilyList sends both packets in the set-up of each
    // session.
    if (isOnline()) {
        SendMessageParameters();
        SendCapabilities();
    }
}

// 1 means that the request went out, not that a roster has arrived; 0 stands for being offline as
// well as for a failed send.
int IcqAccount::requestRoster() {
    if (!isOnline()) {
        return 0;
    }
    return SendEmptySnac(0x13, 0x04) ? 1 : 0;
}

}  // namespace zavrik
