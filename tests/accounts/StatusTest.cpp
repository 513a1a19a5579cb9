/*
 * Checks the mapping between statuses and menu commands, the source of extended status titles and
 * the way XStatusMenu fills a menu. The conversions are plain lookups, tested with tables of
 * values. The completion keeps state between calls, so one XStatusMenu is updated several times
 * against a RecordingMenu whose size the test controls.
 */
#include "accounts/Status.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/CommandItem.h"
#include "core/Strings.h"

namespace zavrik {
namespace {

TEST(StatusTest, CommandsMapBothWaysAndOfflineHasNone) {
    const std::vector<std::pair<int32_t, uint16_t>> cases = {
        {kStatusOnline, 32825},       {kStatusAway, 32820},       {kStatusNotAvailable, 32819},
        {kStatusDoNotDisturb, 32823}, {kStatusOccupied, 32821},   {kStatusFreeForChat, 32818},
        {kStatusInvisible, 32824},    {kStatusDepression, 40188}, {kStatusEvil, 40189},
        {kStatusAtHome, 40190},       {kStatusAtWork, 40191},     {kStatusEating, 40192},
    };
    for (const auto& [status, command] : cases) {
        EXPECT_EQ(StatusCommand(status), command) << status;
        EXPECT_EQ(StatusOfCommand(command), status) << command;
    }
    EXPECT_EQ(StatusCommand(kStatusOffline), 0);
    // An unknown status has no command either, the same answer as for offline.
    EXPECT_EQ(StatusCommand(13), 0);
    EXPECT_EQ(StatusOfCommand(0), -1);
    // This command belongs to the extended statuses, where it means index 0, so the plain lookup
    // must refuse it.
    EXPECT_EQ(StatusOfCommand(40009), -1);
    EXPECT_EQ(NormalizeStatus(13), kStatusOnline);
    EXPECT_EQ(NormalizeStatus(-1), kStatusOnline);
    EXPECT_EQ(NormalizeStatus(kStatusEating), kStatusEating);
}

TEST(StatusTest, XStatusCommandsCoverExactlyTheThirtyTwoIndexes) {
    // Index 0 has a command of its own. The others run on from 1524, so index n is 1523 + n, and
    // 1523 and 1556 lie just outside.
    EXPECT_EQ(XStatusOfCommand(40009), 0);
    EXPECT_EQ(XStatusOfCommand(1524), 1);
    EXPECT_EQ(XStatusOfCommand(1555), 32);
    EXPECT_EQ(XStatusOfCommand(1523), -1);
    EXPECT_EQ(XStatusOfCommand(1556), -1);
}

TEST(StatusTest, TitleTakesTheSettingsTextBeforeTheTabOrTheBuiltInOne) {
    struct Case {
        int index;
        const char16_t* entry;
        WString expected;
    };
    // The title is the text before the tab, or all of it without one. An empty title falls back to
    // the built-in one, while indexes outside 1 to 32 give nothing even with an entry.
    const std::vector<Case> cases = {
        {3, u"Сплю\tдо обеда", u"Сплю"},
        {3, u"\tтолько описание", u"Устал"},
        {3, u"", u"Устал"},
        {3, u"Без табуляции", u"Без табуляции"},
        {1, u"", u"Злющий"},
        {32, u"", GetString(60031)},
        {0, u"Что-то", u""},
        {33, u"Что-то", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XStatusTitleFrom(c.index, c.entry), c.expected) << c.index;
    }
    // The row for 32 takes its expected text from GetString and would also pass if both were
    // empty.
    EXPECT_FALSE(BuiltInXStatusTitle(32).empty());
}

// A menu that records what the completion does to it.
class RecordingMenu : public CommandItem {
public:
    RecordingMenu(int items) : CommandItem(kXStatusNoneCommand, false), count_(items) {}
    int Count() const override { return count_; }
    bool Insert(int position, uint16_t id, WStringView text) override {
        // Items may only be appended, so the position must equal the current count.
        EXPECT_EQ(position, count_);
        ++count_;
        inserted.emplace_back(id, WString(text));
        return true;
    }
    bool Check(uint16_t id, bool on) override {
        // Only checks that are switched on are recorded.
        if (on) {
            checked.push_back(id);
        }
        return true;
    }
    // Sets the size alone; the records stay until the test clears them.
    void Rebuild(int items) { count_ = items; }

    std::vector<std::pair<uint16_t, WString>> inserted;
    std::vector<uint16_t> checked;

private:
    int count_;
};

WString TitleForTest(int index, void* context) {
    // The context is a counter, so the test can tell how often titles were asked for.
    ++*static_cast<int*>(context);
    return index == 2 ? WString(u"Мой") : BuiltInXStatusTitle(index);
}

TEST(StatusTest, MenuIsCompletedOnceWhileItKeepsItsFirstSize) {
    XStatusMenu completion;
    RecordingMenu menu(2);
    int titles = 0;
    completion.Update(menu, 5, kXStatusCount, &TitleForTest, &titles);
    ASSERT_EQ(menu.inserted.size(), 32u);
    EXPECT_EQ(menu.inserted.front().first, 1524);
    EXPECT_EQ(menu.inserted.back().first, 1555);
    EXPECT_EQ(menu.inserted[1].second, u"Мой");
    EXPECT_EQ(menu.inserted[2].second, u"Устал");
    // Index 5 gives 1523 + 5 = 1528.
    EXPECT_EQ(menu.checked, std::vector<uint16_t>{1528});
    EXPECT_FALSE(menu.IsChecked());

    // The grown menu is left alone; a menu rebuilt with its first size is completed again.
    menu.inserted.clear();
    menu.checked.clear();
    // The menu now has 34 items instead of its first 2, so nothing is inserted; only its own item
    // is checked, for index 0.
    completion.Update(menu, 0, kXStatusCount, &TitleForTest, &titles);
    EXPECT_TRUE(menu.inserted.empty());
    EXPECT_TRUE(menu.checked.empty());
    EXPECT_TRUE(menu.IsChecked());
    menu.Rebuild(2);
    completion.Update(menu, 0, kXStatusCount, &TitleForTest, &titles);
    EXPECT_EQ(menu.inserted.size(), 32u);
    // Two completions asked for 32 titles each, and the update between them for none.
    EXPECT_EQ(titles, 64);
}

}  // namespace
}  // namespace zavrik
