// Log-ins against real servers on loopback ports: Prosody (SCRAM-SHA-1, PLAIN, STARTTLS
// with the test's own certificate authority) and ejabberd (DIGEST-MD5, SCRAM-SHA-256).

#include <gtest/gtest.h>

#include "core/Strings.h"
#include "tests/support/EjabberdServer.h"
#include "tests/support/ProsodyServer.h"
#include "tests/xmpp/XmppTestSupport.h"

namespace zavrik::test {
namespace {

constexpr char kUser[] = "alice";
constexpr char kPassword[] = "s3cret-пароль";
constexpr char16_t kWidePassword[] = u"s3cret-пароль";
constexpr char16_t kJid[] = u"alice@localhost";

class XmppServersTest : public XmppAccountFixture {
protected:
    void ExpectOnline(const std::string& serverLog) {
        ASSERT_TRUE(WaitOnline()) << serverLog;
        EXPECT_EQ(account_->OwnJid(), "alice@localhost/ZAVRIK!");
        EXPECT_TRUE(SawText(u"Соединение с сервером регистрации <i>127.0.0.1:")) << serverLog;
        EXPECT_TRUE(SawText(u"Подключение"));
        // The session is established: the note is gone from the status line.
        EXPECT_TRUE(WaitFor([&] { return account_->note.Empty(); }));
        const std::string log = LogText();
        EXPECT_EQ(log.find("s3cret"), std::string::npos);
        EXPECT_NE(log.find("TAG send"), std::string::npos);
        const auto started = std::chrono::steady_clock::now();
        account_->disconnect(true);
        EXPECT_EQ(account_->connectionState(), 0);
        // At once, not after a keep-alive or a server time-out (generous for loaded builds).
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    }
    void ExpectBadLogin(const std::string& serverLog) {
        ASSERT_TRUE(WaitStopped()) << serverLog;
        EXPECT_EQ(account_->note.Text(), GetString(61000));
        EXPECT_EQ(account_->failedAttempts(), 0u);
    }
};

TEST_F(XmppServersTest, ProsodyScramOnAPlainStream) {
    if (!ProsodyServer::Installed()) {
        GTEST_SKIP() << "prosody is not installed (scripts/setup)";
    }
    // ejabberd covers SCRAM-SHA-256; here the older variant.
    ProsodyOptions options;
    options.disabledMechanisms = {"SCRAM-SHA-256"};
    ProsodyServer server(options);
    ASSERT_TRUE(server.Start({{kUser, kPassword}, {"bob", "other"}})) << server.LogText();
    // A stream without STARTTLS is not used without the profile's consent, whatever the
    // mechanism: every message would travel in the clear.
    Connect(kJid, kWidePassword, {{u"server", AsciiToWide(server.Address())}});
    ASSERT_TRUE(WaitStopped());
    EXPECT_NE(account_->note.Text().find(u"STARTTLS"), std::u16string::npos);
    EXPECT_EQ(server.LogText().find("<auth "), std::string::npos) << server.LogText();
    account_.reset();
    Connect(kJid, kWidePassword, {{u"server", AsciiToWide(server.Address())}, {u"insecure", u"1"}});
    ExpectOnline(server.LogText());
    EXPECT_NE(server.LogText().find("mechanism='SCRAM-SHA-1'"), std::string::npos);
}

TEST_F(XmppServersTest, ProsodyWrongPasswordIsNotRetried) {
    if (!ProsodyServer::Installed()) {
        GTEST_SKIP() << "prosody is not installed (scripts/setup)";
    }
    ProsodyServer server;
    ASSERT_TRUE(server.Start({{kUser, kPassword}})) << server.LogText();
    Connect(kJid, u"wrong", {{u"server", AsciiToWide(server.Address())}, {u"insecure", u"1"}});
    ExpectBadLogin(server.LogText());
}

TEST_F(XmppServersTest, ProsodyPlainNeedsTlsOrConsent) {
    if (!ProsodyServer::Installed()) {
        GTEST_SKIP() << "prosody is not installed (scripts/setup)";
    }
    ProsodyOptions options;
    options.disabledMechanisms = {"SCRAM-SHA-1", "SCRAM-SHA-256"};
    ProsodyServer server(options);
    ASSERT_TRUE(server.Start({{kUser, kPassword}})) << server.LogText();
    // Without TLS the password is not sent.
    Connect(kJid, kWidePassword, {{u"server", AsciiToWide(server.Address())}});
    ASSERT_TRUE(WaitStopped());
    EXPECT_NE(account_->note.Text().find(u"STARTTLS"), std::u16string::npos);
    EXPECT_EQ(server.LogText().find("<auth "), std::string::npos) << server.LogText();
    account_.reset();
    // With the profile's consent it is.
    Connect(kJid, kWidePassword, {{u"server", AsciiToWide(server.Address())}, {u"insecure", u"1"}});
    ExpectOnline(server.LogText());
}

// A server stopped cleanly ends its streams with system-shutdown: a lost connection, so the
// account comes back by itself once the server is there again.
TEST_F(XmppServersTest, ProsodyShutdownAndBack) {
    if (!ProsodyServer::Installed()) {
        GTEST_SKIP() << "prosody is not installed (scripts/setup)";
    }
    ProsodyServer server;
    ASSERT_TRUE(server.Start({{kUser, kPassword}})) << server.LogText();
    Connect(kJid, kWidePassword, {{u"server", AsciiToWide(server.Address())}, {u"insecure", u"1"}});
    ASSERT_TRUE(WaitOnline()) << server.LogText();
    ASSERT_TRUE(server.StopCleanly());
    EXPECT_TRUE(WaitFor([&] { return account_->connectionState() != 4; }));
    EXPECT_TRUE(WaitFor([&] { return SawText(u"Ошибка соединения <i>"); }));
    EXPECT_EQ(account_->isConnectWanted(), 1);
    ASSERT_TRUE(server.Restart());
    EXPECT_TRUE(WaitFor([&] { return account_->connectionState() == 4; }, 60000))
        << server.LogText();
}

TEST_F(XmppServersTest, ProsodyStartTlsWithTheProfilesAuthority) {
    if (!ProsodyServer::Installed()) {
        GTEST_SKIP() << "prosody is not installed (scripts/setup)";
    }
    ProsodyOptions options;
    options.requireTls = true;
    options.allowPlainWithoutTls = false;
    ProsodyServer server(options);
    ASSERT_TRUE(server.Start({{kUser, kPassword}})) << server.LogText();
    // The certificate names "localhost", the JID's domain, not the 127.0.0.1 connected to.
    Connect(
        kJid, kWidePassword,
        {{u"server", AsciiToWide(server.Address())}, {u"cafile", AsciiToWide(server.CaFile())}});
    ExpectOnline(server.LogText());
}

TEST_F(XmppServersTest, ProsodyStartTlsRefusesAnUntrustedCertificate) {
    if (!ProsodyServer::Installed()) {
        GTEST_SKIP() << "prosody is not installed (scripts/setup)";
    }
    ProsodyOptions options;
    options.requireTls = true;
    ProsodyServer server(options);
    ASSERT_TRUE(server.Start({{kUser, kPassword}})) << server.LogText();
    Connect(kJid, kWidePassword, {{u"server", AsciiToWide(server.Address())}});
    ASSERT_TRUE(WaitStopped());
    EXPECT_TRUE(SawText(u"сертификат")) << server.LogText();
    EXPECT_EQ(server.LogText().find("Authenticated"), std::string::npos);
}

TEST_F(XmppServersTest, EjabberdDigestMd5) {
    if (!EjabberdServer::Installed()) {
        GTEST_SKIP() << "ejabberd is not installed (scripts/setup)";
    }
    EjabberdOptions options;
    options.disabledMechanisms = {"x-oauth2", "scram-sha-1", "scram-sha-256", "scram-sha-512",
                                  "plain"};
    EjabberdServer server(options);
    ASSERT_TRUE(server.Start({{kUser, kPassword}})) << server.LogText();
    // The test server has no certificate, so it offers no STARTTLS.
    Connect(kJid, kWidePassword, {{u"server", AsciiToWide(server.Address())}, {u"insecure", u"1"}});
    ExpectOnline(server.LogText());
    account_.reset();
    Connect(kJid, u"wrong", {{u"server", AsciiToWide(server.Address())}, {u"insecure", u"1"}});
    ExpectBadLogin(server.LogText());
}

TEST_F(XmppServersTest, EjabberdScramSha256) {
    if (!EjabberdServer::Installed()) {
        GTEST_SKIP() << "ejabberd is not installed (scripts/setup)";
    }
    EjabberdServer server;
    ASSERT_TRUE(server.Start({{kUser, kPassword}})) << server.LogText();
    Connect(kJid, kWidePassword, {{u"server", AsciiToWide(server.Address())}, {u"insecure", u"1"}});
    ExpectOnline(server.LogText());
}

}  // namespace
}  // namespace zavrik::test
