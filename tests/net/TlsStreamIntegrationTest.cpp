/*
 * Runs TlsStream over a real TcpConnection to a local TLS server, with certificates made for the
 * occasion. The order is the same throughout: open the TCP connection, wrap it in a TlsStream,
 * then Start with the name to verify and the CA file that SetUp wrote. A refused certificate
 * closes the socket and leaves a note on the connection, while a Close during a read ends that
 * read and leaves none.
 */
#include "net/TlsStream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "core/Format.h"
#include "core/Strings.h"
#include "tests/net/TlsTestSupport.h"

namespace zavrik {
namespace {

using test::Authority;
using test::TlsServer;

// folder_ has to be declared before caFile_, whose initialiser calls it, since members are built
// in declaration order. Only the certificate of ca_ is written to the file, so whatever stranger_
// signs has an unknown issuer for the client.
class TlsStreamIntegration : public testing::Test {
protected:
    void SetUp() override { test::WritePem(caFile_, ca_.cert.get()); }

    test::ScratchFolder folder_;
    std::string caFile_ = folder_.File("ca.pem");
    Authority ca_{"Zavrik Test CA"};
    Authority stranger_{"Unknown CA"};
};

TEST_F(TlsStreamIntegration, VerifiedSessionCarriesBytesBothWays) {
    const auto leaf = ca_.Issue({"localhost", "DNS:localhost,IP:127.0.0.1"});
    // The TCP address is the same in both passes; only the name to verify changes, so the leaf's
    // DNS entry and its IP entry are matched once each.
    for (const char* name : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(name);
        TlsServer server(leaf, test::TlsEcho);
        TcpConnection connection;
        ASSERT_TRUE(connection.Open("127.0.0.1", server.port()));
        TlsStream tls(connection);
        ASSERT_TRUE(tls.Start(name, {caFile_}));
        EXPECT_TRUE(tls.Active());
        // More than the 16384 bytes that one TLS record can hold, so the text needs at least three
        // records.
        const std::string text(40000, 'q');
        ASSERT_TRUE(tls.SendAll(text.data(), text.size()));
        std::string reply;
        for (size_t i = 0; i < text.size(); ++i) {  // the XML reader's way: a byte a time
            char c = 0;
            ASSERT_TRUE(tls.ReceiveExact(&c, 1));
            reply.push_back(c);
        }
        EXPECT_EQ(reply, text);
        EXPECT_TRUE(connection.status.Empty());
    }
}

TEST_F(TlsStreamIntegration, RejectedCertificatesStopWithAClearNote) {
    struct Case {
        const char* name;
        test::Authority::Leaf leaf;
        const char16_t* reason;
    };
    // Each leaf fails for one reason only. The expired one has the right name and issuer, but was
    // valid from 30 days ago until yesterday.
    Case cases[] = {
        {"untrusted", stranger_.Issue({"localhost", "DNS:localhost"}),
         u"сертификат сервера не заверен доверенным центром"},
        {"wrong name", ca_.Issue({"other.example", "DNS:other.example"}),
         u"сертификат сервера выдан для другого имени"},
        {"expired", ca_.Issue({"localhost", "DNS:localhost", -30, -1}),
         u"срок действия сертификата сервера истёк"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsServer server(c.leaf, test::TlsEcho);
        TcpConnection connection;
        ASSERT_TRUE(connection.Open("127.0.0.1", server.port()));
        TlsStream tls(connection);
        EXPECT_FALSE(tls.Start("localhost", {caFile_}));
        EXPECT_EQ(connection.status.Text(), Format(GetStringView(132), c.reason));
        EXPECT_FALSE(connection.HasSocket());
        // After a refused handshake a send must fail, not go out unencrypted.
        EXPECT_FALSE(tls.SendAll("x", 1));
    }
}

TEST_F(TlsStreamIntegration, CloseEndsABlockedReceiveSilently) {
    const auto leaf = ca_.Issue({"localhost", "DNS:localhost"});
    // Holds the server's handler so that the session stays open and silent. It is a shared_future
    // because the handler is stored in a std::function, which needs a copyable lambda.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    TlsServer server(leaf, [released](SSL*) { released.wait(); });  // says nothing
    TcpConnection connection;
    ASSERT_TRUE(connection.Open("127.0.0.1", server.port()));
    TlsStream tls(connection);
    ASSERT_TRUE(tls.Start("localhost", {caFile_}));
    std::promise<pid_t> tid;
    auto tidReady = tid.get_future();
    auto result = std::async(std::launch::async, [&] {
        // Handed over before the read, so that the test can wait until this very thread sleeps.
        tid.set_value(test::CurrentThreadId());
        char c = 0;
        return tls.ReceiveExact(&c, 1);
    });
    ASSERT_TRUE(test::WaitUntilBlocked(tidReady.get()));
    const auto start = std::chrono::steady_clock::now();
    connection.Close();
    EXPECT_FALSE(result.get());
    // Woken by Close, not by a time-out (a blocked receive has none); generous for loaded
    // and instrumented builds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(connection.status.Empty());
    // Lets the handler return; the server's destructor joins its thread and would otherwise wait
    // for ever.
    release.set_value();
}

}  // namespace
}  // namespace zavrik
