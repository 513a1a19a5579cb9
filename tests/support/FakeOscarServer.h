#pragma once
// A scriptable OSCAR server on a free loopback port, acting as both login and BOS
// server. It speaks the MD5 challenge login and the roasted-password login against its
// own accounts, hands out a cookie and its own address as the BOS server, answers the
// cookie with the family list, and records every frame in both directions, decoded, so
// tests can assert on them. Between its logged-in accounts it keeps per-account rosters
// and passes presence, messages, acknowledgements, typing, status messages and
// authorization; messages to an account that is not logged in are stored until it asks
// for its offline messages. It also knows users without a client behind them: it answers
// details requests and directory queries about them, announces the online ones and gives
// their x-status texts. It can keep a login connection open after the login (as real
// servers do) or close it at once, and fall silent at a chosen login step. Tests add
// behaviour through the SNAC script.
// Threads: one accept thread and one thread per connection; mutex_ guards the recorded
// frames, the accounts, the script settings, rosters, stored messages, the known users and
// each connection's account and presence; each connection's sendMutex keeps frames whole.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "icq/FlapHeader.h"
#include "icq/PacketBuilder.h"

namespace zavrik::test {

enum class OscarRole { Unknown, Login, Bos };

// How a login connection ends after the server's login reply: when the client signs off
// (the default), never from the server's side (the client must close it), or at once
// after the reply.
enum class LoginClose { AfterSignOff, Never, AtOnce };

// A step at which the server falls silent: it reads on but never answers.
enum class OscarSilence {
    None,
    Hello,         // no hello on any connection
    KeyRequest,    // the MD5 key request (a server without the MD5 login)
    LoginRequest,  // the MD5 login request and the roasted sign-on
    FamilyList,    // the BOS cookie
    Roster,        // the roster check and request
};

// One frame as it crossed a connection.
struct OscarFrame {
    int connection = 0;  // 1, 2, ... in accept order
    OscarRole role = OscarRole::Unknown;
    bool fromClient = false;
    uint8_t channel = 0;
    uint16_t sequence = 0;
    std::vector<uint8_t> raw;      // header and payload as sent
    std::vector<uint8_t> payload;  // after the FLAP header

    // Channel 2: the SNAC header and the data after it (and after an extra block).
    bool isSnac = false;
    SnacHeader snac;
    std::vector<uint8_t> snacData;

    bool Is(uint16_t family, uint16_t subtype) const {
        return isSnac && snac.family == family && snac.subtype == subtype;
    }
    // TLVs of `bytes` from `offset` to the end (first of each type wins); false when one
    // overruns.
    static bool ParseTlvs(const std::vector<uint8_t>& bytes, size_t offset,
                          std::map<uint16_t, std::string>& out);
};

// One item of a server-stored roster (type 0 contact, 1 group, 4 privacy settings).
struct RosterEntry {
    std::string name;
    uint16_t groupId = 0;
    uint16_t itemId = 0;
    uint16_t type = 0;
    std::string alias;
    std::vector<uint16_t> members;  // a group's member item ids
    bool awaiting = false;
};

// A user the server knows without a client behind it.
struct OscarUser {
    std::string uin;
    // Details and directory entry, UTF-8.
    std::string nick, firstName, lastName, mail, city, homepage, note;
    uint8_t sex = 0;      // 1 female, 2 male
    int8_t timeZone = 0;  // the raw signed byte (e.g. -6 is 0xFA)
    uint16_t age = 0, birthYear = 0;
    uint8_t birthMonth = 0, birthDay = 0;
    // Presence: announced to every logged-in account (at its client-ready, and at once when
    // the user is added while accounts are online) when `online`.
    bool online = false;
    uint32_t statusWord = 0;
    std::string capabilities;  // concatenated 16-byte entries for TLV 0x000D
    // The answer this user's client gives to an Xtraz question (index 0: it does not answer).
    int xStatusIndex = 0;
    std::string xStatusTitle, xStatusDescription;  // UTF-8
};

class FakeOscarServer {
public:
    struct Connection;
    // Called for every SNAC a client sends on a BOS connection, after the built-in
    // answers; may reply through Send.
    using SnacScript = std::function<void(FakeOscarServer&, Connection&, const OscarFrame&)>;

    FakeOscarServer();
    ~FakeOscarServer();
    FakeOscarServer(const FakeOscarServer&) = delete;
    FakeOscarServer& operator=(const FakeOscarServer&) = delete;

    // Listens on 127.0.0.1 at a free port.
    bool Start();
    void Stop();
    uint16_t Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

    void AddAccount(const std::string& uin, const std::string& password);
    // Every login is answered with this error code (0: judge the password).
    void SetLoginError(uint16_t code);
    // Leave the cookie out of accepted login replies.
    void SetOmitCookie(bool omit);
    void SetLoginClose(LoginClose mode);
    void SetSilence(OscarSilence step);
    // Whether the connection (1, 2, ... in accept order) has been closed by either side.
    bool IsClosed(int connection) const;
    // The session-server address accepted login replies name (empty: this server's own).
    void SetBosAddress(std::string address);
    void SetSnacScript(SnacScript script);
    // Replaces a user of the same UIN. Once any user is known, the server itself answers
    // details requests (known or not) and directory queries, before the script sees them.
    // A user sharing its UIN with an account gives only details and directory entry; its
    // presence and messages stay those of the account's own connection.
    void AddUser(OscarUser user);
    // The account's roster: the roster check and request are answered with it (in SNACs
    // of at most `perSnac` items each, 0: one SNAC) instead of "unchanged".
    void SetRoster(const std::string& uin, std::vector<RosterEntry> items, uint32_t modified = 0,
                   size_t perSnac = 0);
    std::vector<RosterEntry> Roster(const std::string& uin) const;
    // The data of a roster reply SNAC (after the SNAC header).
    static PacketBuilder RosterReplyData(const std::vector<RosterEntry>& items, bool last,
                                         uint32_t modified);
    // Seconds since 1970 stamped on stored offline messages (0: the real time).
    void SetOfflineTime(uint32_t seconds);
    size_t OfflineCount(const std::string& uin) const;
    // Logged in on a BOS connection and past the client-ready SNAC.
    bool IsOnline(const std::string& uin) const;

    // Frames to the connection (channel and payload; SNAC helper below).
    bool Send(Connection& connection, uint8_t channel, const PacketBuilder& payload);
    bool SendSnac(Connection& connection, uint16_t family, uint16_t subtype, uint32_t requestId,
                  const PacketBuilder& data, uint16_t flags = 0);
    // A frame to the newest BOS connection; false without one.
    bool SendToBos(uint8_t channel, const PacketBuilder& payload);
    void CloseConnections();

    std::vector<OscarFrame> Frames() const;
    // The SNACs a client sent on BOS connections, in order, as (family << 16 | subtype).
    std::vector<uint32_t> ClientBosSnacs() const;
    int ConnectionCount() const;
    // Waits (bounded) until the recorded frames satisfy the predicate, which runs under
    // the server's lock and so must not call back into the server.
    bool WaitFor(const std::function<bool(const std::vector<OscarFrame>&)>& done,
                 int timeoutMs = 5000) const;
    bool WaitForClientSnac(uint16_t family, uint16_t subtype, int timeoutMs = 5000) const;

    static constexpr std::string_view kKey = "1234567890";
    static constexpr std::string_view kCookie = "fake-cookie-0123456789";

private:
    void AcceptLoop();
    void Serve(std::shared_ptr<Connection> connection);
    bool ReadFrame(Connection& connection, OscarFrame& frame);
    void Record(OscarFrame frame);
    void OnSignOn(Connection& connection, const OscarFrame& frame);
    void OnSnac(Connection& connection, const OscarFrame& frame);
    PacketBuilder LoginReply(const std::string& uin, uint16_t error) const;
    // Sends a login reply on the channel of its form, then closes when the mode says so.
    void SendLoginReply(Connection& connection, uint8_t channel, uint32_t requestId,
                        const PacketBuilder& reply);
    bool SilentAt(OscarSilence step) const;
    uint16_t CheckPassword(const std::string& uin,
                           const std::function<bool(const std::string&)>& ok) const;

    // Passing traffic between accounts (true when the SNAC was one of these).
    bool Relay(Connection& connection, const OscarFrame& frame);
    void AnswerRoster(Connection& connection, uint32_t requestId, bool check);
    void RelayMessage(Connection& connection, const OscarFrame& frame);
    void SendOfflineMessages(Connection& connection, uint32_t requestId);
    void AnnounceOnline(Connection& connection);
    void AnnounceOffline(Connection& connection);
    PacketBuilder OnlineNotice(Connection& connection) const;
    // The BOS connections past client-ready that also pass `also` (run under the lock).
    std::vector<std::shared_ptr<Connection>> OnlineWhere(
        const std::function<bool(const Connection&)>& also) const;
    std::shared_ptr<Connection> OnlineConnection(const std::string& uin) const;
    std::vector<std::shared_ptr<Connection>> OtherOnline(const Connection& connection) const;
    std::vector<std::shared_ptr<Connection>> AllOnline() const;

    // The built-in answers about known users (true when the SNAC was answered).
    bool AnswerDetails(Connection& connection, const OscarFrame& frame);
    bool AnswerDirectory(Connection& connection, const OscarFrame& frame);
    bool AnswerXtraz(Connection& connection, const OscarFrame& frame);
    // The known users whose presence the server announces itself.
    std::vector<OscarUser> AnnouncedUsers() const;

    struct StoredMessage {
        std::string from;
        std::vector<uint8_t> cookie;
        uint16_t channel = 0;
        std::string messageTlv;  // the whole TLV 0x0002 or 0x0005, header included
        uint32_t time = 0;
    };
    struct RosterData {
        std::vector<RosterEntry> items;
        uint32_t modified = 0;
        size_t perSnac = 0;
    };

    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::thread> threads_;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::vector<OscarFrame> frames_;
    std::map<std::string, std::string> accounts_;
    uint16_t loginError_ = 0;
    bool omitCookie_ = false;
    LoginClose loginClose_ = LoginClose::AfterSignOff;
    OscarSilence silence_ = OscarSilence::None;
    std::string bosAddress_;
    SnacScript script_;
    std::map<std::string, RosterData> rosters_;
    std::map<std::string, std::vector<StoredMessage>> offline_;
    uint32_t offlineTime_ = 0;
    uint32_t serverRequests_ = 0;
    std::map<std::string, OscarUser> users_;
};

}  // namespace zavrik::test
