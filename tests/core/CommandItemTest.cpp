/*
 * Checks that the setters of a command item raise its changed flag, that text can come from a
 * string resource, and that items draw serial numbers from a shared counter. Each setter is tried
 * on a fresh item, so a flag left by one cannot hide another that fails to raise it.
 */
#include "core/CommandItem.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/Strings.h"

namespace zavrik {
namespace {

TEST(CommandItemTest, EveryStateChangeMarksTheItemChanged) {
    // Static, so the lambda can take its address without a capture.
    static int picture = 0;
    const std::pair<const char*, std::function<void(CommandItem&)>> changes[] = {
        {"text", [](CommandItem& item) { item.SetText(u"x"); }},
        {"text from resource", [](CommandItem& item) { item.SetTextFromResource(24); }},
        {"enabled", [](CommandItem& item) { item.SetEnabled(false); }},
        {"checked", [](CommandItem& item) { item.SetChecked(false); }},
        {"state bit", [](CommandItem& item) { item.SetStateBit(true); }},
        {"picture", [](CommandItem& item) { item.SetPicture(&picture); }},
    };
    for (const auto& [name, change] : changes) {
        CommandItem item(40088, false);
        EXPECT_FALSE(item.IsChanged());
        change(item);
        EXPECT_TRUE(item.IsChanged()) << name;
    }
    CommandItem item(40088, true);
    item.SetTextFromResource(24);
    EXPECT_EQ(item.GetText(), GetString(24));
    EXPECT_TRUE(item.IsExecute());
    // Comparing the whole flag word also proves that no other bit was set along the way.
    EXPECT_EQ(item.flags(), CommandItem::kExecute | CommandItem::kChanged);
}

TEST(CommandItemTest, SerialsComeFromOneCounter) {
    CommandItem parent(1, false);
    CommandItem child(2, true, &parent);
    // The sum is computed as int, so the cast is needed for the step from 65535 to 0 to compare
    // equal.
    EXPECT_EQ(static_cast<uint16_t>(parent.GetSerial() + 1), child.GetSerial());
    EXPECT_EQ(child.GetParent(), &parent);
    EXPECT_EQ(child.FindPosition(2), -1);
}

}  // namespace
}  // namespace zavrik
