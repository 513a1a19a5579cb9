#pragma once
// The ICQ (OSCAR) engine of one profile: login through a login server, the session on
// the BOS server, and the SNAC traffic of that session.
// Threads: connect, settingsChanged, requestRoster, contactAction, sendMessage and the
// status setters run on the user-interface thread, sendKeepAlive and dropConnection on
// any thread, run and every SNAC handler on the connection thread, the timed work (a
// login step without an answer, requests without an answer, pacing the details requests)
// on the session ticker's thread. sessionMutex_ guards the credentials, the BOS address
// and the cookie; flags, counters, the roster ids and the step deadline are atomics;
// detailsMutex_ guards the lists of details and search requests, of contacts lacking
// details, the queue of details to ask for and its pacing; Contacts and groups follow the
// ContactStore's rules; sender_ serialises every frame sent.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "accounts/SocketAccount.h"
#include "history/MessagePipeline.h"
#include "icq/FlapSender.h"
#include "icq/PacketBuilder.h"
#include "icq/PacketReader.h"
#include "icq/PendingRequests.h"
#include "icq/RequestCounter.h"
#include "icq/SessionTicker.h"
#include "icq/SnacDispatcher.h"

namespace zavrik {

struct LoginReply;
class Contact;

// Registers the ICQ kind ("ICQ://..." or decimal digits) with the AccountFactory. Called
// once at start-up; again does nothing.
void RegisterIcqEngine();

class IcqAccount : public SocketAccount {
public:
    // A login step, a details request or a search without an answer for this long ends.
    static constexpr uint32_t kAnswerTimeoutMs = 30 * 1000;
    // Details asked for contacts that lack them go out one per this many milliseconds at
    // most, after a first burst of kDetailsBurst.
    static constexpr uint32_t kDetailsIntervalMs = 250;
    static constexpr uint32_t kDetailsBurst = 4;
    // A rate warning of the server holds them back until it clears, or this long when the
    // server never says it cleared.
    static constexpr uint32_t kRatePauseMs = 60 * 1000;

    IcqAccount();
    ~IcqAccount() override;

    void connect() override;
    void run() override;
    bool lastAttemptConnected() override;
    void sendKeepAlive() override;
    void dropConnection() override;
    void settingsChanged() override;
    int requestRoster() override;
    int contactAction(int action, const WString& contact, const WString& text) override;
    int sendMessage(const WString& contact, const WString& text, uint32_t reference,
                    int flag) override;
    void requestStatusMessage(const WString& contact) override;
    void requestXStatusDetails(const WString& contact) override;
    void setStatus(int status) override;
    void setXStatus(int index) override;
    int requestDetails(const WString& contact) override;
    int search(const SearchFields& fields) override;
    // The directory search form is there while the account is online (its query needs the
    // session).
    bool offersSearchWindow() const override;

    // The user interface's full-update command: the next roster transfer removes what it
    // does not list.
    void SetFullRefresh(bool on) { fullRefresh_.store(on ? 1 : 0); }
    bool FullRefresh() const { return fullRefresh_.load() != 0; }
    uint16_t DefaultGroupId() const { return defaultGroupId_.load(); }
    uint16_t PrivacyItemId() const { return privacyItemId_.load(); }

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
    StatusNote& RosterNote() { return rosterNote_; }
    StatusNote& OfflineNote() { return offlineNote_; }
    AString Uin() const;

    // The short details request for a contact without a name (roster and messaging).
    bool RequestShortDetails(std::string_view uin);
    // Details requests still waiting for the end of their reply.
    size_t PendingDetailsCount() const;
    // Contacts noted as having neither a name nor details.
    size_t LackingDetailsCount() const;
    // Details requests waiting for their turn.
    size_t QueuedDetailsCount() const;
    // The server's rate class said to slow down and has not cleared yet.
    bool RateLimited() const;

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

    // Timed work (the ticker's thread).
    bool OnTick(uint64_t nowMs);
    // The step just begun waits for the server's answer: without one within
    // kAnswerTimeoutMs the connection is closed and the attempt ends with a note.
    void AwaitAnswer();
    // The login is through (the session is online): no step waits any more.
    void AnswerStepsDone();
    // Requests whose answer did not come in time get their last delivery.
    bool ExpireRequests(uint64_t nowMs);
    // The session ended: whoever still waits for one of its answers gets the last delivery.
    void EndRequests();
    // Sends the queued details requests the pacing allows; true while some are left.
    bool SendPacedDetails(uint64_t nowMs);
    void OnRateChange(PacketReader& reader, const SnacHeader& snac);

    // BOS session.
    void DispatchSnac(PacketReader& reader, const SnacHeader& snac);
    void OnFamilyList(PacketReader& reader, const SnacHeader& snac);
    void OnLoggedOnly(PacketReader& reader, const SnacHeader& snac);
    void OnRosterUnchanged(PacketReader& reader, const SnacHeader& snac);
    // The roster's last piece arrived or the server said it is unchanged.
    void RosterKnown();

    // Server-side roster (IcqRoster.cpp).
    void OnRosterReply(PacketReader& reader, const SnacHeader& snac);
    void OnAuthorizationRequest(PacketReader& reader, const SnacHeader& snac);
    void OnFutureAuthorization(PacketReader& reader, const SnacHeader& snac);
    void OnAuthorizationReply(PacketReader& reader, const SnacHeader& snac);
    bool AddToServerList(WStringView uin);
    bool DeleteFromServerList(WStringView uin);
    bool SendAuthorizationText(uint16_t subtype, std::string_view uin, WStringView text);
    bool SendAuthorizationReply(std::string_view uin, bool granted, WStringView text);
    uint16_t AllocateItemId(Contact& contact);

    // Presence (IcqPresence.cpp).
    void OnContactOnline(PacketReader& reader, const SnacHeader& snac);
    void OnContactOffline(PacketReader& reader, const SnacHeader& snac);
    void UpdatePresence(Contact& contact, int32_t status, uint16_t xStatus, bool announce);
    // The sender's Contact of a notice, or null when it is none of ours.
    Ref<Contact> NoticeContact(std::string_view uin);

    // Messaging (IcqMessages.cpp).
    void OnMessage(PacketReader& reader, const SnacHeader& snac);
    void OnMissedMessages(PacketReader& reader, const SnacHeader& snac);
    void OnAutoResponse(PacketReader& reader, const SnacHeader& snac);
    void OnServerAcknowledgement(PacketReader& reader, const SnacHeader& snac);
    void OnTyping(PacketReader& reader, const SnacHeader& snac);
    void OnOfflineMessagesDone(PacketReader& reader, const SnacHeader& snac);
    // After a message or missed-message notice from `uin`: the status it carried, and a
    // short details request when the sender has no name.
    void AfterIncoming(std::string_view uin, bool hasStatus, uint32_t word);

    // Xtraz (IcqXtraz.cpp): `plugin` is positioned after the type-2 body's text.
    void AnswerXtraz(std::string_view uin, const uint8_t cookie[8], uint16_t sequence,
                     PacketReader& plugin);
    void StoreXtrazAnswer(PacketReader& plugin);

    // User details and directory search (IcqDetails.cpp).
    struct DetailsRequest {
        uint16_t sequence = 0;
        uint32_t uin = 0;
        uint64_t sentMs = 0;  // the clock's monotonic milliseconds
    };
    struct SearchRequest {
        uint32_t requestId = 0;
        uint64_t sentMs = 0;
    };
    void OnMetaReply(PacketReader& reader, const SnacHeader& snac);
    void OnDirectoryReply(PacketReader& reader, const SnacHeader& snac);
    bool SendDetailsRequest(uint32_t uin, bool full);
    // A request of the meta family (SNAC 0x15,0x02): own UIN, type, sequence, then `rest`.
    bool SendMetaRequest(uint16_t type, uint16_t sequence, const PacketBuilder& rest);
    // A contact without a display name and without details goes on the list of contacts
    // lacking details; while online, each newly listed one is queued for its short details.
    void NoteLackingDetails(const Contact& contact);
    static bool LacksName(const Contact& contact);
    // Run when a session comes online: every listed contact is queued for its short
    // details.
    void AskLackingDetails();
    // Queues a short details request (`urgent`: before the others); the ticker sends it
    // when the pacing allows. Nothing when one is queued or out already.
    void QueueShortDetails(uint32_t uin, bool urgent);
    bool IsDetailsRequestPending(uint32_t uin) const;
    // The UIN asked for under the sequence (removed when `last`); false when none was.
    bool TakeDetailsRequest(uint16_t sequence, bool last, uint32_t& uin);
    void OnDetailsReply(PacketReader& reader, uint16_t sequence, bool last);
    void ApplyDetails(uint32_t uin, uint16_t sequence, const DetailsPairs& pairs, bool last);
    void Deliver(const MessageReference& reference);
    bool SendChannel1(std::string_view uin, WStringView text, bool unicode,
                      const uint8_t cookie[8]);
    bool SendType2(std::string_view uin, WStringView text, const uint8_t cookie[8]);
    bool SendAutoResponse(std::string_view uin, const uint8_t cookie[8], uint8_t type,
                          uint16_t sequence, std::string_view text, uint8_t flags);
    bool SendTyping(std::string_view uin, bool typing);
    bool SendDeleteOfflineMessages();

    // The packets the set-up sends (their layouts belong to presence, messaging and the
    // server-side roster).
    bool SendCapabilities();
    bool SendMessageParameters();
    bool SendRosterCheck();
    bool SendStatus(bool withDirectConnection);
    bool SendClientReady();
    bool SendPrivacyItem();

    FlapSender sender_;
    RequestCounter requests_;
    SessionTicker ticker_;
    std::atomic<uint64_t> stepDeadline_{0};  // 0: no step waits
    std::atomic<bool> stepTimedOut_{false};

    mutable std::mutex sessionMutex_;
    AString uin_;
    AString password_;
    AString bosAddress_;
    AString cookie_;
    bool hasCookie_ = false;

    std::atomic<uint32_t> rotation_{0};
    std::atomic<uint32_t> loginConnected_{0};
    std::atomic<uint32_t> rosterLoaded_{0};
    std::atomic<uint32_t> rosterItemsReceived_{0};
    std::atomic<uint16_t> defaultGroupId_{0};
    std::atomic<uint16_t> privacyItemId_{0};
    std::atomic<uint32_t> fullRefresh_{0};

    StatusNote rosterNote_;
    StatusNote offlineNote_;

    mutable std::mutex detailsMutex_;  // guards the members below
    std::vector<DetailsRequest> detailsRequests_;
    std::vector<SearchRequest> searchRequests_;
    std::unordered_set<uint32_t> lackingDetails_;  // UINs
    std::deque<uint32_t> detailsQueue_;            // UINs, next first
    std::unordered_set<uint32_t> queuedDetails_;   // the UINs in detailsQueue_
    uint64_t detailsBudgetMs_ = 0;                 // pacing: kDetailsIntervalMs per request
    uint64_t detailsBudgetTime_ = 0;
    bool pacingStarted_ = false;
    uint64_t ratePauseUntil_ = 0;  // 0: the server did not ask to slow down
};

}  // namespace zavrik
