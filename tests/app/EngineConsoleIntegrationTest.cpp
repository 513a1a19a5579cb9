// The console with the real engines: the zavrik binary, its own home, a private Prosody or
// ejabberd, or the fake OSCAR server; a profile connects, is online, and goes at once.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "tests/support/ChildProcess.h"
#include "tests/support/EjabberdServer.h"
#include "tests/support/FakeOscarServer.h"
#include "tests/support/ProsodyServer.h"

namespace zavrik::test {
namespace {

const std::string kBinary = ZAVRIK_BINARY;
constexpr char kPassword[] = "s3cret-пароль";

// One profile's section and the notes its log-in must show on the way, in order.
struct Login {
    std::string profile;
    std::string settings;  // the whole settings.txt
    std::vector<std::string> notes;
};

class EngineConsoleTest : public ::testing::Test {
protected:
    // Starts the program on a settings.txt made for the profile, then connects it and
    // checks the state lines and the notes.
    void ExpectConnectAndDisconnect(const Login& login, const std::string& serverLog) {
        std::filesystem::create_directories(home_.path() + "/History");
        std::ofstream(home_.path() + "/History/settings.txt", std::ios::binary) << login.settings;
        ChildProcess app(kBinary, {"--headless", "--home", home_.path()},
                         {"XDG_RUNTIME_DIR=" + runtime_.path(), "ZAVRIK_HOME="});
        ASSERT_TRUE(app.WaitForLine("ready"));
        app.WriteLine("connect " + login.profile);

        std::vector<std::string> before;
        ASSERT_TRUE(app.WaitForLine("state " + login.profile + " 2", 30000, &before));
        std::vector<std::string> connecting;
        // Generous bounds: a loaded two-core machine may take seconds to log in to ejabberd.
        ASSERT_TRUE(app.WaitForLine("state " + login.profile + " 4", 60000, &connecting))
            << Joined(before) << Joined(connecting) << serverLog;
        // The notes come between the two states, in the engine's order.
        size_t next = 0;
        for (const std::string& line : connecting) {
            EXPECT_NE(line.rfind("error", 0), 0u) << line;
            EXPECT_NE(line, "state " + login.profile + " 0") << Joined(connecting);
            if (next < login.notes.size() && line.rfind("note " + login.notes[next], 0) == 0) {
                ++next;
            }
        }
        EXPECT_EQ(next, login.notes.size())
            << "missing note: " << login.notes[std::min(next, login.notes.size() - 1)] << "\n"
            << Joined(connecting);

        const auto started = std::chrono::steady_clock::now();
        app.WriteLine("disconnect " + login.profile);
        std::vector<std::string> after;
        EXPECT_TRUE(app.WaitForLine("state " + login.profile + " 0", 5000, &after))
            << Joined(after);
        // The session ends at once, not after a keep-alive or a server time-out.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(5000));
        app.WriteLine("quit");
        EXPECT_TRUE(app.WaitForLine("bye"));
        EXPECT_EQ(app.WaitExit(), 0);
    }

    static std::string Joined(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) {
            text += line + "\n";
        }
        return text;
    }

    TempFolder home_;
    TempFolder runtime_;
};

std::string ProfileSection(const std::string& profile, const std::string& keys) {
    return "[" + profile + "]\r\nactive=1\r\npassw=" + kPassword + "\r\n" + keys;
}

TEST_F(EngineConsoleTest, XmppProfilesOnRealServers) {
    if (!ProsodyServer::Installed()) {
        GTEST_SKIP() << "prosody is not installed (scripts/setup)";
    }
    const std::string profile = "XMPP://alice@localhost";
    struct Case {
        const char* name;
        ProsodyOptions options;
        bool trustCa;
    };
    ProsodyOptions scram;
    ProsodyOptions tls;
    tls.requireTls = true;
    tls.allowPlainWithoutTls = false;
    for (const Case& c : {Case{"scram on a plain stream", scram, false},
                          Case{"starttls with the profile's authority", tls, true}}) {
        SCOPED_TRACE(c.name);
        ProsodyServer server(c.options);
        ASSERT_TRUE(server.Start({{"alice", kPassword}})) << server.LogText();
        std::string keys = "server=" + server.Address() + "\r\n";
        // A stream without encryption is used only with the profile's consent.
        keys += c.trustCa ? "cafile=" + server.CaFile() + "\r\n" : "insecure=1\r\n";
        std::vector<std::string> notes = {"Соединение с сервером регистрации <i>" +
                                          server.Address() + "</i>"};
        if (c.trustCa) {
            notes.push_back("Подключение");  // the server's "proceed"
        }
        notes.insert(notes.end(), {"Проверка имени и пароля", "Подключение"});
        ExpectConnectAndDisconnect({profile, ProfileSection(profile, keys), notes},
                                   server.LogText());
    }
}

TEST_F(EngineConsoleTest, XmppDigestMd5OnEjabberd) {
    if (!EjabberdServer::Installed()) {
        GTEST_SKIP() << "ejabberd is not installed (scripts/setup)";
    }
    EjabberdOptions options;
    options.disabledMechanisms = {"x-oauth2", "scram-sha-1", "scram-sha-256", "scram-sha-512",
                                  "plain"};
    EjabberdServer server(options);
    ASSERT_TRUE(server.Start({{"alice", kPassword}})) << server.LogText();
    const std::string profile = "XMPP://alice@localhost";
    ExpectConnectAndDisconnect(
        {profile,
         ProfileSection(profile, "server=" + server.Address() + "\r\ninsecure=1\r\n"),
         {"Соединение с сервером регистрации <i>" + server.Address() + "</i>", "Подключение"}},
        server.LogText());
}

TEST_F(EngineConsoleTest, IcqProfileOnTheFakeServerWithBothLoginForms) {
    for (const char* md5login : {"1", "0"}) {
        SCOPED_TRACE(md5login);
        FakeOscarServer server;
        ASSERT_TRUE(server.Start());
        // The server's check compares code page 1251 bytes, as the engine sends them.
        server.AddAccount("123456", "s3cret-\xef\xe0\xf0\xee\xeb\xfc");
        // The login server comes from the program-wide list, not from the profile.
        const std::string settings = "[settings]\r\nICQservers=" + server.Address() +
                                     "\r\nmd5login=" + md5login + "\r\n" +
                                     ProfileSection("123456", "");
        ExpectConnectAndDisconnect(
            {"123456",
             settings,
             {"Соединение с сервером регистрации <i>", "Проверка имени и пароля",
              "Соединение с сервером ICQ <i>", "Подключение"}},
            "");
    }
}

TEST_F(EngineConsoleTest, HostileSessionServerNameShowsAsTextInTheNotes) {
    // A login reply naming a session server made of Markup: the notes show it as text.
    FakeOscarServer server;
    ASSERT_TRUE(server.Start());
    server.AddAccount("123456", "pw");
    server.SetBosAddress("x<b>INJECTED</b><img src='http://evil/'>y:1");
    std::filesystem::create_directories(home_.path() + "/History");
    std::ofstream(home_.path() + "/History/settings.txt", std::ios::binary)
        << "[settings]\r\nICQservers=" << server.Address()
        << "\r\n[123456]\r\nactive=1\r\npassw=pw\r\n";
    ChildProcess app(kBinary, {"--headless", "--home", home_.path()},
                     {"XDG_RUNTIME_DIR=" + runtime_.path(), "ZAVRIK_HOME="});
    ASSERT_TRUE(app.WaitForLine("ready"));
    app.WriteLine("connect");
    // "<" stands as U+0001, which the console prints as \x01.
    const std::string host = "x\\x01b>INJECTED\\x01/b>\\x01img src='http://evil/'>y:1";
    std::vector<std::string> lines;
    EXPECT_TRUE(
        app.WaitForLine("note Соединение с сервером ICQ <i>" + host + "</i>", 30000, &lines))
        << Joined(lines);
    EXPECT_TRUE(app.WaitForLine("note Не могу найти адрес <b>" + host + "</b>", 30000, &lines))
        << Joined(lines);
    app.WriteLine("quit");
    EXPECT_TRUE(app.WaitForLine("bye", 10000, &lines));
    EXPECT_EQ(app.WaitExit(), 0);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("<b>INJECTED"), std::string::npos) << line;
        EXPECT_EQ(line.find("<img"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace zavrik::test
