#pragma once
// A scriptable OSCAR server on a free loopback port, acting as both login and BOS
// server. It speaks the MD5 challenge login and the roasted-password login against its
// own accounts, hands out a cookie and its own address as the BOS server, answers the
// cookie with the family list, and records every frame in both directions, decoded, so
// tests can assert on them. Tests add behaviour through the SNAC script.
// Threads: one accept thread and one thread per connection; mutex_ guards the recorded
// frames, the accounts and the script settings; each connection's sendMutex keeps
// frames whole.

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
    // Answer the roster check with "roster unchanged" (on by default).
    void SetAnswerRosterCheck(bool answer);
    void SetSnacScript(SnacScript script);

    // Frames to the connection (channel and payload; SNAC helper below).
    bool Send(Connection& connection, uint8_t channel, const PacketBuilder& payload);
    bool SendSnac(Connection& connection, uint16_t family, uint16_t subtype, uint32_t requestId,
                  const PacketBuilder& data, uint16_t flags = 0);
    // Raw bytes to the newest BOS connection (for malformed input); false without one.
    bool SendRawToBos(const std::vector<uint8_t>& bytes);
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
    uint16_t CheckPassword(const std::string& uin,
                           const std::function<bool(const std::string&)>& ok) const;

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
    bool answerRosterCheck_ = true;
    SnacScript script_;
};

}  // namespace zavrik::test
