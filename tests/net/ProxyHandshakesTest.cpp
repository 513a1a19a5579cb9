#include "net/ProxyHandshakes.h"

#include <gtest/gtest.h>

#include <mutex>

#include "core/Format.h"
#include "core/Strings.h"
#include "net/ProxyConfig.h"
#include "net/ProxyTcpConnection.h"
#include "tests/net/NetTestSupport.h"

namespace zavrik {
namespace {

using namespace std::string_literals;

// One exchange of a scripted proxy: read this many bytes (or up to a delimiter), then
// answer with the reply.
struct Step {
    size_t read = 0;
    std::string until;
    std::string reply;
    bool closeAfter = false;
};

// A fake proxy serving one client: it plays the steps, records what it read and then
// echoes whatever else arrives, standing in for the target behind the tunnel.
class FakeProxy {
public:
    explicit FakeProxy(std::vector<Step> steps)
        : peer_([this, steps = std::move(steps)](int fd) {
              std::string got;
              for (const Step& step : steps) {
                  const bool ok = step.until.empty() ? test::ReadFully(fd, got, step.read)
                                                     : test::ReadUntil(fd, got, step.until);
                  Record(got);
                  if (!ok || !test::WriteFully(fd, step.reply) || step.closeAfter) {
                      return;
                  }
              }
              test::Echo(fd);
          }) {}

    std::string host() const { return peer_.host(); }
    std::string Received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    void Record(const std::string& got) {
        std::lock_guard lock(mutex_);
        received_ = got;
    }
    std::mutex mutex_;
    std::string received_;
    test::Peer peer_;
};

class ProxyHandshakes : public testing::Test {
protected:
    void TearDown() override { SetProxyConfig({}); }
    void UseProxy(ProxyType type, const std::string& host, std::string login = {},
                  std::string password = {}) {
        SetProxyConfig({static_cast<uint32_t>(type), host, std::move(login), std::move(password)});
    }
    // After a successful handshake the tunnel carries bytes both ways.
    static void ExpectTunnel(ProxyTcpConnection& connection) {
        ASSERT_TRUE(connection.SendAll("ping", 4));
        char reply[4];
        ASSERT_TRUE(connection.ReceiveExact(reply, 4));
        EXPECT_EQ(std::string(reply, 4), "ping");
        EXPECT_TRUE(connection.status.Empty());
    }
    static WString ProxyError(const WString& inner = {}) {
        return Format(GetStringView(57), inner);
    }
};

const std::string kSocks5Ok = "\x05\x00\x00\x01\x7f\x00\x00\x01\x04\x38"s;

TEST_F(ProxyHandshakes, Socks5WireBytes) {
    struct Case {
        const char* name;
        ProxyType type;
        std::string login, password, target;
        std::vector<Step> steps;
        std::string lastRead;  // what the proxy read by the end of the handshake
    };
    const Case cases[] = {
        {"no login",
         ProxyType::Socks5,
         "",
         "",
         "10.0.0.7:5190",
         {{3, "", "\x05\x00"s}, {10, "", kSocks5Ok}},
         "\x05\x01\x00"s
         "\x05\x01\x00\x01\x0a\x00\x00\x07\x14\x46"s},
        {"login, empty password",
         ProxyType::Socks5,
         "bob",
         "",
         "10.0.0.7:5190",
         {{4, "", "\x05\x02"s}, {6, "", "\x01\x00"s}, {10, "", kSocks5Ok}},
         "\x05\x02\x00\x02"s
         "\x01\x03"
         "bob"
         "\x00"s
         "\x05\x01\x00\x01\x0a\x00\x00\x07\x14\x46"s},
        {"login but no auth chosen",
         ProxyType::Socks5,
         "bob",
         "pw",
         "10.0.0.7:5190",
         {{4, "", "\x05\x00"s}, {10, "", kSocks5Ok}},
         "\x05\x02\x00\x02"s
         "\x05\x01\x00\x01\x0a\x00\x00\x07\x14\x46"s},
        {"name sent to the proxy",
         ProxyType::Socks5Dns,
         "",
         "",
         "im.example:5222",
         {{3, "", "\x05\x00"s}, {17, "", kSocks5Ok}},
         "\x05\x01\x00"s
         "\x05\x01\x00\x03\x0a"
         "im.example"
         "\x14\x66"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProxy proxy(c.steps);
        UseProxy(c.type, proxy.host(), c.login, c.password);
        ProxyTcpConnection connection;
        ASSERT_TRUE(connection.Open(c.target, 1));
        EXPECT_EQ(proxy.Received(), c.lastRead);
        ExpectTunnel(connection);
    }
}

TEST_F(ProxyHandshakes, Socks4WireBytes) {
    FakeProxy proxy({{11, "", "\x00\x5a\x00\x00\x00\x00\x00\x00"s}});
    UseProxy(ProxyType::Socks4, proxy.host(), "me");
    ProxyTcpConnection connection;
    ASSERT_TRUE(connection.Open("10.0.0.7", 5190));
    EXPECT_EQ(proxy.Received(),
              "\x04\x01\x14\x46\x0a\x00\x00\x07"
              "me"
              "\x00"s);
    ExpectTunnel(connection);
}

TEST_F(ProxyHandshakes, HttpConnectRequests) {
    struct Case {
        const char* name;
        std::string login, password, target;
        uint16_t port;
        std::string request;
    };
    const Case cases[] = {
        {"port from the text", "", "", "im.example:5222", 1,
         "CONNECT im.example:5222 HTTP/1.0\n\n"},
        {"port argument", "", "", "im.example", 443, "CONNECT im.example:443 HTTP/1.0\n\n"},
        {"port 0 means 5190", "", "", "im.example", 0, "CONNECT im.example:5190 HTTP/1.0\n\n"},
        {"login sends basic credentials", "Aladdin", "open sesame", "h:1", 0,
         "CONNECT h:1 HTTP/1.0\nProxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProxy proxy({{0, "\n\n", "HTTP/1.0 200 Connection established\r\nVia: x\r\n\r\n"}});
        UseProxy(ProxyType::HttpConnect, proxy.host(), c.login, c.password);
        ProxyTcpConnection connection;
        ASSERT_TRUE(connection.Open(c.target, c.port));
        EXPECT_EQ(proxy.Received(), c.request);
        ExpectTunnel(connection);
    }
}

// Refusals by the proxy: the handshake fails, and string 57 wraps the (empty) text.
TEST_F(ProxyHandshakes, RefusalsGiveTheProxyErrorText) {
    struct Case {
        const char* name;
        ProxyType type;
        std::string login;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"socks5 no acceptable method", ProxyType::Socks5, "", {{3, "", "\x05\xff"s}}},
        {"socks5 reply with a domain name",
         ProxyType::Socks5,
         "",
         {{3, "", "\x05\x00"s}, {10, "", "\x05\x00\x00\x03\x04host\x00\x50"s}}},
        {"socks5 connect refused",
         ProxyType::Socks5,
         "",
         {{3, "", "\x05\x00"s}, {10, "", "\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00"s}}},
        {"socks5 login refused",
         ProxyType::Socks5,
         "u",
         {{4, "", "\x05\x02"s}, {4, "", "\x01\x01"s}}},
        {"socks4 rejected", ProxyType::Socks4, "", {{9, "", "\x00\x5b\x00\x00\x00\x00\x00\x00"s}}},
        {"http 407 at its line",
         ProxyType::HttpConnect,
         "",
         {{0, "\n\n", "HTTP/1.0 407 Proxy Authentication Required\r\n"}}},
        {"http 403 at the empty line",
         ProxyType::HttpConnect,
         "",
         {{0, "\n\n", "HTTP/1.0 403 Forbidden\r\nX: 200\r\n\r\n"}}},
        {"http closes before the empty line",
         ProxyType::HttpConnect,
         "",
         {{0, "\n\n", "HTTP/1.0 200 OK\r\n", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProxy proxy(c.steps);
        UseProxy(c.type, proxy.host(), c.login);
        ProxyTcpConnection connection;
        EXPECT_FALSE(connection.Open("10.0.0.7:5190", 0));
        EXPECT_EQ(connection.status.Text(), ProxyError());
    }
}

TEST_F(ProxyHandshakes, UnreachableProxyWrapsTheSocketError) {
    uint16_t port = 0;
    {
        test::Listener closed;
        port = closed.port();
    }
    UseProxy(ProxyType::Socks5, "127.0.0.1:" + std::to_string(port));
    ProxyTcpConnection connection;
    EXPECT_FALSE(connection.Open("10.0.0.7:5190", 0));
    EXPECT_EQ(connection.status.Text(), ProxyError(u"Ошибка соединения <i>Connection refused</i>"));
}

// Requests that cannot be expressed safely never reach the proxy.
TEST_F(ProxyHandshakes, UnsendableTargetsAreRefusedBeforeConnecting) {
    struct Case {
        const char* name;
        ProxyType type;
        std::string target;
        std::string login;
        const char16_t* reason;
    };
    const Case cases[] = {
        {"socks5 name over 255 bytes", ProxyType::Socks5Dns, std::string(256, 'a') + ":5222", "",
         u"имя сервера длиннее 255 байт"},
        {"http target with a line break", ProxyType::HttpConnect, "h:1 HTTP/1.0\nX-Injected: 1\n",
         "", u"недопустимые символы в адресе сервера"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Listener proxy;  // nothing must connect to it
        UseProxy(c.type, proxy.host(), c.login);
        ProxyTcpConnection connection;
        EXPECT_FALSE(connection.Open(c.target, 0));
        EXPECT_EQ(connection.status.Text(), Format(GetStringView(132), c.reason));
        EXPECT_FALSE(connection.HasSocket());
        EXPECT_FALSE(test::HasPendingConnection(proxy));
    }
}

TEST_F(ProxyHandshakes, Socks5LoginLongerThanALengthByteIsRefused) {
    FakeProxy proxy({{4, "", "\x05\x02"s}});
    UseProxy(ProxyType::Socks5, proxy.host(), std::string(256, 'u'), "pw");
    ProxyTcpConnection connection;
    EXPECT_FALSE(connection.Open("10.0.0.7:5190", 0));
    EXPECT_EQ(connection.status.Text(),
              ProxyError(Format(GetStringView(132), u"логин или пароль PROXY длиннее 255 байт")));
}

TEST_F(ProxyHandshakes, UnknownProxyTypeFailsWithoutSending) {
    test::Listener proxy;
    SetProxyConfig({7, proxy.host(), "", ""});
    ProxyTcpConnection connection;
    EXPECT_FALSE(connection.Open("10.0.0.7:5190", 0));
    EXPECT_TRUE(connection.status.Empty());
    EXPECT_FALSE(test::HasPendingConnection(proxy));
}

TEST_F(ProxyHandshakes, ReadLineKeepsTheCarriageReturnAndStopsAtLongLines) {
    test::Peer peer([](int fd) {
        test::WriteFully(fd, "one\r\ntwo\n" + std::string(kMaxProxyLine + 1, 'x') + "\n");
    });
    TcpConnection connection;
    ASSERT_TRUE(connection.Open(peer.host(), 0));
    AString line;
    ASSERT_TRUE(ReadLine(connection, line));
    EXPECT_EQ(line, "one\r");
    ASSERT_TRUE(ReadLine(connection, line));
    EXPECT_EQ(line, "two");
    EXPECT_FALSE(ReadLine(connection, line));
}

}  // namespace
}  // namespace zavrik
