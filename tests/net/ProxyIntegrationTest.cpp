// Every handshake against the real proxy it belongs to, through to a local echo server.
#include <gtest/gtest.h>

#include <memory>

#include "core/Format.h"
#include "core/Strings.h"
#include "net/ProxyConfig.h"
#include "net/ProxyTcpConnection.h"
#include "tests/net/NetTestSupport.h"

namespace zavrik {
namespace {

using test::ScratchFolder;
using test::SpawnedProgram;

constexpr char kDanted[] = "/usr/sbin/danted";
constexpr char kMicrosocks[] = "/usr/bin/microsocks";
constexpr char kTinyproxy[] = "/usr/bin/tinyproxy";

// A proxy program on a free loopback port, with its files in a temporary folder.
struct RunningProxy {
    ScratchFolder folder;
    uint16_t port = test::FreeLoopbackPort();
    std::unique_ptr<SpawnedProgram> process;

    std::string host() const { return "127.0.0.1:" + std::to_string(port); }
    bool Ready() const { return process && test::WaitForListener(port, 5000); }
};

std::unique_ptr<RunningProxy> StartDanted() {
    auto proxy = std::make_unique<RunningProxy>();
    proxy->folder.Write("danted.conf", "logoutput: " + proxy->folder.File("danted.log") +
                                           "\n"
                                           "internal: 127.0.0.1 port = " +
                                           std::to_string(proxy->port) +
                                           "\n"
                                           "external: 127.0.0.1\n"
                                           "socksmethod: none\n"
                                           "clientmethod: none\n"
                                           "user.privileged: root\n"
                                           "user.unprivileged: nobody\n"
                                           "client pass {\n"
                                           "    from: 127.0.0.0/8 to: 0.0.0.0/0\n"
                                           "}\n"
                                           "socks pass {\n"
                                           "    from: 127.0.0.0/8 to: 0.0.0.0/0\n"
                                           "    protocol: tcp\n"
                                           "}\n");
    proxy->process = std::make_unique<SpawnedProgram>(
        kDanted, std::vector<std::string>{"-f", proxy->folder.File("danted.conf"), "-p",
                                          proxy->folder.File("danted.pid")});
    return proxy;
}

std::unique_ptr<RunningProxy> StartMicrosocks(const std::string& user, const std::string& pass) {
    auto proxy = std::make_unique<RunningProxy>();
    proxy->process = std::make_unique<SpawnedProgram>(
        kMicrosocks, std::vector<std::string>{"-i", "127.0.0.1", "-p", std::to_string(proxy->port),
                                              "-u", user, "-P", pass});
    return proxy;
}

std::unique_ptr<RunningProxy> StartTinyproxy(const std::string& basicAuth) {
    auto proxy = std::make_unique<RunningProxy>();
    std::string config = "Port " + std::to_string(proxy->port) +
                         "\nListen 127.0.0.1\nTimeout 60\nMaxClients 10\nAllow 127.0.0.1\n"
                         "PidFile \"" +
                         proxy->folder.File("tinyproxy.pid") + "\"\nLogFile \"" +
                         proxy->folder.File("tinyproxy.log") + "\"\n";
    if (!basicAuth.empty()) {
        config += "BasicAuth " + basicAuth + "\n";
    }
    proxy->folder.Write("tinyproxy.conf", config);
    proxy->process = std::make_unique<SpawnedProgram>(
        kTinyproxy, std::vector<std::string>{"-d", "-c", proxy->folder.File("tinyproxy.conf")});
    return proxy;
}

class ProxyIntegration : public testing::Test {
protected:
    void TearDown() override { SetProxyConfig({}); }

    // Opens the echo server through the proxy and checks that bytes come back.
    static bool RoundTrip(ProxyTcpConnection& connection, const std::string& target) {
        if (!connection.Open(target, 0)) {
            return false;
        }
        const std::string text = "hello through the proxy";
        EXPECT_TRUE(connection.SendAll(text.data(), text.size()));
        std::string reply(text.size(), '\0');
        EXPECT_TRUE(connection.ReceiveExact(reply.data(), reply.size()));
        EXPECT_EQ(reply, text);
        return true;
    }

    test::Peer echo_{test::Echo, 8};
};

#define SKIP_WITHOUT(program)          \
    if (!test::ProgramExists(program)) \
    GTEST_SKIP() << program << " is not installed"

TEST_F(ProxyIntegration, DantedSocks4AndSocks5) {
    SKIP_WITHOUT(kDanted);
    auto proxy = StartDanted();
    ASSERT_TRUE(proxy->Ready());
    struct Case {
        ProxyType type;
        std::string target;
    };
    const Case cases[] = {
        {ProxyType::Socks4, echo_.host()},
        {ProxyType::Socks5, echo_.host()},
        {ProxyType::Socks5Dns, "localhost:" + std::to_string(echo_.port())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        SetProxyConfig({static_cast<uint32_t>(c.type), proxy->host(), "", ""});
        ProxyTcpConnection connection;
        EXPECT_TRUE(RoundTrip(connection, c.target));
        EXPECT_TRUE(connection.status.Empty());
    }
}

TEST_F(ProxyIntegration, MicrosocksWithLogin) {
    SKIP_WITHOUT(kMicrosocks);
    auto proxy = StartMicrosocks("alice", "s3cret");
    ASSERT_TRUE(proxy->Ready());
    for (const auto type : {ProxyType::Socks5, ProxyType::Socks5Dns}) {
        SetProxyConfig({static_cast<uint32_t>(type), proxy->host(), "alice", "s3cret"});
        ProxyTcpConnection connection;
        EXPECT_TRUE(RoundTrip(connection, echo_.host()));
    }
    SetProxyConfig({static_cast<uint32_t>(ProxyType::Socks5), proxy->host(), "alice", "wrong"});
    ProxyTcpConnection refused;
    EXPECT_FALSE(refused.Open(echo_.host(), 0));
    EXPECT_EQ(refused.status.Text(), Format(GetStringView(57), u""));
}

TEST_F(ProxyIntegration, TinyproxyConnect) {
    SKIP_WITHOUT(kTinyproxy);
    auto proxy = StartTinyproxy("");
    ASSERT_TRUE(proxy->Ready());
    SetProxyConfig({static_cast<uint32_t>(ProxyType::HttpConnect), proxy->host(), "", ""});
    ProxyTcpConnection connection;
    EXPECT_TRUE(RoundTrip(connection, echo_.host()));
}

TEST_F(ProxyIntegration, TinyproxyWithBasicAuth) {
    SKIP_WITHOUT(kTinyproxy);
    auto proxy = StartTinyproxy("bob pa55");
    ASSERT_TRUE(proxy->Ready());
    SetProxyConfig({static_cast<uint32_t>(ProxyType::HttpConnect), proxy->host(), "bob", "pa55"});
    ProxyTcpConnection connection;
    EXPECT_TRUE(RoundTrip(connection, echo_.host()));

    SetProxyConfig({static_cast<uint32_t>(ProxyType::HttpConnect), proxy->host(), "", ""});
    ProxyTcpConnection anonymous;  // answered with 407
    EXPECT_FALSE(anonymous.Open(echo_.host(), 0));
    EXPECT_EQ(anonymous.status.Text(), Format(GetStringView(57), u""));
}

}  // namespace
}  // namespace zavrik
