// Details requests and directory searches of a logged-in account against the fake
// server, whose script answers with the records each test lays out.

#include <mutex>
#include <string>
#include <vector>

#include "accounts/ContactStore.h"
#include "icq/DetailsCodec.h"
#include "tests/icq/IcqTestSupport.h"

namespace zavrik::test {
namespace {

// The length is little-endian and counts the closing zero byte, so "ab" becomes 03 00 61 62 00 and
// an empty string 01 00 00.
void StrLe(PacketBuilder& out, std::string_view text) {
    out.AppendU16Le(static_cast<uint16_t>(text.size() + 1));
    out.Append(text);
    out.AppendU8(0);
}

// A meta reply SNAC's data: TLV 0x0001 with the little-endian record header.
PacketBuilder MetaReply(uint16_t type, uint16_t sequence, const PacketBuilder& body) {
    PacketBuilder value;
    // The 8 covers the UIN (4), type (2) and sequence (2) that follow; the length field does not
    // count itself. A 10-byte body gives 18.
    value.AppendU16Le(static_cast<uint16_t>(body.Length() + 8));
    value.AppendU32Le(123456);
    value.AppendU16Le(type);
    value.AppendU16Le(sequence);
    value.Append(body);
    PacketBuilder data;
    data.AppendTlv(0x0001, value);
    return data;
}

// An empty record leaves the bare two-byte subtype, as in the 0x00FA reply of the full details
// test.
PacketBuilder DetailsBody(uint16_t subtype, const PacketBuilder& record) {
    PacketBuilder body;
    body.AppendU16Le(subtype);
    body.Append(record);
    return body;
}

// The tests treat result 10 as a good record and 0x32 as one to ignore. The strings are nick,
// first name, last name and mail; exactly three bytes follow them, which the malformed-reply test
// relies on when it cuts the record.
PacketBuilder ShortRecord(uint8_t result) {
    PacketBuilder record;
    record.AppendU8(result);
    for (std::string_view text : {"Другой", "Василий", "Пупкин", "v@example.org"}) {
        StrLe(record, text);
    }
    record.AppendU16(0);
    record.AppendU8(2);
    return record;
}

// The nick, last name and mail are left empty on purpose: in the full details test the last name
// and mail can then come only from the short record, and the city only from this one.
PacketBuilder MainRecord() {
    PacketBuilder record;
    record.AppendU8(10);
    StrLe(record, "");
    StrLe(record, "Василий");
    StrLe(record, "");  // last name
    StrLe(record, "");  // mail
    StrLe(record, "Тула");
    for (int i = 0; i < 6; ++i) {
        StrLe(record, "");
    }
    record.AppendU16(0);
    record.AppendU8(0xFA);
    record.AppendU32(0);
    return record;
}

// Logs the account in against a server script that records its details and directory requests and
// sends back whatever answer_ returns for them. With no answer set the request is only recorded,
// and the test sends the replies itself through Snac. The script and the test body share requests_
// and answer_, so both go through mutex_.
class IcqDetailsTest : public IcqSessionFixture {
protected:
    struct Request {
        uint32_t requestId = 0;
        uint16_t sequence = 0;
        std::vector<uint8_t> data;
    };

    void SetUp() override {
        IcqSessionFixture::SetUp();
        // The roster and the script must be in place before Connect, because the login already
        // reads the roster and may send details requests.
        server_.SetRoster("123456", RosterItems());
        server_.SetSnacScript([this](FakeOscarServer& server, FakeOscarServer::Connection& c,
                                     const OscarFrame& frame) {
            if (!frame.Is(0x15, 0x02) && !frame.Is(0x25, 0x02)) {
                return;
            }
            // The sequence stays 0 for a directory query, whose reply is matched by the SNAC
            // request id instead.
            Request request{frame.snac.requestId, 0, frame.snacData};
            const std::vector<uint8_t>& d = frame.snacData;
            if (frame.Is(0x15, 0x02)) {
                // TLV header 4, length 2, UIN 4, type 2, then the sequence.
                if (d.size() < 14 || d[10] != 0xD0 || d[11] != 0x07) {
                    // Other requests share this SNAC. Those whose type, at bytes 10 and 11, is not
                    // 0x07D0 are neither recorded nor answered, so tests can count details
                    // requests.
                    return;
                }
                request.sequence = static_cast<uint16_t>(d[12] | (d[13] << 8));
            }
            std::vector<std::pair<uint16_t, PacketBuilder>> replies;
            {
                // The answer runs while mutex_ is held, so it must not call Requests or SetAnswer:
                // the mutex is not recursive and would deadlock. Sending waits until the lock is
                // released.
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
                if (answer_) {
                    replies = answer_(request);
                }
            }
            for (size_t i = 0; i < replies.size(); ++i) {
                // Each reply but the last carries the more-replies flag: three replies go out with
                // it set, set and clear.
                const bool more = i + 1 < replies.size();
                server.SendSnac(c, frame.snac.family, 0x03, frame.snac.requestId, replies[i].second,
                                more ? SnacHeader::kMoreReplies : 0);
            }
        });
        Connect();
        ASSERT_TRUE(WaitOnline());
        contact_ = GetContactStore().Find(u"654321", account_.get(), true);
        ASSERT_NE(contact_, nullptr);
        // Tests that check a details reply leaves an existing name alone start from this roster
        // name.
        ASSERT_EQ(contact_->Property(u"name"), u"Вася");
    }

    // Virtual because SetUp hands the result to the server before login; a derived fixture has no
    // later chance to change the roster.
    virtual std::vector<RosterEntry> RosterItems() const {
        return {RosterEntry{"General", 1, 0, 1, "", {3}, false},
                RosterEntry{"654321", 1, 3, 0, "Вася", {}, false}};
    }
    // The UIN a recorded details request asks about.
    static uint32_t AskedUin(const Request& request) {
        // The UIN follows 16 bytes: TLV header 4, length 2, own UIN 4, type 2, sequence 2 and
        // subtype 2. It is little-endian, so F1 FB 09 00 gives 654321. Data too short to hold it
        // gives 0.
        const std::vector<uint8_t>& d = request.data;
        return d.size() < 20 ? 0
                             : uint32_t{d[16]} | uint32_t{d[17]} << 8 | uint32_t{d[18]} << 16 |
                                   uint32_t{d[19]} << 24;
    }
    using Answer = std::function<std::vector<std::pair<uint16_t, PacketBuilder>>(const Request&)>;
    void SetAnswer(Answer answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    // Returns a copy, so a caller can index it while the script goes on recording.
    std::vector<Request> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // The count runs from the start of the test, not from the previous wait, so a second request
    // is awaited with 2.
    bool WaitRequests(size_t n) {
        return WaitUntil([&] { return Requests().size() >= n; });
    }
    void Snac(uint16_t family, uint16_t subtype, uint32_t requestId, const PacketBuilder& data) {
        PacketBuilder snac;
        snac.AppendU16(family);
        snac.AppendU16(subtype);
        snac.AppendU16(0);
        snac.AppendU32(requestId);
        snac.Append(data);
        // An ASSERT in a helper leaves only the helper; the test goes on, with the failure
        // recorded.
        ASSERT_TRUE(server_.SendToBos(kFlapSnac, snac));
    }

    std::mutex mutex_;
    Answer answer_;
    std::vector<Request> requests_;
    Ref<Contact> contact_ = nullptr;
};

TEST_F(IcqDetailsTest, FullDetailsRequestOnTheWireAndAppliedKeepingTheName) {
    // The main record comes first and the short one second, so the test can see the contact's
    // fields filled from both before the closing 0x00FA reply.
    SetAnswer([](const Request& r) {
        std::vector<std::pair<uint16_t, PacketBuilder>> replies;
        replies.emplace_back(0, MetaReply(0x07DA, r.sequence, DetailsBody(0x00C8, MainRecord())));
        replies.emplace_back(
            0, MetaReply(0x07DA, r.sequence, DetailsBody(kDetailsShort, ShortRecord(10))));
        replies.emplace_back(0, MetaReply(0x07DA, r.sequence, DetailsBody(0x00FA, {})));
        return replies;
    });
    // Login may have marked the store dirty; clearing the mark here lets the last check show that
    // the applied details set it again.
    GetContactStore().ClearDirty();
    EXPECT_EQ(account_->requestDetails(u"654321"), 1);
    ASSERT_TRUE(WaitRequests(1));
    const Request request = Requests()[0];
    EXPECT_EQ(request.requestId, 0x00010002u);
    // The sequence is taken from the request itself, so the test fixes its place in the bytes but
    // not its value. The 14 is 4 + 2 + 2 + 2 + 4, and the TLV length adds 2 for the length field.
    const uint16_t s = request.sequence;
    const std::vector<uint8_t> expected = {0x00, 0x01, 0x00,       0x10,  // TLV 0x0001, 16 bytes
                                           0x0E, 0x00,                    // the rest: 14
                                           0x40, 0xE2, 0x01,       0x00,  // own UIN 123456
                                           0xD0, 0x07, uint8_t(s), uint8_t(s >> 8),
                                           0xB2, 0x04,                     // full details
                                           0xF1, 0xFB, 0x09,       0x00};  // 654321
    EXPECT_EQ(request.data, expected);

    ASSERT_TRUE(WaitUntil([&] { return account_->PendingDetailsCount() == 0; }));
    // The mail comes only from the short record, which is sent after the main one, so this wait
    // also covers the fields checked below.
    ASSERT_TRUE(WaitUntil([&] { return contact_->Property(u"mail") == u"v@example.org"; }));
    // The short record carries another nick, yet the name the contact already had must win.
    EXPECT_EQ(contact_->Property(u"name"), u"Вася");
    EXPECT_EQ(contact_->DisplayName(), u"Вася");
    EXPECT_EQ(contact_->Property(u"firstName"), u"Василий");
    EXPECT_EQ(contact_->Property(u"lastName"), u"Пупкин");
    EXPECT_EQ(contact_->Property(u"city"), u"Тула");
    EXPECT_EQ(contact_->Property(u"GMT"), u"3.0");
    EXPECT_EQ(contact_->Property(u"sex"), u"Мужчина");
    EXPECT_TRUE(contact_->HasFlag(kContactDetailsReceived));
    EXPECT_TRUE(GetContactStore().IsDirty());
}

TEST_F(IcqDetailsTest, WaitingReceiverGetsTheRecordsInsteadOfTheContact) {
    SetAnswer([](const Request& r) {
        std::vector<std::pair<uint16_t, PacketBuilder>> replies;
        replies.emplace_back(
            0, MetaReply(0x07DA, r.sequence, DetailsBody(kDetailsShort, ShortRecord(10))));
        return replies;
    });
    DetailsRecorder window;
    // Set by hand so that the check below can show the reply clearing it.
    contact_->SetFlags(kContactDetailsRequested);
    {
        // The receiver is in scope only while the request is made. The wait for the answer lies
        // outside, so the request itself has to remember the window.
        ScopedDetailsReceiver scope(&window);
        ASSERT_TRUE(account_->RequestShortDetails("654321"));
    }
    ASSERT_TRUE(WaitUntil([&] { return !window.Got().empty(); }));
    ASSERT_TRUE(WaitRequests(1));
    EXPECT_EQ(Requests()[0].data[14], 0xBA);  // short details
    const auto got = window.Got();
    ASSERT_EQ(got.size(), 1u);
    // A single reply has no more-replies flag, so its one delivery is also the last, and the
    // registration under the sequence is gone afterwards.
    EXPECT_TRUE(got[0].last);
    EXPECT_EQ(got[0].pairs.front(), (std::pair<WString, WString>{u"name", u"Другой"}));
    EXPECT_FALSE(GetPendingRequests().IsRegistered(Requests()[0].sequence));
    EXPECT_TRUE(contact_->HasFlag(kContactDetailsReceived));
    EXPECT_FALSE(contact_->HasFlag(kContactDetailsRequested));
    EXPECT_EQ(contact_->Property(u"mail"), u"");  // the window got them, not the store
}

TEST_F(IcqDetailsTest, UnaskedAndMalformedMetaRepliesChangeNothing) {
    // Nobody answers; the test sends the replies itself.
    ASSERT_TRUE(account_->RequestShortDetails("654321"));
    ASSERT_TRUE(WaitRequests(1));
    const uint16_t sequence = Requests()[0].sequence;
    const PacketBuilder good = DetailsBody(kDetailsShort, ShortRecord(10));
    PacketBuilder cut;
    // Drops the three bytes after the mail. The four strings are still whole, so this checks that
    // a record cut near its end is not applied in part.
    cut.Append(good.Data(), good.Length() - 3);
    // Apart from the first, these carry the sequence that was asked for, so only their content can
    // make them fail.
    const std::vector<PacketBuilder> replies = {
        MetaReply(0x07DA, static_cast<uint16_t>(sequence + 0x100), good),  // not asked for
        MetaReply(0x07DA, sequence, DetailsBody(kDetailsShort, ShortRecord(0x32))),
        MetaReply(0x07DA, sequence, cut),
        MetaReply(0x07DA, sequence, DetailsBody(0x0999, good)),  // unknown subtype
    };
    for (const PacketBuilder& reply : replies) {
        // The request id is 0 here and for the proper reply below, which is still taken: a details
        // reply is matched by the sequence inside the record.
        Snac(0x15, 0x03, 0, reply);
    }
    PacketBuilder truncated;  // a TLV longer than the SNAC
    truncated.AppendU16(1);
    truncated.AppendU16(200);
    truncated.AppendU16Le(0);
    Snac(0x15, 0x03, 0, truncated);
    // The connection lives on and a later, proper reply is still taken.
    ASSERT_TRUE(account_->RequestShortDetails("654321"));
    ASSERT_TRUE(WaitRequests(2));
    Snac(0x15, 0x03, 0, MetaReply(0x07DA, Requests()[1].sequence, good));
    // The proper reply travels behind the bad ones on the same connection, so once the mail
    // appears they have been read as well.
    ASSERT_TRUE(WaitUntil([&] { return contact_->Property(u"mail") == u"v@example.org"; }));
    EXPECT_TRUE(account_->isOnline());
    EXPECT_EQ(account_->PendingDetailsCount(), 0u);
    EXPECT_EQ(contact_->Property(u"name"), u"Вася");
}

// The 2 is the length of "ok". The record count stands right before the records, so an empty list
// is a complete reply with count 0.
PacketBuilder DirectoryReply(std::vector<PacketBuilder> records) {
    PacketBuilder data;
    data.AppendU32(0);
    data.AppendU16(2);
    data.Append("ok");
    data.AppendU32(0);
    data.AppendU32(0);
    data.AppendU32(static_cast<uint32_t>(records.size()));
    for (const PacketBuilder& record : records) {
        data.Append(record);
    }
    return data;
}

// The nick goes into field 0x006A. An empty nick still writes the field, with length 0, and the
// search test expects no name pair for it. Numbers are big-endian here, unlike in the details
// records.
PacketBuilder DirectoryRecord(std::string_view uin, std::string_view nick) {
    PacketBuilder record;
    record.AppendU16(static_cast<uint16_t>(uin.size()));
    record.Append(uin);
    record.AppendU32(0);
    record.AppendU32(0);
    record.AppendU16(1);
    record.AppendU16(0x006A);
    record.AppendU16(static_cast<uint16_t>(nick.size()));
    record.Append(nick);
    record.AppendU32(0);
    return record;
}

// Each record arrives as its own delivery with last unset, then an empty one closes the search:
// two records make three deliveries, none makes just the closing one.
TEST_F(IcqDetailsTest, SearchSendsTheQueryAndDeliversEachResultThenTheEnd) {
    struct Case {
        std::vector<PacketBuilder> records;
        std::vector<DetailsRecorder::Delivery> expected;
    };
    const Case cases[] = {
        {{}, {{{}, true}}},
        {{DirectoryRecord("111", "one"), DirectoryRecord("222", "")},
         {{{{u"uin", u"111"}, {u"name", u"one"}}, false}, {{{u"uin", u"222"}}, false}, {{}, true}}},
    };
    // Counts over both cases, since requests_ is not cleared between them.
    size_t sent = 0;
    for (const Case& c : cases) {
        SetAnswer([&c](const Request&) {
            std::vector<std::pair<uint16_t, PacketBuilder>> replies;
            replies.emplace_back(0, DirectoryReply(c.records));
            return replies;
        });
        DetailsRecorder window;
        SearchFields fields;
        fields.Set(u"mail", u"a@b.c");
        {
            ScopedDetailsReceiver scope(&window);
            EXPECT_EQ(account_->search(fields), 1);
        }
        ASSERT_TRUE(WaitRequests(++sent));
        // Waiting for the closing delivery rather than the first one makes the list complete
        // before it is compared.
        ASSERT_TRUE(WaitUntil([&] { return !window.Got().empty() && window.Got().back().last; }));
        const Request request = Requests().back();
        const PacketBuilder query = DirectoryQuery(fields);
        EXPECT_EQ(request.data, std::vector<uint8_t>(query.Data(), query.Data() + query.Length()));
        // Search ids fit in 16 bits, which keeps them apart from a details request id such as
        // 0x00010002.
        EXPECT_LE(request.requestId, 0xFFFFu);
        const auto got = window.Got();
        // Must be an ASSERT: the loop below indexes the expected list by the position in the
        // received one.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].pairs, c.expected[i].pairs) << i;
            EXPECT_EQ(got[i].last, c.expected[i].last) << i;
        }
    }
}

TEST_F(IcqDetailsTest, DirectoryReplyCutShortLeavesTheSearchWaiting) {
    DetailsRecorder window;
    SearchFields fields;
    fields.Set(u"uin", u"222");
    {
        ScopedDetailsReceiver scope(&window);
        EXPECT_EQ(account_->search(fields), 1);
    }
    ASSERT_TRUE(WaitRequests(1));
    const uint32_t id = Requests()[0].requestId;
    PacketBuilder broken = DirectoryReply({DirectoryRecord("111", "one")});
    PacketBuilder cut;
    // The last four bytes of the record are zeros after the nick, and two of them go. UIN and nick
    // are whole, yet nothing may be delivered.
    cut.Append(broken.Data(), broken.Length() - 2);
    Snac(0x25, 0x03, id, cut);
    // A reply for another search goes nowhere.
    Snac(0x25, 0x03, id + 1, DirectoryReply({}));
    // A details reply sent behind them marks that they were read.
    ASSERT_TRUE(account_->RequestShortDetails("654321"));
    ASSERT_TRUE(WaitRequests(2));
    Snac(0x15, 0x03, 0,
         MetaReply(0x07DA, Requests()[1].sequence, DetailsBody(kDetailsShort, ShortRecord(10))));
    ASSERT_TRUE(WaitUntil([&] { return contact_->Property(u"mail") == u"v@example.org"; }));
    EXPECT_TRUE(window.Got().empty());
    EXPECT_TRUE(GetPendingRequests().IsRegistered(id));
    // The search is still registered and refers to the window, a local of this test, so it has to
    // be withdrawn before the window goes away.
    GetPendingRequests().Forget(&window);
}

// A roster with a contact that has no name: the list of contacts lacking details.
class IcqLackingDetailsTest : public IcqDetailsTest {
protected:
    // The named contact must stay in this roster, because the base SetUp looks it up and checks
    // its name.
    std::vector<RosterEntry> RosterItems() const override {
        return {RosterEntry{"General", 1, 0, 1, "", {3, 5}, false},
                RosterEntry{"654321", 1, 3, 0, "Вася", {}, false},
                RosterEntry{"888888", 1, 5, 0, "", {}, false}};
    }
    // The short details requests recorded so far, by UIN.
    std::vector<uint32_t> ShortRequests() {
        std::vector<uint32_t> uins;
        for (const Request& request : Requests()) {
            // Byte 14 is the low byte of the subtype, 0xBA for short details; full requests, with
            // 0xB2, and shorter data are left out.
            if (request.data.size() >= 20 && request.data[14] == 0xBA) {
                uins.push_back(AskedUin(request));
            }
        }
        return uins;
    }
    void Notice(uint16_t subtype, std::string_view uin) {
        PacketBuilder notice;
        notice.AppendU8(static_cast<uint8_t>(uin.size()));
        notice.Append(uin);
        notice.AppendU16(0);
        notice.AppendU16(1);
        notice.AppendTlvU32(0x0006, 0);
        Snac(0x03, subtype, 0x80000000, notice);
    }
    void PlainMessage(std::string_view uin, std::string_view text) {
        PacketBuilder fragments;
        // The explicit length is needed because the bytes contain a zero. The text length that
        // follows counts the four zero bytes before the text, so 12 bytes of text give 16.
        fragments.Append("\x05\x01\x00\x01\x01\x01\x01", 7);
        fragments.AppendU16(static_cast<uint16_t>(text.size() + 4));
        fragments.AppendU32(0);
        fragments.Append(text);
        PacketBuilder message;
        message.Append("lackcook", 8);
        message.AppendU16(1);
        message.AppendU8(static_cast<uint8_t>(uin.size()));
        message.Append(uin);
        message.AppendU16(0);
        message.AppendU16(0);
        message.AppendTlv(0x0002, fragments);
        Snac(0x04, 0x07, 0x80000002, message);
    }
};

TEST_F(IcqLackingDetailsTest, NamelessContactsAreAskedOnceForShortDetails) {
    // Going online asks for the nameless roster contact, not for the named one.
    ASSERT_TRUE(WaitUntil([&] { return ShortRequests().size() == 1; }));
    EXPECT_EQ(ShortRequests(), (std::vector<uint32_t>{888888}));
    EXPECT_EQ(account_->LackingDetailsCount(), 1u);
    Ref<Contact> nameless = GetContactStore().Find(u"888888", account_.get(), true);
    ASSERT_NE(nameless, nullptr);

    // Presence notices while it is listed ask nothing more.
    Notice(0x0B, "888888");
    Notice(0x0C, "888888");
    Notice(0x0B, "654321");
    const uint16_t sequence = Requests()[0].sequence;
    Snac(0x15, 0x03, 0, MetaReply(0x07DA, sequence, DetailsBody(kDetailsShort, ShortRecord(10))));
    // This contact had no name, so here the nick from the record is taken, unlike for the named
    // contact.
    ASSERT_TRUE(WaitUntil([&] { return nameless->DisplayName() == u"Другой"; }));
    EXPECT_EQ(account_->LackingDetailsCount(), 0u);
    EXPECT_TRUE(nameless->HasFlag(kContactDetailsReceived));
    // The notices were sent ahead of the reply on the same connection, so they have been read by
    // now and a request caused by them would be counted.
    EXPECT_EQ(ShortRequests().size(), 1u);

    // A message from a stranger without a name asks for the stranger's details; adding a
    // contact to the server list asks for the new contact's.
    PlainMessage("999999", "привет");
    ASSERT_TRUE(WaitUntil([&] { return ShortRequests().size() == 2; }));
    EXPECT_EQ(ShortRequests().back(), 999999u);
    ASSERT_NE(GetContactStore().Add(Contact(u"555555"), account_.get(), true), nullptr);
    // Action 3: add to the server list.
    EXPECT_EQ(account_->contactAction(3, u"555555", u""), 1);
    ASSERT_TRUE(WaitUntil([&] { return ShortRequests().size() == 3; }));
    EXPECT_EQ(ShortRequests().back(), 555555u);
    // The details request must be the last SNAC sent, after those that change the server list.
    EXPECT_EQ(server_.ClientBosSnacs().back(), 0x00150002u);
}

}  // namespace
}  // namespace zavrik::test
