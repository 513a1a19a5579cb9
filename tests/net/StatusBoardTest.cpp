/*
 * Exercises the shared status board through StatusNote objects: which note's text counts as
 * newest, when change callbacks run, what reaches the log and what a reader sees while threads
 * change notes. The tests work on the one board that GetStatusBoard() returns, so a text left
 * behind by one would show up in the next. Notes are locals for that reason: their destruction
 * takes them off the board.
 */
#include "net/StatusBoard.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "core/Log.h"
#include "core/Paths.h"
#include "tests/net/NetTestSupport.h"

namespace zavrik {
namespace {

TEST(StatusBoard, NewestTextIsTheLatestEnabledNonEmptyNote) {
    StatusBoard& board = GetStatusBoard();
    StatusNote a, b, c;
    EXPECT_EQ(board.NewestText(), u"");
    a.Put(u"a");
    b.Put(u"b");
    EXPECT_EQ(board.NewestText(), u"b");
    a.Put(u"a2");  // putting again makes it the newest
    EXPECT_EQ(board.NewestText(), u"a2");
    c.Put(u"");  // an empty note shows nothing and hides nothing
    EXPECT_EQ(board.NewestText(), u"a2");
    a.SetEnabled(false);
    EXPECT_EQ(board.NewestText(), u"b");
    EXPECT_EQ(a.Text(), u"a2");
    b.Remove();
    EXPECT_EQ(b.Text(), u"");
    EXPECT_FALSE(board.Contains(b));
    EXPECT_EQ(board.NewestText(), u"");
    // Disabling kept the text, so a2 returns without another Put.
    a.SetEnabled(true);
    EXPECT_EQ(board.NewestText(), u"a2");
    {
        StatusNote late;
        late.Put(u"late");
        EXPECT_EQ(board.NewestText(), u"late");
    }  // a destroyed note leaves the board
    EXPECT_EQ(board.NewestText(), u"a2");
}

// Changes are posted after the board's lock is released: the callback reads the board.
TEST(StatusBoard, ChangeCallbacksMayReadTheBoard) {
    struct Seen {
        std::vector<WString> texts;
    } seen;
    auto callback = [](void* context) {
        static_cast<Seen*>(context)->texts.push_back(GetStatusBoard().NewestText());
    };
    ASSERT_TRUE(GetStatusBoard().Changes().Subscribe(callback, &seen));
    {
        StatusNote note;
        note.Put(u"one");
        note.Remove();
        note.Remove();  // nothing changed: no post
    }
    // Needs the same callback and context pair as Subscribe, and must come before seen goes away,
    // because the callback writes through that pointer.
    GetStatusBoard().Changes().Unsubscribe(callback, &seen);
    // The note's destructor also ran while subscribed, yet there is no third entry: the note was
    // already off the board.
    EXPECT_EQ(seen.texts, (std::vector<WString>{u"one", u""}));
}

TEST(StatusBoard, PutTextsAreLogged) {
    test::ScratchFolder home;
    SetHomeFolder(home.path());
    SetLogEnabled(true);
    StatusNote note;
    note.Put(u"Не могу найти адрес <b>x</b>");
    SetLogEnabled(false);
    std::ifstream log(home.path() + "/log.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    // Looks for the ASCII tail only, so the check does not depend on how the log encodes Cyrillic.
    EXPECT_NE(text.find("<b>x</b>"), std::string::npos);
}

TEST(StatusBoard, ManyThreadsPutAndRemove) {
    std::vector<std::thread> threads;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            const WString text = GetStatusBoard().NewestText();
            // Writers put one and the same text, so a reader may see nothing or a text starting
            // with t; anything else would be a torn read.
            EXPECT_TRUE(text.empty() || text[0] == u't');
        }
    });
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            StatusNote note;
            for (int i = 0; i < 500; ++i) {
                note.Put(u"thread text");
                note.SetEnabled(i % 2 == 0);
                note.Remove();
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // Set only after the writers are joined, so that the reads overlap their whole run.
    stop = true;
    reader.join();
    EXPECT_EQ(GetStatusBoard().NewestText(), u"");
}

}  // namespace
}  // namespace zavrik
