// Stream management's bookkeeping: what a later run learns from the state file, and the
// queue of sent stanzas the server acknowledges.

#include "xmpp/StreamManagement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/FileSystem.h"
#include "core/Paths.h"
#include "tests/support/HomeFixture.h"

namespace zavrik::test {
namespace {

class StreamManagementTest : public HomeFixture {
protected:
    std::string StatePath() const { return DataFolder() + "stream.txt"; }

    // A session that was enabled and handled `handled` stanzas, then began storing a
    // record; the run ends there (as a kill would end it).
    void RunUntilStore(uint32_t handled, const std::string& file, int64_t from,
                       const AString& expected) {
        StreamManagement sm;
        sm.UseStateFile(StatePath());
        sm.Enabled("sess-1", "alice@localhost/res");
        for (uint32_t i = 0; i < handled; ++i) {
            sm.Handled();
        }
        sm.BeforeStore(file, from, expected);
    }

    std::vector<std::string> sent_;
    StreamManagement::RawSend Sender() {
        return [this](std::string_view bytes) {
            sent_.emplace_back(bytes);
            return true;
        };
    }
    size_t AckRequestsSent() const {
        return static_cast<size_t>(
            std::count(sent_.begin(), sent_.end(), "<r xmlns='urn:xmpp:sm:3'/>"));
    }
};

TEST_F(StreamManagementTest, ALaterRunResumesWithWhatReachedTheHistoryFile) {
    const AString record = "[I 18.12.2026 23:40:00]\r\nhello\r\n";
    const AString earlier = "[I 18.12.2026 23:40:00]\r\nhello\r\n";  // the same text, before
    struct Case {
        const char* name;
        AString fileBefore;  // the history file when the store began
        AString appended;    // what reached it afterwards
        uint32_t resumeH;
    };
    const Case cases[] = {
        {"the record was written", "", record, 6},
        {"written after older records", "[I 18.12.2026 23:39:00]\r\nold\r\n", record, 6},
        {"killed before the append", "", "", 5},
        {"only an identical older record", earlier, "", 5},
        {"cut short by the kill", "", record.substr(0, 20), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = "XMPPalice@localhost/msg_bob@localhost.txt";
        std::filesystem::create_directories(DataFolder() + "XMPPalice@localhost");
        ASSERT_TRUE(ReplaceFileAtomically(DataFolder() + file, c.fileBefore));
        RunUntilStore(5, file, static_cast<int64_t>(c.fileBefore.size()), record);
        ASSERT_TRUE(AppendToFile(DataFolder() + file, c.appended));

        StreamManagement later;
        later.UseStateFile(StatePath());
        ASSERT_TRUE(later.CanResume());
        EXPECT_EQ(later.SessionJid(), "alice@localhost/res");
        EXPECT_EQ(later.ResumeRequest(), "<resume xmlns='urn:xmpp:sm:3' h='" +
                                             std::to_string(c.resumeH) + "' previd='sess-1'/>");
    }
}

TEST_F(StreamManagementTest, ASessionThatFailedOrWasNotResumableIsNotResumedLater) {
    {
        StreamManagement sm;
        sm.UseStateFile(StatePath());
        sm.Enabled("", "alice@localhost/res");  // the server would not keep it
    }
    StreamManagement second;
    second.UseStateFile(StatePath());
    EXPECT_FALSE(second.CanResume());
    {
        StreamManagement sm;
        sm.UseStateFile(StatePath());
        sm.Enabled("sess-2", "alice@localhost/res");
        sm.Failed();
    }
    StreamManagement third;
    third.UseStateFile(StatePath());
    EXPECT_FALSE(third.CanResume());
    EXPECT_EQ(FileSizeOf(StatePath()), -1);
}

TEST_F(StreamManagementTest, SentStanzasStayQueuedUntilTheServerAcknowledgesThem) {
    StreamManagement sm;
    auto send = Sender();
    // Before enable nothing is counted or queued.
    EXPECT_TRUE(sm.Send("<iq type='set' id='0'/>", send));
    EXPECT_EQ(sm.UnacknowledgedCount(), 0u);
    sm.EnableSent();
    sm.Send("<message to='a'><body>1</body></message>", send);
    sm.Send("<presence/>", send);
    sm.Send("<a xmlns='urn:xmpp:sm:3' h='4'/>", send);  // a nonza: not counted
    sm.Send("<message to='a'><body>2</body></message>", send);
    EXPECT_EQ(sm.UnacknowledgedCount(), 3u);
    // One request is outstanding at a time.
    EXPECT_EQ(AckRequestsSent(), 1u);

    sm.Acknowledged(1);
    EXPECT_EQ(sm.UnacknowledgedCount(), 2u);
    sm.Acknowledged(9);  // more than was ever sent: nothing is dropped on that word
    EXPECT_EQ(sm.UnacknowledgedCount(), 2u);
    sm.Send("<iq type='get' id='7'/>", send);
    EXPECT_EQ(AckRequestsSent(), 2u);

    // A reconnect that resumes: the server had one more; the rest goes again, in order.
    sm.StreamEnded();
    const std::vector<AString> again = sm.Resumed(2);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0], "<message to='a'><body>2</body></message>");
    EXPECT_EQ(again[1], "<iq type='get' id='7'/>");

    // A session that is gone hands back only its chat messages.
    const std::vector<AString> messages = sm.Failed();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "<message to='a'><body>2</body></message>");
    EXPECT_EQ(sm.UnacknowledgedCount(), 0u);
}

TEST_F(StreamManagementTest, CountsWrapAroundAsTheProtocolSays) {
    StreamManagement sm;
    auto send = Sender();
    // A later run resumes a session whose count is about to wrap.
    sm.Resumed(0xFFFFFFFEu);
    for (int i = 0; i < 4; ++i) {
        sm.Send("<presence/>", send);
    }
    sm.Acknowledged(1);  // 0xFFFFFFFE + 3
    EXPECT_EQ(sm.UnacknowledgedCount(), 1u);

    sm.Enabled("s", "a@b/c");
    for (uint32_t i = 0; i < 3; ++i) {
        sm.Handled();
    }
    EXPECT_EQ(sm.AckText(), "<a xmlns='urn:xmpp:sm:3' h='3'/>");
}

}  // namespace
}  // namespace zavrik::test
