#pragma once
// A scripted XMPP server side for one loopback connection, built on the transport tests'
// peers: it waits for what the client has sent, answers, and records every byte. The
// serving thread writes the record under its lock; the test thread reads it. Every wait
// is bounded, so an engine that hangs fails the test instead of stalling it.

#include <poll.h>
#include <sys/socket.h>

#include <mutex>
#include <string>
#include <vector>

#include "tests/net/NetTestSupport.h"

namespace zavrik::test {

inline constexpr char kServerHeader[] =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "id='s1' from='localhost' version='1.0'>";
inline constexpr char kBindFeatures[] =
    "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>";
inline constexpr char kBound[] =
    "<iq type='result' id='0'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
    "<jid>user@localhost/ZAVRIK!</jid></bind></iq>";
inline constexpr char kSuccess[] = "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>";

inline std::string Mechanisms(const std::string& names) {
    return "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + names +
           "</mechanisms></stream:features>";
}

// What the client sent on the connection, and whether it has closed it.
class ClientRecord {
public:
    void Append(const char* data, size_t size) {
        std::lock_guard lock(mutex_);
        bytes_.append(data, size);
    }
    void MarkClosed() {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    std::string Text() const {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    bool Contains(const std::string& part) const { return Text().find(part) != std::string::npos; }
    bool Closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

private:
    mutable std::mutex mutex_;
    std::string bytes_;
    bool closed_ = false;
};

// Reads what is there within `timeoutMs`; false when the client closed or nothing came.
inline bool ReadSome(int fd, ClientRecord& record, int timeoutMs = 10000) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, timeoutMs) != 1) {
        return false;
    }
    char chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
        record.MarkClosed();
        return false;
    }
    record.Append(chunk, static_cast<size_t>(n));
    return true;
}

// Each step waits until the client's bytes after the previous step's match hold `until`
// (empty: at once), then sends.
struct ScriptStep {
    std::string until;
    std::string reply;
};

inline bool PlayScript(int fd, const std::vector<ScriptStep>& script, ClientRecord& record) {
    size_t from = 0;
    for (const ScriptStep& step : script) {
        size_t at;
        while ((at = record.Text().find(step.until, from)) == std::string::npos) {
            if (!ReadSome(fd, record)) {
                return false;
            }
        }
        from = at + step.until.size();
        if (!WriteFully(fd, step.reply)) {
            return false;
        }
    }
    return true;
}

// Keeps reading until the client closes (or, for a hung client, a quiet spell passes).
inline void DrainUntilClosed(int fd, ClientRecord& record) {
    while (ReadSome(fd, record)) {
    }
}

// The server's side of a whole PLAIN log-in up to the bound resource.
inline std::vector<ScriptStep> LoginScript() {
    return {
        {"version='1.0'>", std::string(kServerHeader) + Mechanisms("<mechanism>PLAIN</mechanism>")},
        {"</auth>", kSuccess},
        {"version='1.0'>", std::string(kServerHeader) + kBindFeatures},
        {"</iq>", kBound},
    };
}

}  // namespace zavrik::test
