// The desktop's light and vibrator, with a feedback daemon made here on a private session
// bus that hands out feedback ids and records TriggerFeedback and EndFeedback.

#include "platform/qt/DesktopLeds.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusVariant>
#include <QVariantMap>
#include <memory>
#include <vector>

#include "core/QuitSignal.h"
#include "core/Settings.h"
#include "core/WorkerThread.h"
#include "history/Notifier.h"
#include "tests/support/PrivateSessionBus.h"

namespace zavrik::platform {
namespace {

using test::PumpFor;
using test::PumpUntil;

// Drives DesktopLeds against a fake feedback service on a private bus and checks which light modes
// reach the callback and which calls reach the service. SetUp prepares the service's answers and a
// client connection but does not register the service, so each test decides when the daemon
// appears by calling Register. Light modes collect in light_ and bus calls in daemon_; both are
// filled as the event loop runs, so a test pumps before it compares them.
class DesktopLedsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here also keeps the test body from running, so daemon_ is never used while
        // null.
        if (!bus_.Running()) {
            GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup)";
        }
        daemon_ = std::make_unique<test::FakeBusService>(
            bus_.Connect(QStringLiteral("feedbackd")), QStringLiteral("org.sigxcpu.Feedback"),
            QStringLiteral("/org/sigxcpu/Feedback"), QStringLiteral("org.sigxcpu.Feedback"));
        // The id is raised before it is handed out: from 100, the first trigger gets 101, the
        // second 102.
        daemon_->Answer(QStringLiteral("TriggerFeedback"),
                        [this](const QList<QVariant>&) { return QList<QVariant>{++lastId_}; });
        daemon_->Answer(QStringLiteral("EndFeedback"),
                        [](const QList<QVariant>&) { return QList<QVariant>{}; });
        client_ = bus_.Connect(QStringLiteral("program"));
    }

    std::unique_ptr<DesktopLeds> MakeLeds() {
        // The callback appends without a lock, which relies on it running on the thread that pumps
        // the loop.
        return std::make_unique<DesktopLeds>([this](LedMode mode) { light_.push_back(mode); },
                                             client_, "zavrik-test");
    }
    size_t Count(const char* member) const {
        return daemon_->CallsOf(QString::fromLatin1(member)).size();
    }

    // Declared first so that it is destroyed last, after the service and the connection that use
    // the bus.
    test::PrivateSessionBus bus_;
    std::unique_ptr<test::FakeBusService> daemon_;
    // QDBusConnection has no default constructor; SetUp replaces this placeholder with the real
    // connection.
    QDBusConnection client_{QString()};
    uint lastId_ = 100;
    std::vector<LedMode> light_;
};

TEST_F(DesktopLedsTest, WithoutTheDaemonThereIsOnlyTheLightAndVibrationGoesNowhere) {
    auto leds = MakeLeds();
    EXPECT_EQ(leds->Count(), 1);
    EXPECT_NE(leds->CycleAdjust(DesktopLeds::kLight), -1);
    EXPECT_FALSE(leds->HasVibrator());

    // The notifier's workers set them from their own threads; the light answers on the loop.
    FunctionWorker worker;
    worker.Start([&] {
        leds->Set(DesktopLeds::kLight, LedMode::On);
        leds->Set(DesktopLeds::kVibrator, LedMode::On);
        leds->Set(DesktopLeds::kLight, LedMode::Off);
        leds->Set(DesktopLeds::kLight, LedMode::Blink);
    });
    worker.Join();
    // Four modes were set but three are expected: with no daemon registered, the vibrator's is
    // dropped and must not turn up as a light change.
    ASSERT_TRUE(PumpUntil([&] { return light_.size() == 3; }));
    EXPECT_EQ(light_, (std::vector<LedMode>{LedMode::On, LedMode::Off, LedMode::Blink}));
    EXPECT_TRUE(daemon_->Calls().empty());
}

TEST_F(DesktopLedsTest, EachPulseOfAVibrationIsOneQuietHapticEventEndedWithThePulse) {
    // Registered before the LEDs are made, so the vibrator is expected at once, without pumping.
    ASSERT_TRUE(daemon_->Register());
    auto leds = MakeLeds();
    ASSERT_EQ(leds->Count(), 2);
    EXPECT_EQ(leds->CycleAdjust(DesktopLeds::kVibrator), -1);

    InstallLeds(leds.get());
    Settings settings;
    QuitSignal quit;
    {
        Notifier notifier(settings, quit);
        // Automatic channel: every vibrator LED.
        ASSERT_TRUE(notifier.Vibrate(3, 80, 40));
        ASSERT_TRUE(PumpUntil([&] { return Count("EndFeedback") == 3; }));
        notifier.WaitForWorkers();
    }
    // The installed pointer does not own leds, so it is cleared after the notifier and its workers
    // are done and before leds is destroyed.
    InstallLeds(nullptr);

    const auto triggers = daemon_->CallsOf(QStringLiteral("TriggerFeedback"));
    ASSERT_EQ(triggers.size(), 3u);
    for (const test::ServiceCall& call : triggers) {
        ASSERT_EQ(call.arguments.size(), 4);
        EXPECT_EQ(call.arguments[0].toString(), QStringLiteral("zavrik-test"));
        EXPECT_EQ(call.arguments[1].toString(), QString::fromLatin1(DesktopLeds::kPulseEvent));
        // The program plays its own sound: the daemon is held to the quiet level.
        const QVariantMap hints = qdbus_cast<QVariantMap>(call.arguments[2]);
        EXPECT_EQ(hints.value(QStringLiteral("profile")).toString(), QStringLiteral("quiet"));
        EXPECT_EQ(call.arguments[3].toInt(), -1);
    }
    // Each pulse ends the event it raised.
    const auto ends = daemon_->CallsOf(QStringLiteral("EndFeedback"));
    std::vector<uint> ended;
    for (const test::ServiceCall& call : ends) {
        ended.push_back(call.arguments.value(0).toUInt());
    }
    // Matching the ids in order shows that each pulse ended its own event, and ended it once.
    EXPECT_EQ(ended, (std::vector<uint>{101, 102, 103}));
    EXPECT_TRUE(light_.empty());
}

TEST_F(DesktopLedsTest, APulseThatEndsBeforeItsIdArrivesIsEndedWhenItDoes) {
    ASSERT_TRUE(daemon_->Register());
    auto leds = MakeLeds();
    leds->Set(DesktopLeds::kVibrator, LedMode::On);
    // Nothing pumps the loop between On and Off, so the Off comes before the reply that carries
    // 101. The end has to be held back until that id is known.
    leds->Set(DesktopLeds::kVibrator, LedMode::Off);
    ASSERT_TRUE(PumpUntil([&] { return Count("EndFeedback") == 1; }));
    EXPECT_EQ(daemon_->CallsOf(QStringLiteral("EndFeedback"))[0].arguments.value(0).toUInt(), 101u);
}

TEST_F(DesktopLedsTest, TheVibratorComesAndGoesWithTheDaemon) {
    auto leds = MakeLeds();
    ASSERT_EQ(leds->Count(), 1);
    ASSERT_TRUE(daemon_->Register());
    EXPECT_TRUE(PumpUntil([&] { return leds->Count() == 2; }));
    daemon_->Unregister();
    EXPECT_TRUE(PumpUntil([&] { return leds->Count() == 1; }));
    leds->Set(DesktopLeds::kVibrator, LedMode::On);
    // A call that must not happen gives no condition to wait for, so the loop runs for a fixed
    // time in which a stray trigger could arrive.
    PumpFor(200);
    EXPECT_EQ(Count("TriggerFeedback"), 0u);
}

}  // namespace
}  // namespace zavrik::platform
