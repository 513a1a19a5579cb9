#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/Strings.h"
#include "tests/icq/IcqTestSupport.h"
#include "tests/support/Loopback.h"

namespace zavrik::test {
namespace {

constexpr uint32_t Snac(uint16_t family, uint16_t subtype) {
    return (uint32_t{family} << 16) | subtype;
}

const std::vector<uint32_t> kFirstSetUp = {Snac(0x02, 0x04), Snac(0x04, 0x02), Snac(0x13, 0x05),
                                           Snac(0x01, 0x1E), Snac(0x01, 0x02), Snac(0x13, 0x07),
                                           Snac(0x13, 0x09), Snac(0x04, 0x10), Snac(0x15, 0x02)};
const std::vector<uint32_t> kReconnectSetUp = {Snac(0x02, 0x04), Snac(0x04, 0x02), Snac(0x01, 0x1E),
                                               Snac(0x01, 0x02), Snac(0x13, 0x07), Snac(0x13, 0x09),
                                               Snac(0x04, 0x10), Snac(0x15, 0x02)};

std::vector<OscarFrame> ClientFrames(const FakeOscarServer& server, OscarRole role) {
    std::vector<OscarFrame> frames;
    for (const OscarFrame& frame : server.Frames()) {
        if (frame.fromClient && frame.role == role) {
            frames.push_back(frame);
        }
    }
    return frames;
}

struct LoginForm {
    const char16_t* profile;
    bool md5;
};

class IcqLoginTest : public IcqSessionFixture, public ::testing::WithParamInterface<LoginForm> {};

TEST_P(IcqLoginTest, LogsInSetsUpTheSessionAndSkipsTheRosterOnReconnect) {
    IcqAccount& account = Connect(GetParam().profile, GetParam().md5);
    ASSERT_TRUE(WaitOnline());
    EXPECT_EQ(server_.ClientBosSnacs(), kFirstSetUp);
    // The server's end of offline messages took the note away again.
    EXPECT_TRUE(account.OfflineNote().Text().empty());
    EXPECT_TRUE(account.note.Text().empty());

    // The login connection: what each form sends, in order.
    std::vector<std::string> login;
    for (const OscarFrame& frame : ClientFrames(server_, OscarRole::Login)) {
        login.push_back(frame.isSnac ? "snac " + std::to_string(frame.snac.subtype)
                                     : "channel " + std::to_string(frame.channel));
    }
    if (GetParam().md5) {
        EXPECT_EQ(login, (std::vector<std::string>{"channel 1", "snac 6", "snac 2", "channel 4"}));
    } else {
        EXPECT_EQ(login, (std::vector<std::string>{"channel 1", "channel 4"}));
    }

    // Every frame of the session set-up carries well-formed TLVs where it has them.
    for (const OscarFrame& frame : ClientFrames(server_, OscarRole::Bos)) {
        if (frame.Is(0x01, 0x1E)) {
            std::map<uint16_t, std::string> tlvs;
            ASSERT_TRUE(OscarFrame::ParseTlvs(frame.snacData, 0, tlvs));
            EXPECT_EQ(tlvs[0x0006], std::string("\x01\x00\x00\x00", 4));
            EXPECT_EQ(tlvs[0x000C].size(), 37u);
        }
        if (frame.Is(0x01, 0x02)) {
            EXPECT_EQ(frame.snacData.size(), 12u * 8);
            EXPECT_EQ(frame.snac.requestId, 0u);
        }
        if (frame.Is(0x13, 0x05)) {
            EXPECT_EQ(frame.snac.requestId, 0x00010005u);
        }
    }

    // A reconnect of the same account: the roster is known, so no roster check.
    account.disconnect(true);
    EXPECT_EQ(account.connectionState(), 0);
    const size_t before = server_.ClientBosSnacs().size();
    account.connect();
    ASSERT_TRUE(WaitUntil(
        [&] { return server_.ClientBosSnacs().size() == before + kReconnectSetUp.size(); }));
    const std::vector<uint32_t> all = server_.ClientBosSnacs();
    EXPECT_EQ(std::vector<uint32_t>(all.begin() + static_cast<long>(before), all.end()),
              kReconnectSetUp);
    EXPECT_TRUE(WaitUntil([&] { return account.connectionState() == 4; }));

    // The log names SNACs, never the password in any form.
    const std::string log = LogText();
    EXPECT_NE(log.find("SNAC send 0x2, 0x4"), std::string::npos);
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Forms, IcqLoginTest,
                         ::testing::Values(LoginForm{u"123456", true},
                                           LoginForm{u"ICQ://123456", true},
                                           LoginForm{u"123456", false},
                                           LoginForm{u"ICQ://123456", false}));

using IcqSessionTest = IcqSessionFixture;

TEST_F(IcqSessionTest, LoginErrorsShowTheirTextsAndFinalCodesStopRetrying) {
    struct Case {
        uint16_t code;
        bool md5;
        const char16_t* text;
        bool final;
    };
    const Case cases[] = {
        {5, true, u"Неверно введен UIN или пароль", true},
        {4, false, u"Неверно введен UIN или пароль", true},
        {1, true, u"Неверный логин или пароль", true},
        {8, false, u"Удаленный аккаунт", true},
        {24, false, u"Превышено кол-во попыток подключения, пожалуйста попробуйте позже", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        server_.SetLoginError(c.code);
        IcqAccount& account = Connect(u"123456", c.md5);
        EXPECT_TRUE(WaitUntil([&] { return account.note.Text() == c.text; }));
        EXPECT_TRUE(WaitUntil([&] { return account.isConnectWanted() == (c.final ? 0 : 1); }));
        EXPECT_TRUE(ClientFrames(server_, OscarRole::Bos).empty());
        account.disconnect(true);
    }
}

// Repeating a wrong password cannot help and may get the account locked.
TEST_F(IcqSessionTest, WrongPasswordStopsAtOnce) {
    server_.AddAccount("123456", "other");
    IcqAccount& account = Connect();
    EXPECT_TRUE(WaitUntil([&] { return account.note.Text() == u"Неверно введен UIN или пароль"; }));
    EXPECT_TRUE(WaitUntil([&] { return account.isConnectWanted() == 0; }));
    EXPECT_TRUE(WaitUntil([&] { return !account.IsRunning(); }));
    EXPECT_EQ(server_.ConnectionCount(), 1);
    EXPECT_EQ(account.connectionState(), kStateFailed);
}

// With the default settings (`tryunlimited` on) a login the server keeps refusing is tried
// five times, about 3 s apart, and then left alone.
TEST_F(IcqSessionTest, RefusedLoginIsTriedFiveTimes) {
    ASSERT_TRUE(GetSettings().IsOn(Setting::tryunlimited));
    server_.SetLoginError(24);
    IcqAccount& account = Connect();
    EXPECT_TRUE(WaitUntil([&] { return server_.ConnectionCount() >= 5; }, 20000));
    EXPECT_TRUE(WaitUntil([&] { return !account.IsRunning(); }, 8000));
    EXPECT_EQ(server_.ConnectionCount(), 5);
    EXPECT_EQ(account.isConnectWanted(), 1);  // stopped by the limit, not by a final code
    EXPECT_EQ(account.connectionState(), kStateFailed);
}

// Real login servers keep their connection open after the reply and the client's sign-off;
// others close it at once. Either way the client closes it and goes on to the BOS server.
TEST_F(IcqSessionTest, LoginGoesOnWhateverTheLoginServerDoesWithItsConnection) {
    struct Case {
        LoginClose mode;
        bool md5;
    };
    const Case cases[] = {
        {LoginClose::Never, false}, {LoginClose::AtOnce, false}, {LoginClose::AfterSignOff, false},
        {LoginClose::Never, true},  {LoginClose::AtOnce, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.mode) << " md5 " << c.md5);
        server_.SetLoginClose(c.mode);
        const int before = server_.ConnectionCount();
        IcqAccount& account = Connect(u"123456", c.md5);
        ASSERT_TRUE(WaitUntil([&] { return account.connectionState() == 4; }));
        // The login connection of this attempt is the first one after `before`.
        EXPECT_TRUE(WaitUntil([&] { return server_.IsClosed(before + 1); }));
        EXPECT_EQ(server_.ConnectionCount(), before + 2);
        account.disconnect(true);
    }
}

// A login server nobody listens on: each attempt shows its progress and its error once
// (the last attempt's error is not shown again when the next one starts).
TEST_F(IcqSessionTest, UnreachableServerShowsEachAttemptsNotesOnce) {
    struct Shown {
        std::mutex mutex;
        std::vector<WString> texts;
    } shown;
    auto record = [](void* context) {
        auto* self = static_cast<Shown*>(context);
        const WString text = GetStatusBoard().NewestText();
        std::lock_guard lock(self->mutex);
        if (self->texts.empty() || self->texts.back() != text) {
            self->texts.push_back(text);
        }
    };
    const auto count = [&](std::u16string_view prefix) {
        std::lock_guard lock(shown.mutex);
        return std::count_if(shown.texts.begin(), shown.texts.end(),
                             [&](const WString& text) { return text.starts_with(prefix); });
    };
    ASSERT_TRUE(GetStatusBoard().Changes().Subscribe(record, &shown));
    Settings& settings = GetSettings();
    settings.AddProfile(u"123456");
    settings.SetProfileEntry(u"123456", u"passw", kPassword);
    settings.SetProfileEntry(u"123456", u"server",
                             AsciiToWide("127.0.0.1:" + std::to_string(FreeLoopbackPort())));
    account_ = std::make_unique<IcqAccount>();
    account_->SetProfileName(u"123456");
    account_->connect();
    // Attempts start 1 s and then 2 s apart.
    // The third attempt's error ends it; the fourth would come 4 s later.
    EXPECT_TRUE(WaitUntil([&] { return count(u"Ошибка соединения") >= 3; }, 8000));
    account_->disconnect(true);
    GetStatusBoard().Changes().Unsubscribe(record, &shown);
    const auto attempts = count(u"Соединение с сервером регистрации");
    EXPECT_EQ(count(u"Ошибка соединения"), attempts);
    EXPECT_EQ(count(u"Открытие соединения"), attempts);
    EXPECT_EQ(account_->failedAttempts(), 0u);  // none of them reached the server
}

TEST_F(IcqSessionTest, ReplyWithoutCookieEndsTheAttemptWithoutBos) {
    server_.SetOmitCookie(true);
    Connect();
    ASSERT_TRUE(server_.WaitFor([](const std::vector<OscarFrame>& frames) {
        for (const OscarFrame& frame : frames) {
            if (frame.fromClient && frame.channel == 4) {
                return true;  // the sign-off after the accepted reply
            }
        }
        return false;
    }));
    EXPECT_TRUE(WaitUntil([&] { return account_->connectionState() == 0; }));
    EXPECT_TRUE(ClientFrames(server_, OscarRole::Bos).empty());
}

TEST_F(IcqSessionTest, ChannelFourOnBosEndsTheSession) {
    struct Case {
        uint16_t tlv;
        uint16_t value;
        const char16_t* text;
        bool retried;
    };
    const Case cases[] = {
        {0x0009, 1, u"Отключен другим клиентом", false},
        {0x0008, 24, u"Превышено кол-во попыток подключения, пожалуйста попробуйте позже", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        IcqAccount& account = Connect();
        ASSERT_TRUE(WaitOnline());
        const int connections = server_.ConnectionCount();
        PacketBuilder farewell;
        farewell.AppendTlv(0x0001, "123456");
        farewell.AppendTlvU16(c.tlv, c.value);
        ASSERT_TRUE(server_.SendToBos(4, farewell));
        EXPECT_TRUE(WaitUntil([&] { return account.note.Text() == c.text; }));
        EXPECT_TRUE(WaitUntil([&] { return account.connectionState() < 4; }));
        if (c.retried) {
            EXPECT_TRUE(WaitUntil([&] { return server_.ConnectionCount() > connections; }, 8000));
        } else {
            EXPECT_TRUE(WaitUntil([&] { return account.isConnectWanted() == 0; }));
        }
        account.disconnect(true);
    }
}

TEST_F(IcqSessionTest, KeepAliveUnknownSnacsAndDisconnect) {
    IcqAccount& account = Connect();
    ASSERT_TRUE(WaitOnline());
    account.sendKeepAlive();
    ASSERT_TRUE(server_.WaitForClientSnac(0x04, 0x06));
    bool sawKeepAlive = false;
    for (const OscarFrame& frame : ClientFrames(server_, OscarRole::Bos)) {
        sawKeepAlive = sawKeepAlive || (frame.channel == 5 && frame.payload.empty());
        if (frame.Is(0x04, 0x06)) {
            // Eight zero cookie bytes, channel 1, then our own UIN.
            const std::vector<uint8_t> head(frame.snacData.begin(), frame.snacData.begin() + 17);
            EXPECT_EQ(head, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 6, '1', '2', '3',
                                                  '4', '5', '6'}));
        }
    }
    EXPECT_TRUE(sawKeepAlive);

    // Rate information has no handler here: logged as unknown, the session goes on.
    PacketBuilder rates;
    rates.AppendU16(0);
    PacketBuilder snac;
    snac.AppendU16(0x01);
    snac.AppendU16(0x07);
    snac.AppendU16(0);
    snac.AppendU32(0);
    snac.Append(rates);
    ASSERT_TRUE(server_.SendToBos(2, snac));
    EXPECT_TRUE(
        WaitUntil([&] { return LogText().find("SNAC unknown 0x1, 0x7") != std::string::npos; }));
    EXPECT_EQ(account.connectionState(), 4);

    const uint32_t in = account.bytesIn();
    EXPECT_GT(in, 0u);
    EXPECT_GT(account.bytesOut(), 0u);
    account.disconnect(true);
    EXPECT_EQ(account.connectionState(), 0);
    EXPECT_EQ(account.isConnectWanted(), 0);
}

}  // namespace
}  // namespace zavrik::test
