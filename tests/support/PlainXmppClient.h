#pragma once
// A bare-bones XMPP client for the tests that need many peers on a real server at once:
// one TCP connection to 127.0.0.1, PLAIN on the plain stream, a bound resource, stanzas
// written as given. It reads only during the log-in; what the server sends later waits in
// the socket (a few presences), and the destructor closes the stream. Owned by one thread.

#include <cstdint>
#include <string>

namespace zavrik::test {

class PlainXmppClient {
public:
    PlainXmppClient() = default;
    PlainXmppClient(const PlainXmppClient&) = delete;
    PlainXmppClient& operator=(const PlainXmppClient&) = delete;
    ~PlainXmppClient();

    // Logs in as user@localhost/resource; true once the resource is bound.
    bool LogIn(uint16_t port, const std::string& user, const std::string& password,
               const std::string& resource, int timeoutMs = 15000);
    bool Send(const std::string& stanza);
    // Ends the stream and the connection: the server tells the contacts the resource left.
    void Close();
    // The server's words when LogIn failed.
    const std::string& Received() const { return received_; }

private:
    // Reads until the text since `from` holds `part` (true) or holds `failure`, the
    // connection ends or the time runs out (false).
    bool ReadUntil(const std::string& part, const std::string& failure, size_t& from,
                   int timeoutMs);

    int fd_ = -1;
    std::string received_;
};

}  // namespace zavrik::test
