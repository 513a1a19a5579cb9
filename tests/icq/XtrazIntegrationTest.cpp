// Xtraz questions and answers between a logged-in account and scripted peers.

#include <string>
#include <vector>

#include "accounts/ContactStore.h"
#include "accounts/Status.h"
#include "icq/ClientIdentity.h"
#include "icq/MessageCodec.h"
#include "icq/Xtraz.h"
#include "tests/icq/IcqTestSupport.h"
#include "xml/XmlText.h"

namespace zavrik::test {
namespace {

// The last two of its sixteen bytes are zero, so it has to be appended with the explicit length
// 16; a plain C string read would stop after 14.
constexpr char kServerRelay[] = "\x09\x46\x13\x49\x4C\x7F\x11\xD1\x82\x22\x44\x45\x53\x54\x00\x00";

// Logs account 123456 in to a scripted server with two contacts. The tests then push SNACs to the
// client as if a peer had sent them, and read the client's replies from the frames the server
// recorded. Replies are matched by request id, whose high half is the message sequence and low
// half the SNAC subtype.
class XtrazSessionTest : public IcqSessionFixture {
protected:
    void SetUp() override {
        IcqSessionFixture::SetUp();
        // The roster and settings are in place before Connect, so the login already runs with
        // them.
        server_.SetRoster("123456", {RosterEntry{"General", 1, 0, 1, "", {3}, false},
                                     RosterEntry{"654321", 1, 3, 0, "Вася", {}, false},
                                     RosterEntry{"777777", 1, 4, 0, "Петя", {}, false}});
        Settings& settings = GetSettings();
        settings.Set(Setting::showx, 1);
        settings.Set(Setting::economy, 0);
        // The setting counts from 1 and the text slots from 0: x-status 5 has its text in slot 4.
        // The tab parts the title from the description.
        settings.Set(Setting::xstatus, 5);
        settings.SetXStatusText(4, u"Гуляю\tв парке & <у реки>");
        Connect();
        ASSERT_TRUE(WaitOnline());
        // The tests dereference what Find returns without a null check, so both contacts must
        // exist before any test body runs.
        ASSERT_TRUE(WaitUntil([&] { return Find("654321") && Find("777777"); }));
    }
    Ref<Contact> Find(std::string_view uin) {
        return GetContactStore().Find(AsciiToWide(uin), account_.get(), true);
    }
    // Puts the ten-byte SNAC header before the data, with zero flags. A failed send marks the test
    // as failed but leaves only this helper, so the test body goes on.
    void Snac(uint16_t family, uint16_t subtype, uint32_t requestId, const PacketBuilder& data) {
        PacketBuilder snac;
        snac.AppendU16(family);
        snac.AppendU16(subtype);
        snac.AppendU16(0);
        snac.AppendU32(requestId);
        snac.Append(data);
        ASSERT_TRUE(server_.SendToBos(kFlapSnac, snac));
    }
    // The common start of both peer packets: an eight-byte cookie, channel 2, and the uin behind a
    // one-byte length. For a six-digit uin that makes 8 + 2 + 1 + 6 = 17 bytes, the length of the
    // prefix the tests compare.
    static void Head(PacketBuilder& out, std::string_view uin) {
        out.Append("xtrazcok", 8);
        out.AppendU16(2);
        out.AppendU8(static_cast<uint8_t>(uin.size()));
        out.Append(uin);
    }
    // A peer's question (or any type-2 message) of `type` under `sequence`.
    void SendType2(uint8_t type, uint16_t sequence, const PacketBuilder& plugin) {
        // The parts nest from the inside out: the body with the plugin data goes into TLV 0x2711,
        // and the rendezvous block holding that goes into TLV 0x0005. The plugin data must be
        // added before the body is wrapped, since the TLV carries the length.
        PacketBuilder body = Type2Body(type, sequence, {}, 0, 1);
        body.Append(plugin);
        PacketBuilder rendezvous;
        rendezvous.AppendU16(0);
        // The same cookie as the one Head writes at the start of the packet.
        rendezvous.Append("xtrazcok", 8);
        rendezvous.Append(kServerRelay, 16);
        rendezvous.AppendTlvU16(0x000A, 1);
        rendezvous.AppendTlv(0x2711, body);
        PacketBuilder message;
        Head(message, "654321");
        message.AppendU16(0);
        message.AppendU16(0);
        message.AppendTlv(0x0005, rendezvous);
        Snac(0x04, 0x07, 0x80000001, message);
    }
    // An answer has no TLV nesting: the type-2 body and the Xtraz block follow the head directly.
    // The sequence is fixed at 0x0042, hence request id 0x0042000B. The sender is 654321 whatever
    // uin the XML names.
    void SendAnswer(std::string_view data) {
        PacketBuilder answer;
        Head(answer, "654321");
        answer.AppendU16(3);
        answer.Append(Type2Body(0x1A, 0x0042, {}, 0, 0));
        AppendXtrazBlock(answer, data);
        Snac(0x04, 0x0B, 0x0042000B, answer);
    }
    // Returns copies, so the result stays valid while the server goes on recording.
    std::vector<OscarFrame> ClientFrames(uint16_t subtype, uint32_t requestId) {
        std::vector<OscarFrame> found;
        for (const OscarFrame& frame : server_.Frames()) {
            if (frame.fromClient && frame.Is(0x04, subtype) && frame.snac.requestId == requestId) {
                found.push_back(frame);
            }
        }
        return found;
    }
    bool WaitClientFrame(uint16_t subtype, uint32_t requestId) {
        return WaitUntil([&] { return !ClientFrames(subtype, requestId).empty(); });
    }
    // Built from a range rather than a C string, because SNAC data holds zero bytes.
    static std::string Text(const OscarFrame& frame) {
        return std::string(frame.snacData.begin(), frame.snacData.end());
    }
};

// Sequence 0x0123 must come back in request id 0x0123000B, with the asker's cookie and uin at the
// front and the escaped answer as the very end of the packet.
TEST_F(XtrazSessionTest, QuestionIsAnsweredWithTheOwnXStatus) {
    PacketBuilder question;
    AppendXtrazBlock(question, XtrazQuestion("654321"));
    SendType2(0x1A, 0x0123, question);
    ASSERT_TRUE(WaitClientFrame(0x0B, 0x0123000B));
    const std::string answer = Text(ClientFrames(0x0B, 0x0123000B).front());
    // The literal holds a zero byte, so its length is given: 8 for the cookie, 2 for the channel,
    // 1 for the uin length.
    EXPECT_EQ(answer.substr(0, 17), std::string("xtrazcok\x00\x02\x06", 11) + "654321");
    EXPECT_NE(answer.find(kXtrazNotifyName), std::string::npos);
    // The description is already escaped once here, and XmlEscape then escapes the whole element
    // again. The "&" of the text therefore ends up as "&amp;amp;" on the wire.
    AString inner =
        "<ret event='OnRemoteNotification'><srv><id>cAwaySrv</id><val "
        "srv_id='cAwaySrv'><Root><CASXtraSetAwayMessage></CASXtraSetAwayMessage>"
        "<uin>123456</uin><index>5</index><title>Гуляю</title><desc>в парке &amp; "
        "&lt;у реки&gt;</desc></Root></val></srv></ret>";
    XmlEscape(inner);
    const std::string data = "<NR><RES>" + inner + "</RES></NR>";
    ASSERT_GE(answer.size(), data.size());
    EXPECT_EQ(answer.substr(answer.size() - data.size()), data);
}

TEST_F(XtrazSessionTest, QuestionsAreIgnoredWhenHiddenOrMalformed) {
    PacketBuilder question;
    AppendXtrazBlock(question, XtrazQuestion("654321"));
    PacketBuilder otherPlugin;
    AppendXtrazBlock(otherPlugin, XtrazHeader{{1, 2, 3}, 8, "other"}, XtrazQuestion("654321"));
    // Announces a 79-byte header but ends after 10 bytes of it.
    PacketBuilder truncated;
    truncated.AppendU16Le(79);
    truncated.Append(kXtrazScriptPlugin.data(), 10);

    // A status-message question after each shows the earlier ones were read and dropped.
    const auto drain = [&](uint16_t sequence) {
        // The two sequences differ, so the reply waited for can't be mistaken for one to the
        // question under test: 0x0301 gives request id 0x0301000B.
        SendType2(0xE8, sequence, PacketBuilder());
        return WaitClientFrame(0x0B, (uint32_t{sequence} << 16) | 0x0B);
    };
    GetSettings().Set(Setting::economy, 1);
    SendType2(0x1A, 0x0201, question);
    // The drain has to finish before the settings change again, or the question could be handled
    // under the next step's settings.
    ASSERT_TRUE(drain(0x0301));
    GetSettings().Set(Setting::economy, 0);
    // Economy is off again by now, so showx alone has to silence the answer.
    GetSettings().Set(Setting::showx, 0);
    SendType2(0x1A, 0x0202, question);
    ASSERT_TRUE(drain(0x0302));
    GetSettings().Set(Setting::showx, 1);
    SendType2(0x1A, 0x0203, otherPlugin);
    SendType2(0x1A, 0x0204, truncated);
    SendType2(0x1A, 0x0205, PacketBuilder());
    ASSERT_TRUE(drain(0x0303));
    // Checked once at the end, when the last drain has shown that all five questions were read.
    for (uint32_t sequence = 0x0201; sequence <= 0x0205; ++sequence) {
        EXPECT_TRUE(ClientFrames(0x0B, (sequence << 16) | 0x0B).empty()) << sequence;
    }
}

TEST_F(XtrazSessionTest, AnswersAreStoredUnderTheContactsXStatus) {
    Contact& vasya = *Find("654321");
    Contact& petya = *Find("777777");
    vasya.SetXStatus(3);
    // No question is sent in this test, so the flag is set by hand. Its clearing is what shows
    // that an answer was taken in.
    vasya.SetFlags(kContactStatusTextsRequested);
    petya.SetXStatus(0);
    petya.SetFlags(kContactStatusTextsRequested);

    // Not stored: no index; then an answer naming Petya, whose x-status is 0.
    AString noIndex =
        "<ret><srv><val><Root><uin>654321</uin><title>x</title></Root></val></srv></ret>";
    XmlEscape(noIndex);
    SendAnswer("<NR><RES>" + noIndex + "</RES></NR>");
    // The packet comes from 654321 but the XML names 777777, and it is Petya's flag that clears:
    // the contact is picked by the uin inside the answer, not by the sender.
    SendAnswer(XtrazAnswer("777777", 2, "Кофе", "пью"));
    // Answers are sent in order, so once Petya's flag has cleared the answer without an index has
    // been handled too, and the check on Vasya's flag is not too early.
    ASSERT_TRUE(WaitUntil([&] { return !petya.HasFlag(kContactStatusTextsRequested); }));
    EXPECT_TRUE(petya.XStatusTexts().empty());
    EXPECT_TRUE(vasya.HasFlag(kContactStatusTextsRequested));

    SendAnswer(XtrazAnswer("654321", 7, ToAnsi(u"Сплю"), ToAnsi(u"до & <обеда>")));
    ASSERT_TRUE(WaitUntil([&] { return !vasya.HasFlag(kContactStatusTextsRequested); }));
    // The text is kept under the contact's current x-status 3; index 7 from the answer isn't used
    // as the key.
    EXPECT_EQ(vasya.XStatusText(3), u"Сплю\tдо & <обеда>");
}

TEST_F(XtrazSessionTest, AskingSendsTheQuestionOnlyForContactsWithAnXStatus) {
    // The two requests that must send nothing come first. Had they sent a packet, it would precede
    // the one waited for and break the count below.
    Find("777777")->SetXStatus(0);
    account_->requestXStatusDetails(u"777777");
    account_->requestXStatusDetails(u"999999");  // not a contact
    Find("654321")->SetXStatus(9);
    account_->requestXStatusDetails(u"654321");
    ASSERT_TRUE(server_.WaitFor([](const std::vector<OscarFrame>& frames) {
        for (const OscarFrame& frame : frames) {
            // The low half is the subtype, 6, and a value above 0xFFFF means that the high half
            // holds a nonzero sequence.
            if (frame.fromClient && frame.Is(0x04, 0x06) && (frame.snac.requestId & 0xFFFF) == 6 &&
                frame.snac.requestId > 0xFFFF) {
                return true;
            }
        }
        return false;
    }));
    std::vector<std::string> questions;
    for (const OscarFrame& frame : server_.Frames()) {
        if (frame.fromClient && frame.Is(0x04, 0x06) && frame.snac.requestId > 0xFFFF) {
            questions.push_back(Text(frame));
        }
    }
    ASSERT_EQ(questions.size(), 1u);
    const std::string& sent = questions.front();
    EXPECT_EQ(sent.substr(0, 17), std::string("\0\0\0\0\x09\0\0\0\x00\x02\x06", 11) + "654321");
    // The question names the asking account, 123456, not the contact being asked.
    const std::string tail = XtrazQuestion("123456");
    ASSERT_GE(sent.size(), tail.size());
    // The question ends the packet: no TLVs 0x0003 / 0x0006 follow.
    EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail);
}

// Two of the program's own profiles: each recognises the other's client and answers the
// other's question with the program-wide `[xstatus]` texts.
class XtrazTwoProfilesTest : public ::testing::Test {
protected:
    static constexpr char16_t kPassword[] = u"pw-пароль";

    void SetUp() override {
        SetHomeFolder(home_.path() + "/");
        GetQuitSignal().ResetForTests();
        GetSettings().ResetDefaults();
        Settings& settings = GetSettings();
        settings.Set(Setting::showx, 1);
        settings.Set(Setting::economy, 0);
        // Both profiles share these settings, so each peer shows x-status 12, whose text sits in
        // slot 11.
        settings.Set(Setting::xstatus, 12);
        settings.SetXStatusText(11, u"Работаю\tнад отчётом");
        ASSERT_TRUE(server_.Start());
        server_.AddAccount("111111", ToAnsi(kPassword));
        server_.AddAccount("222222", ToAnsi(kPassword));
        server_.SetRoster("111111", {RosterEntry{"General", 1, 0, 1, "", {3}, false},
                                     RosterEntry{"222222", 1, 3, 0, "Bob", {}, false}});
        server_.SetRoster("222222", {RosterEntry{"General", 1, 0, 1, "", {3}, false},
                                     RosterEntry{"111111", 1, 3, 0, "Alice", {}, false}});
        // Start writes the server's address into the profile, so the server must be running by
        // now.
        alice_ = Start(u"111111");
        bob_ = Start(u"222222");
    }
    void TearDown() override {
        // ForgetAccount takes the raw pointer and so has to run before the reset. The server is
        // stopped last, after the accounts are gone and the workers have finished.
        ForgetAccount(alice_.get());
        ForgetAccount(bob_.get());
        alice_.reset();
        bob_.reset();
        GetNotifier().WaitForWorkers();
        server_.Stop();
        GetSettings().ResetDefaults();
        SetHomeFolder("");
    }
    std::unique_ptr<IcqAccount> Start(const WString& profile) {
        Settings& settings = GetSettings();
        settings.AddProfile(profile);
        settings.SetProfileEntry(profile, u"passw", kPassword);
        settings.SetProfileEntry(profile, u"server", AsciiToWide(server_.Address()));
        auto account = std::make_unique<IcqAccount>();
        account->SetProfileName(profile);
        account->connect();
        return account;
    }
    // The peer as the account's contact, once its online notice has arrived.
    static Ref<Contact> Online(IcqAccount& account, WStringView uin) {
        // The lookup is repeated on each poll, as the contact may not exist yet. After a timeout
        // the last lookup is returned, so null means that the contact was never found.
        Ref<Contact> contact = nullptr;
        WaitUntil([&] {
            contact = GetContactStore().Find(uin, &account, true);
            return contact != nullptr && contact->Status() == 0 && contact->XStatus() == 12;
        });
        return contact;
    }

    TempFolder home_;
    FakeOscarServer server_;
    // Declared after the server, so the accounts are destroyed before it even if TearDown doesn't
    // reset them.
    std::unique_ptr<IcqAccount> alice_;
    std::unique_ptr<IcqAccount> bob_;
};

TEST_F(XtrazTwoProfilesTest, EachKnowsTheOtherAndLearnsItsXStatusTexts) {
    Ref<Contact> bob = Online(*alice_, u"222222");
    Ref<Contact> alice = Online(*bob_, u"111111");
    ASSERT_NE(bob, nullptr);
    ASSERT_NE(alice, nullptr);
    for (const Ref<Contact>& peer : {bob, alice}) {
        EXPECT_EQ(peer->ClientNumber(), 1u);
        EXPECT_FALSE(peer->ClientText().empty());  // the version text
        EXPECT_EQ(ClientDisplayText(*peer).rfind(u"ZAVRIK! ", 0), 0u);
    }
    alice_->requestXStatusDetails(u"222222");
    bob_->requestXStatusDetails(u"111111");
    for (const Ref<Contact>& peer : {bob, alice}) {
        EXPECT_TRUE(WaitUntil([&] { return !peer->XStatusText(12).empty(); }));
        // Together with the title check at the end, this expects exactly "Работаю", a tab and "над
        // отчётом", the text set in SetUp.
        EXPECT_EQ(peer->XStatusText(12), XStatusTitleOf(12) + u"\tнад отчётом");
    }
    EXPECT_EQ(XStatusTitleOf(12), u"Работаю");
}

}  // namespace
}  // namespace zavrik::test
