// X-GOOGLE-TOKEN end to end: a scripted XMPP server offers the mechanism, and an HTTPS
// accounts endpoint of the test (its certificate from a CA made at run time, trusted
// through the profile's "cafile") answers both form posts.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "tests/net/TlsTestSupport.h"
#include "tests/xmpp/XmppPeerSupport.h"
#include "tests/xmpp/XmppTestSupport.h"
#include "xmpp/SaslEncoding.h"

namespace zavrik::test {
namespace {

constexpr char16_t kPassword[] = u"p@ss word&=п";
constexpr char kEncodedPassword[] = "p%40ss+word%26%3d%d0%bf";
constexpr char kToken[] = "tok&en-9";

// Answers requests on each connection until the client leaves: ClientAuth with
// `firstAnswer`, IssueAuthToken with the token.
class AccountsEndpoint {
public:
    struct Request {
        int connection = 0;
        std::string head;
        std::string body;
    };

    std::string firstAnswer = "SID=sid1\r\nLSID=lsid2\r\nAuth=auth3\r\n";

    void Serve(SSL* ssl) {
        const int connection = connections_++;
        for (;;) {
            Request request;
            request.connection = connection;
            char c = 0;
            while (request.head.find("\r\n\r\n") == std::string::npos) {
                if (SSL_read(ssl, &c, 1) != 1) {
                    return;
                }
                request.head.push_back(c);
            }
            const size_t at = request.head.find("Content-Length: ");
            size_t length = at == std::string::npos ? 0 : std::stoul(request.head.substr(at + 16));
            while (length > 0 && SSL_read(ssl, &c, 1) == 1) {
                request.body.push_back(c);
                --length;
            }
            const bool first = request.head.rfind("POST /accounts/ClientAuth ", 0) == 0;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            const std::string body = first ? firstAnswer : kToken;
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                body;
            if (SSL_write(ssl, answer.data(), static_cast<int>(answer.size())) <= 0) {
                return;
            }
        }
    }
    std::vector<Request> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    int connections_ = 0;  // the serving thread's alone
    std::mutex mutex_;
    std::vector<Request> requests_;
};

class XmppGoogleTokenTest : public XmppAccountFixture {
protected:
    void SetUp() override {
        XmppAccountFixture::SetUp();
        WritePem(caFile_, ca_.cert.get());
    }

    // Logs in with the token host pointing at `https`, the XMPP stream at `xmpp`.
    void ConnectThrough(const TlsServer& https, const Peer& xmpp, bool trustCa) {
        tokenHost_ = "localhost:" + std::to_string(https.port());
        const std::vector<std::pair<std::u16string, std::u16string>> keys = {
            {u"server", AsciiToWide(xmpp.host())},
            {u"insecure", u"1"},
            {u"tokenhost", AsciiToWide(tokenHost_)},
            {u"cafile", trustCa ? AsciiToWide(caFile_) : u""}};
        Connect(u"user@localhost", kPassword, keys);
    }

    std::string caFile_ = home_.path() + "/ca.pem";
    Authority ca_{"Zavrik Token CA"};
    Authority::Leaf leaf_ = ca_.Issue({"localhost", "DNS:localhost"});
    AccountsEndpoint endpoint_;
    std::string tokenHost_;
};

std::vector<ScriptStep> TokenLoginScript() {
    std::vector<ScriptStep> script = LoginScript();
    script[0].reply = std::string(kServerHeader) + Mechanisms(
                                                       "<mechanism>X-GOOGLE-TOKEN</mechanism>"
                                                       "<mechanism>PLAIN</mechanism>");
    return script;
}

TEST_F(XmppGoogleTokenTest, BothPostsThenTheTokenLogsIn) {
    TlsServer https(
        leaf_, [this](SSL* ssl) { endpoint_.Serve(ssl); }, 2);
    ClientRecord record;
    Peer xmpp([&](int fd) {
        PlayScript(fd, TokenLoginScript(), record);
        DrainUntilClosed(fd, record);
    });
    ConnectThrough(https, xmpp, true);
    ASSERT_TRUE(WaitOnline());
    EXPECT_TRUE(SawText(u"Проверка имени и пароля"));
    EXPECT_TRUE(
        SawText(u"Соединение с сервером регистрации <i>" + AsciiToWide(tokenHost_) + u"</i>"));

    const std::vector<AccountsEndpoint::Request> requests = endpoint_.Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_NE(request.head.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"),
                  std::string::npos);
        EXPECT_NE(request.head.find("\r\nHost: " + tokenHost_ + "\r\n"), std::string::npos);
        EXPECT_NE(request.head.find("\r\nUser-Agent: Google Talk\r\n"), std::string::npos);
        EXPECT_EQ(request.head.find("Cookie:"), std::string::npos);
    }
    EXPECT_EQ(requests[0].head.rfind("POST /accounts/ClientAuth ", 0), 0u);
    EXPECT_EQ(requests[0].body, std::string("Email=user%40localhost&Passwd=") + kEncodedPassword +
                                    "&PersistentCookie=false&source=googletalk");
    EXPECT_EQ(requests[1].head.rfind("POST /accounts/IssueAuthToken ", 0), 0u);
    // The first answer's lines, trimmed and joined as one form.
    EXPECT_EQ(requests[1].body, "SID=sid1&LSID=lsid2&Auth=auth3&service=mail&Session=true\r\n");
    EXPECT_EQ(requests[1].connection, requests[0].connection);  // the connection is kept

    const std::string blob = Base64Encode(std::string("\0user@localhost\0", 16) + kToken, true);
    EXPECT_TRUE(record.Contains(
        "<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='X-GOOGLE-TOKEN'>" + blob +
        "</auth>"))
        << record.Text();
    EXPECT_EQ(LogText().find("p@ss"), std::string::npos);
    EXPECT_EQ(LogText().find(kEncodedPassword), std::string::npos);
    account_->disconnect(true);
    account_.reset();
}

TEST_F(XmppGoogleTokenTest, NoTokenIsABadLoginAndNothingReachesTheXmppServer) {
    struct Case {
        const char* name;
        std::string firstAnswer;
        bool trustCa;
        size_t requests;  // that reached the endpoint
    };
    const Case cases[] = {
        {"answer without LSID", "SID=sid1\r\nAuth=auth3\r\n", true, 1},
        {"error answer", "Error=BadAuthentication\r\n", true, 1},
        // The password is not posted to a host whose certificate does not check out.
        {"untrusted certificate", endpoint_.firstAnswer, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountsEndpoint endpoint;
        endpoint.firstAnswer = c.firstAnswer;
        TlsServer https(
            leaf_, [&](SSL* ssl) { endpoint.Serve(ssl); }, 2);
        ClientRecord record;
        Peer xmpp([&](int fd) {
            PlayScript(fd, TokenLoginScript(), record);
            DrainUntilClosed(fd, record);
        });
        ConnectThrough(https, xmpp, c.trustCa);
        ASSERT_TRUE(WaitStopped());
        EXPECT_EQ(account_->note.Text(), u"Неверный логин или пароль");
        EXPECT_EQ(endpoint.Requests().size(), c.requests);
        EXPECT_FALSE(record.Contains("<auth"));
        // The fetch's own note is gone whatever the outcome.
        EXPECT_EQ(GetStatusBoard().NewestText().find(u"регистрации"), std::u16string::npos);
        account_.reset();
    }
}

TEST_F(XmppGoogleTokenTest, DisconnectEndsAFetchThatGetsNoAnswer) {
    std::atomic<bool> asked{false};
    TlsServer https(leaf_, [&](SSL* ssl) {
        // Reads the request, then stays silent until the client leaves (or ten seconds pass,
        // so that a client that never leaves fails the test instead of hanging it).
        const timeval patience{10, 0};
        ::setsockopt(SSL_get_fd(ssl), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        char c = 0;
        while (SSL_read(ssl, &c, 1) == 1) {
            asked.store(true);
        }
    });
    Peer xmpp([&](int fd) {
        ClientRecord record;
        PlayScript(fd, TokenLoginScript(), record);
        DrainUntilClosed(fd, record);
    });
    ConnectThrough(https, xmpp, true);
    ASSERT_TRUE(WaitFor([&] { return asked.load(); }));
    account_->disconnect(true);
    // At once, not after the token request's own time-out.
    ASSERT_TRUE(WaitFor([&] { return !account_->IsRunning(); }, 5000));
    // Ended by the user, not refused by the service: no verdict on the password.
    EXPECT_TRUE(account_->note.Empty()) << WideToUtf8(account_->note.Text());
    account_.reset();
}

// The token service never answers: the log-in ends like any other step without an answer,
// which says nothing against the password, so it is tried again.
TEST_F(XmppGoogleTokenTest, AFetchWithoutAnswerEndsTheAttemptWithoutAVerdict) {
    std::atomic<bool> asked{false};
    TlsServer https(leaf_, [&](SSL* ssl) {
        const timeval patience{90, 0};
        ::setsockopt(SSL_get_fd(ssl), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        char c = 0;
        while (SSL_read(ssl, &c, 1) == 1) {
            asked.store(true);
        }
    });
    Peer xmpp([&](int fd) {
        ClientRecord record;
        PlayScript(fd, TokenLoginScript(), record);
        DrainUntilClosed(fd, record);
    });
    ConnectThrough(https, xmpp, true);
    ASSERT_TRUE(WaitFor([&] { return asked.load(); }));
    EXPECT_TRUE(
        WaitFor([&] { return SawText(u"Ошибка соединения <i>сервер не отвечает</i>"); }, 90000));
    EXPECT_FALSE(SawText(u"Неверный логин или пароль"));
    EXPECT_EQ(account_->isConnectWanted(), 1);
    account_->disconnect(true);
    account_.reset();
}

}  // namespace
}  // namespace zavrik::test
