/*
 * Checks how a Notifier turns events into sounds, vibration, blinking lights and pop-ups, and how
 * settings hold each of them back. The fixture builds its own Notifier on the global settings and
 * reads the results from the fake player, LEDs, power, shell and clock. Sounds, vibration and
 * blinking run on workers, so a test triggers something, waits for the workers and only then reads
 * the fakes. Tests that expect an LED to move call InitChannels after configuring the LEDs,
 * because that is when the channels are set up. The last test covers the channel menus and the
 * commands that change the same settings.
 */
#include "history/Notifier.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/Paths.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/support/HomeFixture.h"

namespace zavrik {
namespace {

using platform::LedMode;
using Change = platform::FakeLeds::Change;
using testing::HistoryFixture;

class NotifierTest : public HistoryFixture {
protected:
    void TearDown() override {
        // The blink worker runs until its flag is cleared, so this has to come before the wait.
        // Both come before the base class is torn down, while the fakes that the workers use are
        // still in place.
        notifier_.SetBlink(0);
        notifier_.WaitForWorkers();
        HistoryFixture::TearDown();
    }

    // Waits first, so the list holds every sound raised before the call.
    std::vector<testing::RecordingPlayer::Play> Played() {
        notifier_.WaitForWorkers();
        return player_.Plays();
    }

    Settings& settings_ = GetSettings();
    QuitSignal quit_;
    // Declared after settings_ and quit_ because it is built from them; members are destroyed in
    // reverse order, so it also goes before quit_.
    Notifier notifier_{settings_, quit_};
};

// A player that holds each sound until released, noting the thread that plays it.
class GatedPlayer final : public platform::SoundPlayer {
public:
    bool PlayFile(int event, const std::string&) override { return Play(event); }
    bool PlayBuiltIn(int event, int, std::string_view) override { return Play(event); }
    // The gate stays open for good: sounds that start later do not wait.
    void Release() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Counts sounds that have begun, including one still held at the gate.
    size_t Started() {
        std::lock_guard lock(mutex_);
        return events_.size();
    }
    std::vector<int> Events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::thread::id> Threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    // The event is noted before the wait, so Started() sees a sound that is still held. Waiting
    // gives up mutex_, which lets the other methods lock it meanwhile, and the check of open_
    // covers a Release() that came first.
    bool Play(int event) {
        std::unique_lock lock(mutex_);
        events_.push_back(event);
        threads_.push_back(std::this_thread::get_id());
        changed_.wait(lock, [this] { return open_; });
        return true;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    std::vector<int> events_;
    std::vector<std::thread::id> threads_;
};

// Sounds queue for one worker that plays them one after another: a flood of messages starts
// no thread per message, and the repeats of a sound that is still waiting join it.
TEST_F(NotifierTest, SoundsQueueForOneWorkerAndWaitingRepeatsJoinIn) {
    GatedPlayer gated;
    platform::InstallSoundPlayer(&gated);
    EXPECT_TRUE(notifier_.RaiseEvent(kEventMessageIn));
    // The worker must have taken the first sound off the queue before the flood starts. Otherwise
    // the repeats could join that one, and only two plays would be left.
    ASSERT_TRUE(test::WaitUntil([&] { return gated.Started() == 1; }, 10000));
    for (int i = 0; i < 100; ++i) {
        EXPECT_TRUE(notifier_.RaiseEvent(kEventMessageIn));
    }
    EXPECT_TRUE(notifier_.RaiseEvent(kEventMessageDelivered));
    EXPECT_TRUE(notifier_.RaiseEvent(kEventMessageIn));
    gated.Release();
    notifier_.WaitForWorkers();
    // The first message sound was already playing. The 100 repeats share one waiting entry, the
    // delivery sound makes another, and the last message sound joins the waiting one although the
    // delivery was queued in between. That makes three plays from 103 calls, and a call that joins
    // still returns true.
    EXPECT_EQ(gated.Events(),
              (std::vector<int>{kEventMessageIn, kEventMessageIn, kEventMessageDelivered}));
    const auto threads = gated.Threads();
    ASSERT_EQ(threads.size(), 3u);
    for (const std::thread::id& thread : threads) {
        EXPECT_EQ(thread, threads[0]);
    }
    EXPECT_NE(threads[0], std::this_thread::get_id());
    // The gated player is a local, so the fixture's player is put back before it goes out of
    // scope.
    platform::InstallSoundPlayer(&player_);
}

TEST_F(NotifierTest, EventsPlayTheirBuiltInSoundsUnlessHeldBack) {
    for (int event = 0; event < kEventCount; ++event) {
        // The result tells whether a sound was queued; kEventDisconnected is the one event that
        // has none here.
        EXPECT_EQ(notifier_.RaiseEvent(event), event != kEventDisconnected) << event;
    }
    const auto plays = Played();
    ASSERT_EQ(plays.size(), 6u);
    std::vector<int> resources;
    for (const auto& play : plays) {
        EXPECT_TRUE(play.file.empty());
        resources.push_back(play.resource);
    }
    // Sorted, so the check covers which resources were played but not which event played which.
    std::sort(resources.begin(), resources.end());
    EXPECT_EQ(resources, (std::vector<int>{145, 146, 147, 165, 169, 198}));

    settings_.Set(Setting::sound, 0);
    EXPECT_FALSE(notifier_.RaiseEvent(kEventMessageIn));
}

TEST_F(NotifierTest, LimitSoundSilencesMessagesOnlyInBusyStatuses) {
    settings_.Set(Setting::limitsound, 1);
    struct Case {
        int32_t status;
        int event;
        bool sounds;
    };
    // In statuses 4 and 5 the incoming message and the reminder are held back, while delivery and
    // connection still sound. The same two events do sound in statuses 0 and 2.
    const Case cases[] = {
        {5, kEventMessageIn, false}, {4, kEventReminder, false}, {5, kEventMessageDelivered, true},
        {4, kEventConnected, true},  {0, kEventMessageIn, true}, {2, kEventReminder, true},
    };
    for (const Case& c : cases) {
        settings_.Set(Setting::status, c.status);
        EXPECT_EQ(notifier_.RaiseEvent(c.event), c.sounds) << c.status << " " << c.event;
    }
    // Silent, but the message still vibrates and shows the pop-up.
    settings_.Set(Setting::status, 5);
    leds_.Configure(1, {0});
    notifier_.InitChannels();
    // The two results mean different things: RaiseEvent reports the sound, Notify the pop-up. One
    // can be false while the other is true.
    EXPECT_FALSE(notifier_.RaiseEvent(kEventMessageIn));
    EXPECT_TRUE(notifier_.Notify(kMessageIcon, kNotificationMenu, u"title", u"text"));
    notifier_.WaitForWorkers();
    EXPECT_FALSE(leds_.Changes().empty());
}

TEST_F(NotifierTest, UserSoundPathsAreJoinedToHomeAndFallBack) {
    const std::string absolute = home_ + "/absolute.wav";
    WriteAll(absolute, "RIFF");
    WriteAll(HomeFolder() + "relative.wav", "RIFF");
    // Three ways to name a file: an absolute path is used as it is, a relative one is joined to
    // the home folder, and a missing file falls back to the built-in sound, resource 147 for
    // kEventConnected.
    settings_.SetSoundFile(SoundFile::msgIn, AsciiToWide(absolute));
    settings_.SetSoundFile(SoundFile::msgOut, u"relative.wav");
    settings_.SetSoundFile(SoundFile::connect, u"missing.wav");
    // The skin gives a path for the reminder only. Its backslash has to come out as a slash in the
    // file that is played.
    notifier_.SetSkinSoundPaths([](int event) {
        return event == kEventReminder ? WString(u"skins\\relative.wav") : WString();
    });
    std::filesystem::create_directories(HomeFolder() + "skins");
    WriteAll(HomeFolder() + "skins/relative.wav", "RIFF");

    notifier_.RaiseEvent(kEventMessageIn);
    // Played() waits for the worker, so the last entry belongs to the event raised just before.
    EXPECT_EQ(Played().back().file, absolute);
    notifier_.RaiseEvent(kEventMessageDelivered);
    EXPECT_EQ(Played().back().file, HomeFolder() + "relative.wav");
    notifier_.RaiseEvent(kEventConnected);
    EXPECT_EQ(Played().back(), (testing::RecordingPlayer::Play{kEventConnected, "", 147}));
    notifier_.RaiseEvent(kEventReminder);
    EXPECT_EQ(Played().back().file, HomeFolder() + "skins/relative.wav");
}

TEST_F(NotifierTest, DisplayOnAndAWakingAudioDeviceResetTheIdleTimer) {
    notifier_.RaiseEvent(kEventConnected);
    Played();
    EXPECT_EQ(power_.IdleResets(), 0);
    // A sleeping audio device alone is enough for a reset, so the count goes from 0 to 1. Below,
    // the device is awake again and displayon causes the second reset.
    power_.SetAudioOn(false);
    power_.SetDisplayOff(true);
    notifier_.RaiseEvent(kEventConnected);
    Played();
    EXPECT_EQ(power_.IdleResets(), 1);
    power_.SetAudioOn(true);
    settings_.Set(Setting::displayon, 1);
    notifier_.RaiseEvent(kEventConnected);
    Played();
    EXPECT_EQ(power_.IdleResets(), 2);
}

TEST_F(NotifierTest, VibrationPulsesOnTheChosenChannel) {
    leds_.Configure(3, {1, 2});  // LED 0 is a light, LEDs 1 and 2 vibrate
    notifier_.InitChannels();
    const uint64_t start = clock_.TickMs();
    ASSERT_TRUE(notifier_.Vibrate(0, 500, 250));
    notifier_.WaitForWorkers();
    // Channel 0 drives every vibrator: three pulses of 500 ms with 250 ms pauses.
    std::vector<Change> expected;
    for (int pulse = 0; pulse < 3; ++pulse) {
        expected.insert(expected.end(),
                        {{1, LedMode::On}, {2, LedMode::On}, {1, LedMode::Off}, {2, LedMode::Off}});
    }
    EXPECT_EQ(leds_.Changes(), expected);
    // The pause follows the last pulse as well, so the whole run takes 3 * 500 + 3 * 250 = 2250
    // ms.
    EXPECT_EQ(clock_.TickMs() - start, 3u * 500 + 3u * 250);

    // Short mode: one pulse of half the time, on the chosen LED only.
    leds_.ClearChanges();
    settings_.Set(Setting::vibromode, 1);
    // Channels count from 1 because 0 stands for every vibrator, so channel 3 is LED 2.
    settings_.Set(Setting::vibrochannel, 3);
    notifier_.InitChannels();
    const uint64_t shortStart = clock_.TickMs();
    ASSERT_TRUE(notifier_.Vibrate(0, 500, 250));
    notifier_.WaitForWorkers();
    EXPECT_EQ(leds_.Changes(), (std::vector<Change>{{2, LedMode::On}, {2, LedMode::Off}}));
    // Only the pulse is halved, 500 to 250 ms; the pause keeps its full 250 ms, which gives 500 ms
    // in all.
    EXPECT_EQ(clock_.TickMs() - shortStart, 250u + 250u);
}

TEST_F(NotifierTest, ASecondVibrationWhileOneRunsIsIgnored) {
    FakeClock realTime(46000.5, false);  // waits really wait, so the first one is still on
    InstallClock(&realTime);
    leds_.Configure(1, {0});
    notifier_.InitChannels();
    EXPECT_TRUE(notifier_.Vibrate(1, 200, 0));
    // The second call is refused, not queued: the two changes counted below are the On and Off of
    // the first one.
    EXPECT_FALSE(notifier_.Vibrate(1, 200, 0));
    notifier_.WaitForWorkers();
    EXPECT_EQ(leds_.Changes().size(), 2u);
    // Once the worker is done, vibration can start again.
    EXPECT_TRUE(notifier_.Vibrate(1, 1, 0));
    notifier_.WaitForWorkers();
    // The clock is a local and the worker waits on it, so the fixture's clock comes back only
    // after the workers have finished.
    InstallClock(&clock_);
    // Without any LED nothing starts.
    leds_.Configure(0, {});
    EXPECT_FALSE(notifier_.Vibrate(0, 500, 250));
}

TEST_F(NotifierTest, SleepVibroVibratesOnlyWhileTheDisplayIsOff) {
    leds_.Configure(1, {0});
    notifier_.InitChannels();
    settings_.Set(Setting::sleepvibro, 1);
    struct Case {
        bool sound;
        bool displayOff;
        bool vibrates;
    };
    // The setting holds vibration back only while the sound is on and the display is lit. With the
    // sound off, as in the third case, it vibrates even though the display is on.
    for (const Case& c :
         {Case{true, false, false}, Case{true, true, true}, Case{false, false, true}}) {
        leds_.ClearChanges();
        settings_.Set(Setting::sound, c.sound ? 1 : 0);
        power_.SetDisplayOff(c.displayOff);
        notifier_.Notify(kMessageIcon, kNotificationMenu, u"t", u"x");
        // Without this wait, a vibration from one case could still be running in the next,
        // spoiling its changes and making its own call be ignored.
        notifier_.WaitForWorkers();
        EXPECT_EQ(!leds_.Changes().empty(), c.vibrates) << c.sound << c.displayOff;
    }
}

TEST_F(NotifierTest, BlinkWorkerBlinksUntilTheFlagIsCleared) {
    leds_.Configure(2, {1});
    settings_.Set(Setting::lightchannel, 1);
    notifier_.InitChannels();
    EXPECT_TRUE(notifier_.SetBlink(1));
    // Six changes are three full blinks, which shows that the worker repeats by itself.
    while (leds_.ChangeCount() < 6) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(notifier_.SetBlink(0));
    EXPECT_FALSE(notifier_.SetBlink(2));
    notifier_.WaitForWorkers();
    const auto changes = leds_.Changes();
    // The changes must come in pairs of On and Off on LED 0, which is light channel 1, and the
    // last one must be Off so that the light is not left on.
    for (size_t i = 0; i + 1 < changes.size(); i += 2) {
        EXPECT_EQ(changes[i], (Change{0, LedMode::On}));
        EXPECT_EQ(changes[i + 1], (Change{0, LedMode::Off}));
    }
    EXPECT_EQ(changes.back(), (Change{0, LedMode::Off}));
}

TEST_F(NotifierTest, NothingBlinksWithoutALightChannelOrOnAVibrator) {
    leds_.Configure(2, {1});
    settings_.Set(Setting::lightMsg, 1);
    // Channel 0 chooses no light, and channel 2 is LED 1, which is a vibrator here.
    for (int channel : {0, 2}) {
        settings_.Set(Setting::lightchannel, channel);
        notifier_.InitChannels();
        notifier_.Notify(kMessageIcon, kNotificationMenu, u"t", u"x");
        EXPECT_TRUE(notifier_.SetBlink(2));
        notifier_.SetBlink(0);
    }
    notifier_.WaitForWorkers();
    // Notify may still vibrate, so LED 1 is allowed to change; LED 0 must not.
    for (const Change& change : leds_.Changes()) {
        EXPECT_EQ(change.index, 1) << "only the vibrator moved";
    }
}

TEST_F(NotifierTest, PopupOnlyWhenAllowedAndNotInFront) {
    EXPECT_TRUE(notifier_.Notify(kMessageIcon, kNotificationMenu, u"ICQ: a (1)", u"hi"));
    shell_.foreground = true;
    EXPECT_FALSE(notifier_.Notify(kMessageIcon, kNotificationMenu, u"ICQ: a (1)", u"hi"));
    shell_.foreground = false;
    settings_.Set(Setting::notify, 0);
    EXPECT_FALSE(notifier_.Notify(kMessageIcon, kNotificationMenu, u"ICQ: a (1)", u"hi"));
    // Of the three calls only the first shows a pop-up: the second meets the program in front, the
    // third the notify setting switched off.
    ASSERT_EQ(shell_.Popups().size(), 1u);
    EXPECT_EQ(shell_.Popups()[0].menu, 140);
    EXPECT_EQ(shell_.Popups()[0].seconds, 20u);
}

TEST_F(NotifierTest, ChannelsAreClampedToTheLedCount) {
    leds_.Configure(2, {});
    settings_.Set(Setting::vibrochannel, 7);
    settings_.Set(Setting::lightchannel, 2);
    notifier_.InitChannels();
    // With two LEDs the 7 is cut down to 2, while a light channel of 2 is just within range.
    EXPECT_EQ(notifier_.VibroChannel(), 2);
    EXPECT_EQ(notifier_.LightChannel(), 2);
}

TEST_F(NotifierTest, ChannelMenusFollowTheLeds) {
    // Vibration needs a vibrator; lights alone (a desktop's) leave its menus disabled.
    struct Case {
        int count;
        std::vector<int> vibrators;
        bool vibration;
        bool light;
    };
    for (const Case& c :
         {Case{0, {}, false, false}, Case{2, {}, false, true}, Case{2, {1}, true, true}}) {
        // Names the case in a failure message: 21 means two LEDs, one of them a vibrator.
        SCOPED_TRACE(c.count * 10 + static_cast<int>(c.vibrators.size()));
        leds_.Configure(c.count, c.vibrators);
        const auto vibration = VibrationMenu(notifier_, settings_);
        EXPECT_EQ(vibration[0].enabled, c.vibration);
        // An enabled menu has its first entry and then one for each LED, lights included, so two
        // LEDs give three entries. A disabled one keeps only the first.
        EXPECT_EQ(vibration.size(), c.vibration ? 1u + static_cast<size_t>(c.count) : 1u);
        for (const ChannelMenuItem& item : VibrationToggles(notifier_, settings_)) {
            EXPECT_EQ(item.enabled, c.vibration);
        }
        EXPECT_EQ(LightMenu(notifier_, settings_)[0].enabled, c.light);
        if (!c.vibration) {
            // Refusing a command is not enough: the setting must also be the same as before the
            // loop.
            const bool vibro = settings_.IsOn(Setting::vibro);
            for (const uint16_t command : {kCommandVibroAuto, kCommandVibroDevice, kCommandVibro,
                                           kCommandVibroMode, kCommandSleepVibro}) {
                EXPECT_FALSE(ExecuteChannelCommand(notifier_, settings_, command)) << command;
            }
            EXPECT_EQ(settings_.IsOn(Setting::vibro), vibro);
        }
    }

    // LED 0 vibrates and LEDs 1 and 2 are lights. The vibration menu lists all three LEDs, but the
    // light menu leaves LED 0 out, so its first light has command 1625 and 1624 is refused below.
    leds_.Configure(3, {0});
    const auto vibration = VibrationMenu(notifier_, settings_);
    ASSERT_EQ(vibration.size(), 4u);
    EXPECT_TRUE(vibration[0].checked);
    EXPECT_EQ(vibration[2].command, 1425);
    EXPECT_EQ(vibration[2].label, u"Устройство  №2");
    const auto light = LightMenu(notifier_, settings_);
    ASSERT_EQ(light.size(), 3u);  // the toggle and the two lights
    EXPECT_EQ(light[1].command, 1625);
    EXPECT_EQ(light[1].label, u"Индикатор  №1");

    // Cleared first, so the dirty flag checked below can only come from the command.
    settings_.ClearDirty();
    EXPECT_TRUE(ExecuteChannelCommand(notifier_, settings_, 1425));
    EXPECT_EQ(settings_.Get(Setting::vibrochannel), 2);
    EXPECT_TRUE(settings_.IsDirty());
    EXPECT_TRUE(VibrationMenu(notifier_, settings_)[2].checked);
    EXPECT_TRUE(ExecuteChannelCommand(notifier_, settings_, 1626));
    EXPECT_EQ(settings_.Get(Setting::lightchannel), 3);
    EXPECT_TRUE(ExecuteChannelCommand(notifier_, settings_, 1626));  // checked: off again
    EXPECT_EQ(settings_.Get(Setting::lightchannel), 0);
    EXPECT_FALSE(ExecuteChannelCommand(notifier_, settings_, 1624));  // a vibrator
    EXPECT_TRUE(ExecuteChannelCommand(notifier_, settings_, kCommandVibro));
    EXPECT_FALSE(settings_.IsOn(Setting::vibro));
    JoinAllWorkers();
}

}  // namespace
}  // namespace zavrik
