/*
 * Draws and measures menu items through the menu painter and checks the results against expected
 * text runs and sizes. Each drawing case records the item with the painter first, then draws it
 * into a recording context, and Runs turns the logged calls into short strings to compare. The
 * painter is reached through GetMenuPainter and outlives a single test, so the fixture clears it
 * before and after each one.
 */
#include "ui/MenuPainter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless/FixedFontCache.h"
#include "platform/headless/RecordingDeviceContext.h"

namespace zavrik::ui {
namespace {

// "text" calls as: the run's text, then " italic" and " underline" as the font has them.
std::vector<std::string> Runs(const platform::RecordingDeviceContext& dc) {
    std::vector<std::string> out;
    for (const std::string& call : dc.Calls()) {
        if (call.rfind("text \"", 0) != 0) {
            continue;
        }
        const size_t end = call.find("\" at ");
        std::string run = call.substr(6, end - 6);
        const std::string font = call.substr(call.find(" font "));
        // Bold is reported although no expected run has it, so a bold font makes the comparison
        // fail.
        run += font.find(" bold") != std::string::npos ? " bold" : "";
        run += font.find(" italic") != std::string::npos ? " italic" : "";
        run += font.find(" underline") != std::string::npos ? " underline" : "";
        out.push_back(run);
    }
    return out;
}

platform::MenuItem Item(uint16_t id, const char16_t* text, bool checked = false) {
    platform::MenuItem item;
    item.id = id;
    item.text = text;
    item.checked = checked;
    return item;
}

class MenuPainterTest : public ::testing::Test {
protected:
    MenuPainterTest() { GetMenuPainter().Clear(); }
    ~MenuPainterTest() override {
        GetMenuPainter().Clear();
        // The measuring test changes the icon size of the shared painter to 24; 16 is put back
        // because its first expectations count on it.
        GetMenuPainter().SetIconSize(16);
    }
    platform::FixedFontCache fonts;
    platform::RecordingDeviceContext dc{{240, 320}, fonts};
};

TEST_F(MenuPainterTest, ItemTextsAsTheSkinnedMenuShowsThem) {
    struct Case {
        const char* name;
        platform::MenuItem item;
        bool recordUnderline;
        std::vector<std::string> runs;
    };
    // A tab splits the item into two runs, and the first keeps a space at its end. With "
    // underline" appended by Runs, that gives the two spaces in "Вставить  underline".
    const std::vector<Case> cases = {
        {"plain", Item(1, u"Выход"), false, {"Выход"}},
        {"checked is underlined",
         Item(2, u"Анимация окон", true),
         false,
         {"Анимация окон underline"}},
        {"the record asks for underlining", Item(3, u"Статус"), true, {"Статус underline"}},
        {"accelerator in brackets and italics",
         Item(4, u"Копировать\tCtrl+C"),
         false,
         {"Копировать ", "[Ctrl+C] italic"}},
        {"checked with an accelerator",
         Item(5, u"Вставить\tCtrl+V", true),
         false,
         {"Вставить  underline", "[Ctrl+V] italic underline"}},
        {"outside text is no mark-up", Item(6, u"<b>Друзья</b>"), false, {"<b>Друзья</b>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandItem record(c.item.id, false);
        record.SetStateBit(c.recordUnderline);
        // The record must be there before DrawItem: in the "Статус" case the item is not checked,
        // so the underline can come only from the record's state bit.
        GetMenuPainter().Record(record, c.item.text);
        dc.ClearCalls();
        GetMenuPainter().DrawItem(dc, c.item, {0, 0, 200, 20}, false);
        EXPECT_EQ(Runs(dc), c.runs);
    }
}

TEST_F(MenuPainterTest, MeasuresWithPaddingsFromTheIconSize) {
    EXPECT_EQ(GetMenuPainter().MeasureItem(
                  dc,
                  [] {
                      platform::MenuItem separator;
                      separator.separator = true;
                      return separator;
                  }(),
                  240),
              (platform::Size{0, 5}));

    // One more letter in a fixed-width font gives the character width, so no font metric is
    // written here. The paddings add a quarter of the icon size on both sides: 8 pixels for 16 and
    // 12 for 24.
    const platform::Size three = GetMenuPainter().MeasureItem(dc, Item(1, u"abc"), 240);
    const platform::Size four = GetMenuPainter().MeasureItem(dc, Item(1, u"abcd"), 240);
    const int charWidth = four.cx - three.cx;
    ASSERT_GT(charWidth, 0);
    EXPECT_EQ(three.cx, 3 * charWidth + 2 * (16 / 4));
    GetMenuPainter().SetIconSize(24);
    EXPECT_EQ(GetMenuPainter().MeasureItem(dc, Item(1, u"abc"), 240).cx,
              3 * charWidth + 2 * (24 / 4));
}

}  // namespace
}  // namespace zavrik::ui
