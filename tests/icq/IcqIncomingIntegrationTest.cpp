// Scripted service SNACs against a logged-in account: the type-2 acknowledgement, channel 4,
// missed messages, and acknowledgements that do not name a sent message.

#include <mutex>
#include <string>
#include <vector>

#include "accounts/ContactStore.h"
#include "history/MessagePipeline.h"
#include "icq/MessageCodec.h"
#include "tests/icq/IcqTestSupport.h"

namespace zavrik::test {
namespace {

// Logs an account in with message observers installed, then plays service SNACs at it. The
// observers copy each stored and each delivered message into two lists under mutex_, and the tests
// poll copies of those lists.
class IcqIncomingTest : public IcqSessionFixture {
protected:
    void SetUp() override {
        IcqSessionFixture::SetUp();
        server_.SetRoster("123456", {RosterEntry{"General", 1, 0, 1, "", {3}, false},
                                     RosterEntry{"654321", 1, 3, 0, "Вася", {}, false}});
        // Installed before Connect so that no record of the session is missed. The first callback
        // gets stored messages, the second those marked delivered.
        SetMessageObserver({[this](Contact&, const MessageRecord& record) {
                                std::lock_guard lock(mutex_);
                                stored_.emplace_back(record.Type(), AString(record.Text()));
                            },
                            [this](Contact&, const MessageRecord& record) {
                                std::lock_guard lock(mutex_);
                                delivered_.emplace_back(AString(record.Text()));
                            }});
        Connect();
        ASSERT_TRUE(WaitOnline());
    }
    void TearDown() override {
        ForgetAccount(account_.get());
        // The callbacks capture this fixture, so they are removed before it is torn down.
        SetMessageObserver({});
        IcqSessionFixture::TearDown();
    }
    void Snac(uint16_t family, uint16_t subtype, uint32_t requestId, const PacketBuilder& data) {
        PacketBuilder snac;
        snac.AppendU16(family);
        snac.AppendU16(subtype);
        snac.AppendU16(0);
        snac.AppendU32(requestId);
        snac.Append(data);
        ASSERT_TRUE(server_.SendToBos(kFlapSnac, snac));
    }
    static void Head(PacketBuilder& out, std::string_view cookie, uint16_t channel,
                     std::string_view uin) {
        // Takes exactly eight bytes whatever the view's length, so a cookie must hold at least
        // eight.
        out.Append(cookie.data(), 8);
        out.AppendU16(channel);
        out.AppendU8(static_cast<uint8_t>(uin.size()));
        out.Append(uin);
    }
    std::vector<std::pair<uint32_t, AString>> Stored() {
        std::lock_guard lock(mutex_);
        return stored_;
    }
    std::vector<AString> Delivered() {
        std::lock_guard lock(mutex_);
        return delivered_;
    }

    std::mutex mutex_;
    std::vector<std::pair<uint32_t, AString>> stored_;
    std::vector<AString> delivered_;
};

TEST_F(IcqIncomingTest, RelayedChannel4AndMissedMessagesBecomeRecords) {
    // A type-2 plain message asking for an acknowledgement, sequence 0x0123.
    PacketBuilder rendezvous;
    // The inner block repeats the cookie of the outer header. The 16-byte identifier needs its
    // explicit length because it ends in zero bytes.
    rendezvous.AppendU16(0);
    rendezvous.Append("cookie-2", 8);
    rendezvous.Append("\x09\x46\x13\x49\x4C\x7F\x11\xD1\x82\x22\x44\x45\x53\x54\x00\x00", 16);
    rendezvous.AppendTlvU16(0x000A, 1);
    rendezvous.AppendTlv(0x2711, Type2Body(1, 0x0123, "relayed", 0, 0));
    PacketBuilder relayed;
    Head(relayed, "cookie-2", 2, "654321");
    relayed.AppendU16(0);
    relayed.AppendU16(0);
    relayed.AppendTlv(0x0005, rendezvous);
    Snac(0x04, 0x07, 0x80000005, relayed);
    // The acknowledgement's request id has the message sequence in its high half and the subtype
    // in its low half: 0x0123 and 0x0B give 0x0123000B.
    ASSERT_TRUE(server_.WaitFor([](const std::vector<OscarFrame>& frames) {
        for (const OscarFrame& frame : frames) {
            if (frame.fromClient && frame.Is(0x04, 0x0B) && frame.snac.requestId == 0x0123000B) {
                return true;
            }
        }
        return false;
    }));

    // Channel 4: a web-page address whose 0xFE separator becomes a TAB.
    PacketBuilder inner;
    inner.AppendU32Le(654321);
    inner.AppendU8(4);
    inner.AppendU8(0);
    const std::string_view link =
        "http://example.org\xFE"
        "site";
    // The length counts the closing zero byte: 18 characters, the separator and 4 more make 23, so
    // 24 is written.
    inner.AppendU16Le(static_cast<uint16_t>(link.size() + 1));
    inner.Append(link);
    inner.AppendU8(0);
    PacketBuilder web;
    Head(web, "cookie-4", 4, "654321");
    web.AppendU16(0);
    web.AppendU16(0);
    web.AppendTlv(0x0005, inner);
    Snac(0x04, 0x07, 0x80000006, web);

    // Missed messages, reason 2; and reason 7, which is ignored.
    for (uint16_t reason : {uint16_t{7}, uint16_t{2}}) {
        PacketBuilder missed;
        missed.AppendU16(1);
        missed.AppendU8(6);
        missed.Append("654321");
        missed.AppendU16(0);
        missed.AppendU16(0);
        missed.AppendU16(1);
        missed.AppendU16(reason);
        Snac(0x04, 0x0A, 0x80000007, missed);
    }
    ASSERT_TRUE(WaitUntil([&] { return Stored().size() >= 3; }));
    const std::vector<std::pair<uint32_t, AString>> expected = {
        {kMessageIncoming, "relayed"},
        {kMessageLink, "http://example.org\tsite"},
        {kMessageService, "Слишком часто отправляете сообщение"}};
    EXPECT_EQ(Stored(), expected);
}

TEST_F(IcqIncomingTest, OnlyTheRightContactsAcknowledgementMarksDelivered) {
    ASSERT_TRUE(SendToContact(*account_, u"654321", u"to vasya"));
    ASSERT_TRUE(server_.WaitForClientSnac(0x04, 0x06));
    std::string cookie;
    for (const OscarFrame& frame : server_.Frames()) {
        // The recipient stands at bytes 11 to 16, after cookie 8, channel 2 and length 1, so 17
        // bytes are needed. Comparing it passes over messages to others, such as the keep-alive
        // sent to the own UIN.
        if (!frame.fromClient || !frame.Is(0x04, 0x06) || frame.snacData.size() < 17) {
            continue;
        }
        if (std::string(frame.snacData.begin() + 11, frame.snacData.begin() + 17) == "654321") {
            cookie.assign(frame.snacData.begin(), frame.snacData.begin() + 8);
        }
    }
    // Stops here when no message to the contact was found; the cookie is then empty and Head would
    // read past it.
    ASSERT_EQ(cookie.size(), 8u);
    const auto ack = [&](std::string_view bytes, std::string_view uin) {
        PacketBuilder data;
        Head(data, bytes, 1, uin);
        Snac(0x04, 0x0C, 0x80000010, data);
    };
    // The cookie is right and only the sender differs, so the acknowledgement has to be matched by
    // contact as well as by cookie.
    ack(cookie, "111111");                              // someone else's acknowledgement
    ack("\xFF\xFF\xFF\x7F\xFF\xFF\xFF\x7F", "654321");  // a forged reference
    ack(std::string(8, '\0'), "654321");
    // A later message shows that the earlier acknowledgements were read and dropped.
    PacketBuilder probe;
    Head(probe, "cookie-p", 1, "654321");
    probe.AppendU16(0);
    probe.AppendU16(0);
    // The fragment length 6 is four bytes of header plus "ok". The total of 15 is given because
    // the literal contains zeros.
    probe.AppendTlv(0x0002, std::string_view("\x05\x01\x00\x01\x01\x01\x01\x00\x06\x00\x00\xFF\xFF"
                                             "ok",
                                             15));
    Snac(0x04, 0x07, 0x80000011, probe);
    // Two records are expected: the message sent at the start and the probe.
    ASSERT_TRUE(WaitUntil([&] { return Stored().size() >= 2; }));
    EXPECT_TRUE(Delivered().empty());
    // The same cookie, now from the right contact, is accepted, which also shows that the
    // mismatched acknowledgement before it did not use the message up.
    ack(cookie, "654321");
    EXPECT_TRUE(WaitUntil([&] { return Delivered().size() == 1; }));
    EXPECT_EQ(Delivered(), std::vector<AString>{"to vasya"});
}

}  // namespace
}  // namespace zavrik::test
