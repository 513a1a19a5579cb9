#pragma once
// The ICQ (OSCAR) engine of one profile: login through a login server, the session on
// the BOS server, and the SNAC traffic of that session.
// Threads: connect, settingsChanged and requestRoster run on the user-interface thread,
// sendKeepAlive and dropConnection on any thread, run and every SNAC handler on the
// connection thread. sessionMutex_ guards the credentials, the BOS address and the
// cookie; flags and counters are atomics; sender_ serialises every frame sent.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "accounts/SocketAccount.h"
#include "icq/FlapSender.h"
#include "icq/PacketBuilder.h"
#include "icq/PacketReader.h"
#include "icq/RequestCounter.h"
#include "icq/SnacDispatcher.h"

namespace zavrik {

struct LoginReply;

// Registers the ICQ kind ("ICQ://..." or decimal digits) with the AccountFactory. Called
// once at start-up; again does nothing.
void RegisterIcqEngine();

class IcqAccount : public SocketAccount {
public:
    IcqAccount();
    ~IcqAccount() override;

    void connect() override;
    void run() override;
    bool lastAttemptConnected() override;
    void sendKeepAlive() override;
    void dropConnection() override;
    void settingsChanged() override;
    int requestRoster() override;

    // The UIN and password from a profile identity and its stored password; resets the
    // roster bookkeeping.
    void SetCredentials(WStringView identity, WStringView storedPassword);

    // The single SNAC send path: logs the ids (never the payload) and counts the bytes.
    bool SendSnac(uint16_t family, uint16_t subtype, uint32_t requestId,
                  const PacketBuilder& payload, uint16_t flags);
    bool SendEmptySnac(uint16_t family, uint16_t subtype);
    // A raw frame of channel 1, 4 or 5.
    bool SendFrame(uint8_t channel, const PacketBuilder& payload);

    // Run when the roster is known (reply received, unchanged, or loaded before); forced
    // on a reconnect.
    void GoOnline(bool forced);

    RequestCounter& Requests() { return requests_; }
    bool RosterLoaded() const { return rosterLoaded_.load() != 0; }
    bool MoreReplies() const { return moreReplies_.load() != 0; }
    StatusNote& RosterNote() { return rosterNote_; }
    StatusNote& OfflineNote() { return offlineNote_; }
    AString Uin() const;

    // The SNAC table of the BOS connection, shared by every account.
    static const SnacDispatcher& Dispatcher();

private:
    friend class LoginFrames;
    friend class BosFrames;
    friend void RegisterSessionHandlers(SnacDispatcher& dispatcher);

    enum class SessionEnd { Retry, FinalStop };

    // Login (connection thread).
    bool ConnectLoginServer();
    SessionEnd RunLoginLoop();
    // Applies a rejected login reply or a channel-4 code: closes the connection and
    // shows the code's text; FinalStop for the codes that end reconnection.
    SessionEnd HandleLoginError(uint16_t code);
    void StoreLoginReply(const LoginReply& reply);
    bool SendSignOff();
    SessionEnd ConnectAndRunBos();
    SessionEnd RunBosLoop();
    // A read loop ended on its own: explain why, unless a disconnect closed the socket.
    void NoteLoopEnd();
    void SeedSequence();
    AString Password() const;
    AString Cookie(bool* present) const;
    AString BosAddress() const;

    // BOS session.
    void DispatchSnac(PacketReader& reader, const SnacHeader& snac);
    void OnFamilyList(PacketReader& reader, const SnacHeader& snac);
    void OnLoggedOnly(PacketReader& reader, const SnacHeader& snac);
    void OnRosterUnchanged(PacketReader& reader, const SnacHeader& snac);

    // The packets the set-up sends (their layouts belong to presence, messaging and the
    // server-side roster).
    bool SendCapabilities();
    bool SendMessageParameters();
    bool SendRosterCheck();
    bool SendStatus(bool withDirectConnection);
    bool SendClientReady();
    bool SendPrivacyItem();
    bool SendPlainMessage(std::string_view uin, std::string_view text, const uint8_t cookie[8]);

    FlapSender sender_;
    RequestCounter requests_;

    mutable std::mutex sessionMutex_;
    AString uin_;
    AString password_;
    AString bosAddress_;
    AString cookie_;
    bool hasCookie_ = false;

    std::atomic<uint32_t> rotation_{0};
    std::atomic<uint32_t> loginConnected_{0};
    std::atomic<uint32_t> rosterLoaded_{0};
    std::atomic<uint32_t> moreReplies_{0};
    std::atomic<uint32_t> rosterItemsReceived_{0};
    std::atomic<uint16_t> defaultGroupId_{0};
    std::atomic<uint16_t> privacyItemId_{0};

    StatusNote rosterNote_;
    StatusNote offlineNote_;
};

}  // namespace zavrik
