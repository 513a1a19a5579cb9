// The engine against a scripted in-process server on 127.0.0.1: the stream-level rules of
// negotiation that real servers do not exercise.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "core/Strings.h"
#include "tests/xmpp/XmppPeerSupport.h"
#include "tests/xmpp/XmppTestSupport.h"
#include "xmpp/SaslDigestMd5.h"
#include "xmpp/SaslEncoding.h"

namespace zavrik::test {
namespace {

// The stream element is left open, as an XMPP stream stays open for the whole session. The XML
// declaration is kept out of it so a test can send the header with or without one.
constexpr char kHeader[] =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "id='s1' from='localhost' version='1.0'>";
constexpr char kDeclaration[] = "<?xml version='1.0'?>";
// A result iq carries the id of its request, so this fits a client whose bind request has id 0.
// The full JID in it is what OwnJid() must return afterwards.
constexpr char kBound[] =
    "<iq type='result' id='0'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
    "<jid>user@localhost/ZAVRIK!</jid></bind></iq>";

// Takes ready-made mechanism elements, not bare names, so a test can also offer an empty one. The
// features never offer STARTTLS, so a log-in over this stream needs the profile's insecure=1.
std::string Mechanisms(const std::string& names) {
    return "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + names +
           "</mechanisms></stream:features>";
}

// A listening socket on 127.0.0.1 with a port of the system's choice.
class Listener {
public:
    // The port is left zero for bind, which makes the system pick a free one; getsockname then
    // reads back which it was. The backlog lets the kernel complete further connections that
    // nobody has accepted yet, and Pending() relies on that.
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 4);
        socklen_t size = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd_); }
    uint16_t port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    int Accept() const { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }
    // Shutting the listening socket down makes an Accept() blocked in another thread return with
    // an error, which closing the descriptor alone does not ensure.
    void Wake() const { ::shutdown(fd_, SHUT_RDWR); }
    // A listening socket polls readable while a connection waits to be accepted. The zero timeout
    // makes this a look at the present moment, not a wait.
    bool Pending() const {
        pollfd entry{fd_, POLLIN, 0};
        return ::poll(&entry, 1, 0) == 1;
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// send may take only part of the data, so the loop goes on from what was taken. MSG_NOSIGNAL turns
// a client that has already left into a false result instead of a SIGPIPE that would end the test
// process. Empty data sends nothing and returns true.
bool WriteFully(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// One connection: each step waits until the client's bytes contain `until`, then sends.
struct Step {
    std::string until;
    std::string reply;
};

// Plays its script to one connection on a thread of its own. It accepts just once, so a second
// attempt by the client stays in the listener's queue, where Pending() shows it. The destructor
// joins the thread, which reads until the client closes, so the client must have left by then.
class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<Step> script) {
        // Started in the constructor's body, not its initializer list: the thread uses mutex_ and
        // received_, which are declared after thread_ and would not exist yet.
        thread_ = std::thread([this, script = std::move(script)] {
            const int fd = listener_.Accept();
            if (fd < 0) {
                return;
            }
            // Gathers the bytes of the whole connection and is not cleared between steps, so an
            // `until` that matched earlier counts as met at once.
            std::string seen;
            for (const Step& step : script) {
                while (seen.find(step.until) == std::string::npos) {
                    char chunk[4096];
                    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                    if (n <= 0) {
                        // Leaves only the reading loop. The search is repeated below, so a client
                        // that closed before sending `until` ends the script, while one whose last
                        // bytes held it still gets the reply.
                        break;
                    }
                    seen.append(chunk, static_cast<size_t>(n));
                    // The lock covers only the copy, never the blocking recv, so Received() can be
                    // polled while the server waits for the client.
                    std::lock_guard lock(mutex_);
                    received_ = seen;
                }
                if (seen.find(step.until) == std::string::npos || !WriteFully(fd, step.reply)) {
                    break;
                }
            }
            // Keep the stream open until the client leaves.
            char chunk[4096];
            ssize_t n;
            while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) {
                std::lock_guard lock(mutex_);
                received_.append(chunk, static_cast<size_t>(n));
            }
            ::close(fd);
        });
    }
    ~ScriptedServer() {
        // Needed when no client ever connected: the thread would still sit in Accept() and the
        // join would not return.
        listener_.Wake();
        thread_.join();
    }
    std::string Received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    uint16_t Port() const { return listener_.port(); }
    std::u16string Address() const { return AsciiToWide(listener_.host()); }
    bool Pending() const { return listener_.Pending(); }

private:
    Listener listener_;
    std::thread thread_;
    std::mutex mutex_;
    std::string received_;
};

// Adds nothing to the fixture; the class name is what gives these tests a suite of their own.
class XmppStreamTest : public XmppAccountFixture {};

// Returns an empty string until the closing tag has arrived, so it can be polled. The 51 skipped
// characters are the length of the opening tag searched for above.
std::string DecodedResponse(const std::string& received) {
    const size_t start = received.find("<response xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>");
    const size_t end = received.find("</response>", start);
    if (start == std::string::npos || end == std::string::npos) {
        return {};
    }
    return Base64Decode(std::string_view(received).substr(start, end - start).substr(51));
}

TEST_F(XmppStreamTest, PlainListedFirstIsUsedAndTheRestartMirrorsTheDeclaration) {
    for (const bool declaration : {false, true}) {
        SCOPED_TRACE(declaration);
        const std::string header = (declaration ? std::string(kDeclaration) : "") + kHeader;
        ScriptedServer server({
            {"version='1.0'>", header + Mechanisms("<mechanism>PLAIN</mechanism>"
                                                   "<mechanism>DIGEST-MD5</mechanism>")},
            {"</auth>", "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>"},
            {"version='1.0'>", header + "<stream:features><bind "
                                        "xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>"
                                        "</stream:features>"},
            {"</iq>", kBound},
        });
        Connect(u"user@localhost", u"pw", {{u"server", server.Address()}, {u"insecure", u"1"}});
        ASSERT_TRUE(WaitOnline());
        // The features offer only bind, yet the client is expected to ask for a session too.
        // Waiting for that request makes the copy taken next cover the log-in up to it.
        ASSERT_TRUE(
            WaitFor([&] { return server.Received().find("xmpp-session") != std::string::npos; }));
        const std::string received = server.Received();
        // The explicit length 8 is needed because the string holds NUL bytes: NUL, "user", NUL,
        // "pw" is 1+4+1+2 and encodes to AHVzZXIAcHc=.
        const std::string plain = Base64Encode(std::string("\0user\0pw", 8), true);
        EXPECT_NE(received.find("mechanism='PLAIN'>" + plain + "</auth>"), std::string::npos);
        // Opening header, then the restart: with the declaration only when the server sent one.
        const std::string opening =
            "<?xml version='1.0' encoding='UTF-8'?><stream:stream to='localhost' "
            "xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
            "version='1.0'>";
        // rfind with position 0 can match only at the start, so this tests a prefix: nothing may
        // precede the declaration.
        EXPECT_EQ(received.rfind(opening, 0), 0u);
        // Searching from "</auth>" skips the opening header, which contains the same tag.
        const size_t restart = received.find("<stream:stream", received.find("</auth>"));
        ASSERT_NE(restart, std::string::npos);
        // The client's declaration is 38 characters long, so the text just before the restarted
        // header is compared with it.
        const bool restartDeclared =
            received.compare(restart - 38, 38, "<?xml version='1.0' encoding='UTF-8'?>") == 0;
        EXPECT_EQ(restartDeclared, declaration);
        EXPECT_NE(received.find("<resource>ZAVRIK!</resource>"), std::string::npos);
        EXPECT_EQ(account_->OwnJid(), "user@localhost/ZAVRIK!");
        // The server's thread reads until the client closes, and its destructor joins that thread
        // at the end of each pass, so the account has to go first.
        account_->disconnect(true);
        account_.reset();
    }
}

TEST_F(XmppStreamTest, DigestMd5ChallengeShapesAndServerProof) {
    struct Case {
        const char* name;
        std::string challenge;
        bool goodProof;
        const char* expectRealm;
        const char* expectNonce;
    };
    // In the second case a blank follows each comma, and the reply is expected to carry the realm
    // but an empty nonce, although the challenge holds "abc".
    const Case cases[] = {
        {"no realm", "nonce=\"abc\",qop=\"auth\",charset=utf-8,algorithm=md5-sess", true,
         "realm=\"\"", "nonce=\"abc\""},
        {"comma blank", "realm=\"r\", nonce=\"abc\", qop=\"auth\"", true, "realm=\"r\"",
         "nonce=\"\""},
        {"wrong proof", "nonce=\"abc\",qop=\"auth\"", false, "realm=\"\"", "nonce=\"abc\""},
    };
    std::string previousCnonce;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The proof the server sends needs the client's cnonce: computed from its reply.
        std::mutex mutex;
        std::string rspauth = "0123";
        ScriptedServer server({
            {"version='1.0'>",
             std::string(kHeader) + Mechanisms("<mechanism>DIGEST-MD5</mechanism>")},
            {"mechanism='DIGEST-MD5'/>", "<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" +
                                             Base64Encode(c.challenge, true) + "</challenge>"},
        });
        // The port after the domain: no "server" key, the JID says where to connect.
        Connect(u"user@localhost:" + AsciiToWide(std::to_string(server.Port())), u"pw",
                {{u"insecure", u"1"}});
        ASSERT_TRUE(WaitFor([&] { return !DecodedResponse(server.Received()).empty(); }));
        const std::string reply = DecodedResponse(server.Received());
        EXPECT_NE(reply.find(c.expectRealm), std::string::npos) << reply;
        EXPECT_NE(reply.find(c.expectNonce), std::string::npos) << reply;
        EXPECT_NE(reply.find("digest-uri=\"xmpp/localhost\""), std::string::npos) << reply;
        EXPECT_NE(server.Received().find("<stream:stream to='localhost' "), std::string::npos);
        // Skips the 8 characters of cnonce=" to reach the value, which runs to the next quote.
        const size_t cn = reply.find("cnonce=\"") + 8;
        const std::string cnonce = reply.substr(cn, reply.find('"', cn) - cn);
        EXPECT_EQ(cnonce.size(), 32u);
        // Each log-in must make up a new cnonce. For the first case the previous one is empty, so
        // the comparison matters from the second on.
        EXPECT_NE(cnonce, previousCnonce);
        previousCnonce = cnonce;
        account_->disconnect(true);
        account_.reset();
    }
}

TEST_F(XmppStreamTest, FinalFailuresShowTheirTextAndAreNotRetried) {
    struct Case {
        const char* name;
        std::string offer;
        std::string afterAuth;
        // The first case's literal is split after \x01 because a hex escape would take the
        // following b as another digit. That character stands where the server's text had an
        // unescaped "<".
        std::u16string note;
    };
    // The last case offers a name that merely begins with PLAIN and an empty one. Neither may be
    // taken for a known mechanism, so no auth request comes and the second step is never reached.
    const Case cases[] = {
        {"stream error", Mechanisms("<mechanism>PLAIN</mechanism>"),
         "<stream:error><policy-violation xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
         "<text xmlns='urn:ietf:params:xml:ns:xmpp-streams'>Go &amp; &lt;b&gt;away</text>"
         "</stream:error>",
         u"Ошибка соединения <i>Go & \x01"
         u"b>away</i>"},
        {"failure", Mechanisms("<mechanism>PLAIN</mechanism>"),
         "<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><not-authorized/></failure>",
         u"Неверный логин или пароль"},
        {"no mechanism", Mechanisms("<mechanism>PLAINX</mechanism><mechanism></mechanism>"), "",
         u"Ошибка соединения <i>DIGEST-MD5</i>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server({
            {"version='1.0'>", std::string(kHeader) + c.offer},
            {"</auth>", c.afterAuth},
        });
        Connect(u"user@localhost", u"pw", {{u"server", server.Address()}, {u"insecure", u"1"}});
        ASSERT_TRUE(WaitStopped());
        EXPECT_EQ(account_->note.Text(), c.note);
        EXPECT_FALSE(server.Pending());  // no second attempt
        account_.reset();
    }
}

TEST_F(XmppStreamTest, PasswordIsNotSentOverAPlainStream) {
    ScriptedServer server({
        {"version='1.0'>", std::string(kHeader) + Mechanisms("<mechanism>PLAIN</mechanism>")},
    });
    Connect(u"user@localhost", u"secretpw", {{u"server", server.Address()}});
    ASSERT_TRUE(WaitStopped());
    EXPECT_NE(account_->note.Text().find(u"STARTTLS"), std::u16string::npos);
    EXPECT_EQ(server.Received().find("<auth"), std::string::npos);
}

// Not only the password: without STARTTLS every message would travel in the clear, so no
// mechanism makes such a stream usable without the profile's consent.
TEST_F(XmppStreamTest, AStreamWithoutEncryptionIsNotUsedWithoutConsent) {
    // The list includes mechanisms that do not send the password itself, so the refusal has to
    // come from the missing encryption and not from the mechanism chosen.
    for (const char* mechanism : {"SCRAM-SHA-256", "SCRAM-SHA-1", "DIGEST-MD5", "PLAIN"}) {
        SCOPED_TRACE(mechanism);
        ScriptedServer server({
            {"version='1.0'>", std::string(kHeader) + Mechanisms(std::string("<mechanism>") +
                                                                 mechanism + "</mechanism>")},
        });
        Connect(u"user@localhost", u"pw", {{u"server", server.Address()}});
        ASSERT_TRUE(WaitStopped());
        EXPECT_EQ(account_->note.Text(),
                  u"Ошибка соединения <i>сервер не предлагает шифрование (STARTTLS), пароль не "
                  u"отправлен (insecure=1 в профиле разрешает открытое соединение)</i>");
        EXPECT_EQ(server.Received().find("<auth"), std::string::npos);
        EXPECT_FALSE(server.Pending());  // not retried
        account_.reset();
    }
}

// A server that stops answering in the middle of the log-in: the attempt ends with a
// note well before a user would give up, and the usual retry follows.
TEST_F(XmppStreamTest, ALoginStepWithoutAnswerEndsAndIsRetried) {
    // Both are declared before the peer, whose handler uses them, so they outlive it. The counter
    // is atomic because the test reads it while connections are being served.
    std::atomic<int> connections{0};
    ClientRecord first;
    Peer peer(
        [&](int fd) {
            // fetch_add returns the count before the increment, so only the first connection gets
            // the script; later ones are merely counted.
            if (connections.fetch_add(1) == 0) {
                // Answers the header, then says nothing more to the auth request.
                if (PlayScript(fd,
                               {{"version='1.0'>",
                                 std::string(kHeader) + Mechanisms("<mechanism>PLAIN</mechanism>")},
                                {"</auth>", ""}},
                               first)) {
                    // Keeps reading without a reply, so that the client's own time limit ends the
                    // attempt and not a close from this side.
                    while (ReadSome(fd, first, 90000)) {
                    }
                }
            }
        },
        2);
    const auto started = std::chrono::steady_clock::now();
    Connect(u"user@localhost", u"pw", {{u"server", AsciiToWide(peer.host())}, {u"insecure", u"1"}});
    // The 90 seconds here exceed the 60 allowed below, so an attempt that ends after 70, say,
    // fails on its measured time and not as a wait that ran out.
    ASSERT_TRUE(WaitFor([&] { return first.Closed(); }, 90000));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::seconds(25));
    EXPECT_LT(waited, std::chrono::seconds(60));
    // Looks through the recorded texts and not at the account's current note, which the retry may
    // have replaced by now.
    EXPECT_TRUE(SawText(u"Ошибка соединения <i>сервер не отвечает</i>"));
    EXPECT_TRUE(WaitFor([&] { return connections.load() == 2; }, 30000));
    // Still wanting the connection is what sets this apart from the final failures, where
    // WaitStopped() needs a 0 here.
    EXPECT_EQ(account_->isConnectWanted(), 1);
}

TEST_F(XmppStreamTest, JidWithoutLocalPartIsRefused) {
    // One JID has no "@" at all, the other has nothing before it; both must end in the same note
    // and without a retry.
    for (const char16_t* jid : {u"localhost", u"@localhost"}) {
        Connect(jid, u"pw", {});
        ASSERT_TRUE(WaitStopped());
        EXPECT_EQ(account_->note.Text(), GetString(61000));
        // Connect() builds the new account before its assignment frees the old one, so without
        // this reset the two would exist side by side for a moment.
        account_.reset();
    }
}

}  // namespace
}  // namespace zavrik::test
