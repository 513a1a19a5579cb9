/*
 * Tests the history tasks added to a Watchdog: the unread reminder, loading the current chat, and
 * unloading idle histories; closing idle chats and writing at shutdown are called directly. Fake
 * time is moved on by hand and each RunPass acts on the time that has gone by. The contact store's
 * current chat is shared state, so tests that set it clear it again at the end.
 */
#include "history/HistorySetup.h"

#include <gtest/gtest.h>

#include "core/Events.h"
#include "core/Watchdog.h"
#include "history/HistoryStore.h"
#include "tests/history/HistoryTestSupport.h"

namespace zavrik {
namespace {

using testing::HistoryFixture;

class HistorySetupTest : public HistoryFixture {
protected:
    size_t ReminderSounds() {
        // Sounds are played by workers, so the plays are complete only once these have finished.
        GetNotifier().WaitForWorkers();
        size_t count = 0;
        for (const auto& play : player_.Plays()) {
            count += play.event == kEventReminder ? 1 : 0;
        }
        return count;
    }
};

TEST_F(HistorySetupTest, ReminderSoundsEverySixMinutesWhileSomethingIsUnread) {
    Watchdog watchdog(GetQuitSignal(), WatchdogSettingsSave::Off);
    AddHistoryWatchdogTasks(watchdog);
    Contact& contact = AddContact(u"42");
    watchdog.Open();
    // Storing a message restarts the reminder clock.
    ReceiveMessage(account_, u"42", u"unread");
    struct Step {
        double seconds;  // clock advance before the pass
        size_t sounds;   // reminders so far
    };
    // Seconds since the message: 300 and 359 are too early, and 380 gives the first sound and
    // restarts the count. At 680 only 300 s have passed since then, and at 740 the full 360 s
    // have.
    const Step steps[] = {{300, 0}, {59, 0}, {21, 1}, {300, 1}, {60, 2}};
    for (const Step& step : steps) {
        clock_.AdvanceSeconds(step.seconds);
        watchdog.RunPass();
        EXPECT_EQ(ReminderSounds(), step.sounds) << step.seconds;
    }
    // Nothing unread: the clock restarts, but no sound.
    ClearUnread(contact);
    clock_.AdvanceSeconds(400);
    watchdog.RunPass();
    EXPECT_EQ(ReminderSounds(), 2u);
    watchdog.Close();
}

TEST_F(HistorySetupTest, CurrentChatLoadsOnWakeAndIdleHistoriesUnloadAfterFiveMinutes) {
    Watchdog watchdog(GetQuitSignal(), WatchdogSettingsSave::Off);
    AddHistoryWatchdogTasks(watchdog);
    Contact& chat = AddContact(u"1");
    Contact& other = AddContact(u"2");
    WriteAll(FileOf(chat), "[I 01.02.2024 10:00:00]\r\nfrom file\r\n");
    watchdog.Open();

    GetContactStore().SetCurrent(Ref<Contact>(&chat));
    // Only asks for the history; the pass that follows reads the file.
    RequestLoad(chat);
    watchdog.RunPass();
    EXPECT_EQ(chat.HistoryState(), kHistoryLoaded);
    EXPECT_EQ(HistoryOf(chat).Count(), 1u);

    LoadNow(other, true);
    HistoryOf(other).Add(kMessageOutgoing, clock_.Now(), "mine");
    other.SetLastOpened(clock_.Now());
    // 270 s after opening the history stays, and the 40 s added below make 310 s, past the limit
    // of 300.
    clock_.AdvanceSeconds(4 * 60 + 30);
    watchdog.RunPass();
    EXPECT_EQ(other.HistoryState(), kHistoryLoaded) << "opened less than 5 minutes ago";
    clock_.AdvanceSeconds(40);
    watchdog.RunPass();
    EXPECT_EQ(other.HistoryState(), kHistoryNotLoaded);
    EXPECT_EQ(HistoryOf(other).Count(), 0u);
    // The message was only in memory, so unloading must write it before dropping it.
    EXPECT_NE(ReadAll(FileOf(other)).find("mine"), std::string::npos);
    // The current chat stays, as does a history in use or with unread messages.
    EXPECT_EQ(chat.HistoryState(), kHistoryLoaded);

    Contact& busy = AddContact(u"3");
    LoadNow(busy, true);
    HistoryOf(busy).Add(kMessageIncoming, clock_.Now(), "x");
    busy.SetUnread(1);
    // Times count days, so this is a full day ago. Age no longer protects the history, and only
    // the unread count or the use below can keep it.
    busy.SetLastOpened(clock_.Now() - 1.0);
    UnloadIdleHistories(clock_.Now());
    EXPECT_EQ(busy.HistoryState(), kHistoryLoaded);
    busy.SetUnread(0);
    // A history in use stays loaded until the matching EndUse.
    HistoryOf(busy).BeginUse();
    UnloadIdleHistories(clock_.Now());
    EXPECT_EQ(busy.HistoryState(), kHistoryLoaded);
    HistoryOf(busy).EndUse();
    UnloadIdleHistories(clock_.Now());
    EXPECT_EQ(busy.HistoryState(), kHistoryNotLoaded);
    GetContactStore().SetCurrent(nullptr);
    watchdog.Close();
}

TEST_F(HistorySetupTest, IdleChatsCloseAfterFifteenMinutesBeyondTheFourthRow) {
    std::vector<Ref<Contact>> rows;
    for (int i = 0; i < 7; ++i) {
        Contact& contact = AddContact(AsciiToWide(std::to_string(i)));
        contact.SetFlags(kContactChatOpen);
        contact.SetLastActivity(clock_.Now());
        rows.emplace_back(&contact);
    }
    // The contacts 5 and 6 move to rows 6 and 7, and the code must step over the null in between.
    rows.insert(rows.begin() + 5, nullptr);  // a group row
    GetContactStore().SetCurrent(rows[6]);
    rows[7]->SetLastActivity(clock_.Now() + 60.0 / 86400);

    // A day has 1440 minutes, so this is 15 minutes, which is not yet enough; a chat closes only
    // after more than that.
    EXPECT_FALSE(CloseIdleChats(rows, clock_.Now() + 15.0 / 1440));
    const double later = clock_.Now() + 16.0 / 1440;
    EXPECT_TRUE(CloseIdleChats(rows, later));
    // Rows 0 to 3 are always kept and row 6 is the current chat. Row 7 has been idle for only 15
    // of the 16 minutes, which leaves row 4 as the one to close.
    for (size_t row : {0u, 1u, 2u, 3u, 6u}) {
        EXPECT_TRUE(rows[row]->HasFlag(kContactChatOpen)) << row;
    }
    EXPECT_FALSE(rows[4]->HasFlag(kContactChatOpen));
    EXPECT_TRUE(rows[7]->HasFlag(kContactChatOpen)) << "active a minute later";
    // The result tells whether a chat was closed, and a second run finds none.
    EXPECT_FALSE(CloseIdleChats(rows, later));
    GetContactStore().SetCurrent(nullptr);
}

TEST_F(HistorySetupTest, ShutdownWritesEveryModifiedHistory) {
    Contact& contact = AddContact(u"77");
    ReceiveMessage(account_, u"77", u"before exit");
    // No Watchdog pass has run, so the shutdown itself must write the message.
    ShutDownHistory();
    EXPECT_NE(ReadAll(FileOf(contact)).find("before exit"), std::string::npos);
}

}  // namespace
}  // namespace zavrik
