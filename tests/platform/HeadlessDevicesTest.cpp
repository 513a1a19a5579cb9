/*
 * Checks the sound, popup and LED devices that need no hardware. The player and the shell report
 * through one shared line sink, the built-in sounds are examined as raw WAVE bytes, and FakeLeds
 * records what was set.
 */
#include "platform/headless/HeadlessDevices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/BuiltInSounds.h"

namespace zavrik::platform {
namespace {

TEST(HeadlessDevicesTest, PlayerAndShellPrintTheirConsoleLines) {
    std::vector<std::string> lines;
    SetDeviceLineSink([&lines](std::string_view event, std::string_view text) {
        lines.push_back(std::string(event) + " " + std::string(text));
    });
    HeadlessSoundPlayer player;
    HeadlessShell shell;
    EXPECT_TRUE(player.PlayBuiltIn(0, 145, BuiltInSound(145)));
    // A missing file returns false and prints nothing, so only two lines are expected at the end.
    EXPECT_FALSE(player.PlayFile(2, "/nonexistent/zavrik.wav"));
    Popup popup;
    popup.title = u"ICQ: Вася (1)";
    EXPECT_TRUE(shell.ShowPopup(popup));
    // The sink refers to the local lines, so it must be removed before the test returns.
    SetDeviceLineSink(nullptr);
    EXPECT_TRUE(player.PlayBuiltIn(5, 169, BuiltInSound(169)));  // no sink: dropped
    EXPECT_EQ(lines, (std::vector<std::string>{"sound 0", "popup ICQ: Вася (1)"}));
}

TEST(HeadlessDevicesTest, BuiltInSoundsAreWellFormedWaves) {
    for (int resource : {145, 146, 147, 165, 169, 198}) {
        const std::string_view wav = BuiltInSound(resource);
        ASSERT_GT(wav.size(), 44u) << resource;
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
        uint32_t riffSize = 0;
        uint32_t dataSize = 0;
        // The size at offset 4 leaves out the first 8 bytes, and the one at offset 40 the whole
        // 44-byte header: a 1044-byte sound would hold 1036 and 1000.
        std::memcpy(&riffSize, wav.data() + 4, 4);
        std::memcpy(&dataSize, wav.data() + 40, 4);
        EXPECT_EQ(riffSize, wav.size() - 8);
        EXPECT_EQ(dataSize, wav.size() - 44);
    }
    EXPECT_TRUE(BuiltInSound(1).empty());
    EXPECT_NE(BuiltInSound(145), BuiltInSound(146));
}

TEST(HeadlessDevicesTest, FakeLedsReportVibratorsAndRecordChanges) {
    // Three LEDs, with index 2 as the vibrator, which CycleAdjust tells apart by returning -1.
    FakeLeds leds(3, {2});
    EXPECT_EQ(leds.Count(), 3);
    EXPECT_EQ(leds.CycleAdjust(2), -1);
    EXPECT_EQ(leds.CycleAdjust(0), 0);
    leds.Set(1, LedMode::Blink);
    EXPECT_EQ(leds.Changes(), (std::vector<FakeLeds::Change>{{1, LedMode::Blink}}));
}

}  // namespace
}  // namespace zavrik::platform
