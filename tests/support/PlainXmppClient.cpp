/*
 * Drives a minimal XMPP log-in over a blocking loopback socket. LogIn alternates Send and
 * ReadUntil, so a request goes out only after the reply to the one before it has arrived. The text
 * read gathers in received_, and an offset moves past each match, which keeps the features of the
 * second stream apart from those of the first. Close ends the stream and waits for the server's
 * own end before it gives up the socket.
 */
#include "tests/support/PlainXmppClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "tests/support/TestTime.h"
#include "xmpp/SaslEncoding.h"

namespace zavrik::test {
namespace {

constexpr char kStreamHeader[] =
    "<?xml version='1.0'?><stream:stream to='localhost' xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";

}  // namespace

PlainXmppClient::~PlainXmppClient() {
    Close();
}

bool PlainXmppClient::LogIn(uint16_t port, const std::string& user, const std::string& password,
                            const std::string& resource, int timeoutMs) {
    Close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 ||
        ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        Close();
        return false;
    }
    // PLAIN joins an empty authorization identity, the user and the password with NUL bytes: "a"
    // and "b" give the four bytes 00 61 00 62. A "\0" literal would convert to an empty string,
    // hence the counted constructor.
    const std::string plain = std::string(1, '\0') + user + std::string(1, '\0') + password;
    size_t from = 0;
    // The chain stops at the first step that fails. After <success the XML stream starts anew, so
    // the header is sent a second time and new features are awaited before the bind.
    const bool bound =
        Send(kStreamHeader) &&
        ReadUntil("</stream:features>", "</stream:stream>", from, timeoutMs) &&
        Send("<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='PLAIN'>" +
             Base64Encode(plain, false) + "</auth>") &&
        ReadUntil("<success", "<failure", from, timeoutMs) && Send(kStreamHeader) &&
        ReadUntil("</stream:features>", "</stream:stream>", from, timeoutMs) &&
        Send("<iq type='set' id='bind'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><resource>" +
             resource + "</resource></bind></iq>") &&
        ReadUntil("</jid>", "type='error'", from, timeoutMs);
    if (!bound) {
        Close();
    }
    return bound;
}

bool PlainXmppClient::Send(const std::string& stanza) {
    size_t done = 0;
    while (fd_ >= 0 && done < stanza.size()) {
        // One send may take only part of the text, so the loop goes on from `done`. MSG_NOSIGNAL
        // turns a connection closed by the peer into an error return instead of a SIGPIPE that
        // would end the test process.
        const ssize_t n = ::send(fd_, stanza.data() + done, stanza.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return fd_ >= 0;
}

void PlainXmppClient::Close() {
    if (fd_ < 0) {
        return;
    }
    Send("</stream:stream>");
    ::shutdown(fd_, SHUT_WR);
    // The server answers with its own end of the stream once it has let the resource go.
    size_t from = received_.size();
    // The empty failure text switches that check off: the wait ends at the closing tag, at the end
    // of the connection or after 5 seconds.
    ReadUntil("</stream:stream>", "", from, 5000);
    ::close(fd_);
    fd_ = -1;
}

bool PlainXmppClient::ReadUntil(const std::string& part, const std::string& failure, size_t& from,
                                int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = DeadlineIn(timeoutMs);
    for (;;) {
        // The search covers all text since `from`, not just the newest chunk, so a tag split over
        // two reads, "</ji" and then "d>", is still found.
        const size_t at = received_.find(part, from);
        if (at != std::string::npos) {
            from = at + part.size();
            return true;
        }
        if (!failure.empty() && received_.find(failure, from) != std::string::npos) {
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd entry{fd_, POLLIN, 0};
        // The deadline is fixed once, so a server that sends small pieces cannot stretch the wait.
        // A timeout (0) and a poll error (-1) both end it.
        if (left <= 0 || ::poll(&entry, 1, static_cast<int>(left)) != 1) {
            return false;
        }
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            return false;
        }
        received_.append(chunk, static_cast<size_t>(n));
    }
}

}  // namespace zavrik::test
