// Keeping the screen on through a screen saver made here on a private session bus: it hands
// out cookies and records Inhibit and UnInhibit.

#include "platform/qt/DbusScreenSaver.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/WorkerThread.h"
#include "tests/support/PrivateSessionBus.h"

namespace zavrik::platform {
namespace {

using test::PumpFor;
using test::PumpUntil;

// Checks how DbusScreenSaver keeps the screen on, against a fake service on a private bus. A reset
// makes the client call Inhibit and hold the cookie it gets; when no reset comes for a whole
// lease, or on Release or destruction, UnInhibit gives it back. SetUp prepares the service's
// answers, but the name is on the bus only after a test calls Register. PumpFor and PumpUntil run
// the event loop that carries calls and replies, and the tests then count what the service
// recorded.
constexpr uint kCookie = 7;

class ScreenSaverTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus_.Running()) {
            GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup)";
        }
        service_ =
            std::make_unique<test::FakeBusService>(bus_.Connect(QStringLiteral("screensaver")),
                                                   QStringLiteral("org.freedesktop.ScreenSaver"),
                                                   QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                   QStringLiteral("org.freedesktop.ScreenSaver"));
        // kCookie is unsigned, so the reply carries the unsigned integer the interface promises.
        service_->Answer(QStringLiteral("Inhibit"),
                         [](const QList<QVariant>&) { return QList<QVariant>{kCookie}; });
        service_->Answer(QStringLiteral("UnInhibit"),
                         [](const QList<QVariant>&) { return QList<QVariant>{}; });
        client_ = bus_.Connect(QStringLiteral("program"));
    }

    size_t Count(const char* member) const {
        return service_->CallsOf(QString::fromLatin1(member)).size();
    }
    // Checks the number of returns and the cookie of the latest one. Pass at least 1, as back()
    // needs a call to look at. A call without arguments reads as 0 and so does not match the
    // cookie.
    bool GaveBack(size_t times) const {
        const auto calls = service_->CallsOf(QStringLiteral("UnInhibit"));
        return calls.size() == times && calls.back().arguments.value(0).toUInt() == kCookie;
    }

    // Resets from another thread, as the Watchdog and the sound worker do.
    static void ResetFromWorker(DbusScreenSaver& saver) {
        FunctionWorker worker;
        worker.Start([&saver] { saver.ResetIdleTimer(); });
        worker.Join();
    }

    test::PrivateSessionBus bus_;
    std::unique_ptr<test::FakeBusService> service_;
    // QDBusConnection has no default constructor; this unconnected one stands in until SetUp
    // assigns the real one.
    QDBusConnection client_{QString()};
};

TEST_F(ScreenSaverTest, ResetsWithinTheLeaseHoldOneInhibitThatIsGivenBackWhenTheyStop) {
    ASSERT_TRUE(service_->Register());
    // Resets for twice the lease, each well inside it.
    DbusScreenSaver saver(client_, "zavrik-test", 300);
    // Six resets 100 ms apart span 600 ms, two leases of 300 ms. Without renewal the cookie would
    // go back midway.
    for (int i = 0; i < 6; ++i) {
        ResetFromWorker(saver);
        PumpFor(100);
    }
    ASSERT_TRUE(saver.Holding());
    const auto inhibits = service_->CallsOf(QStringLiteral("Inhibit"));
    ASSERT_EQ(inhibits.size(), 1u);
    EXPECT_EQ(inhibits[0].arguments.value(0).toString(), QStringLiteral("zavrik-test"));
    EXPECT_FALSE(inhibits[0].arguments.value(1).toString().isEmpty());
    EXPECT_EQ(Count("UnInhibit"), 0u);

    // No reset for a whole lease: the cookie goes back, and the next reset takes a new one.
    ASSERT_TRUE(PumpUntil([&] { return GaveBack(1); }));
    EXPECT_FALSE(saver.Holding());
    ResetFromWorker(saver);
    // The service sees the call before its reply reaches the client, so both conditions are
    // needed.
    EXPECT_TRUE(PumpUntil([&] { return Count("Inhibit") == 2 && saver.Holding(); }));
}

TEST_F(ScreenSaverTest, ShutdownGivesAHeldInhibitBackAndTakesNoNewOne) {
    ASSERT_TRUE(service_->Register());
    // A lease of a minute cannot run out during the test, so a returned cookie comes from Release
    // or the destructor.
    auto saver = std::make_unique<DbusScreenSaver>(client_, "zavrik-test", 60000);
    saver->ResetIdleTimer();
    ASSERT_TRUE(PumpUntil([&] { return saver->Holding(); }));
    saver->Release();
    EXPECT_TRUE(PumpUntil([&] { return GaveBack(1); }));
    saver->ResetIdleTimer();
    PumpFor(200);
    EXPECT_EQ(Count("Inhibit"), 1u);
    saver.reset();
    PumpFor(100);
    EXPECT_EQ(Count("UnInhibit"), 1u);  // nothing held any more

    // Destroyed while holding: given back as well.
    saver = std::make_unique<DbusScreenSaver>(client_, "zavrik-test", 60000);
    saver->ResetIdleTimer();
    ASSERT_TRUE(PumpUntil([&] { return saver->Holding(); }));
    saver.reset();
    EXPECT_TRUE(PumpUntil([&] { return GaveBack(2); }));
}

TEST_F(ScreenSaverTest, ALeaseThatEndsBeforeTheCookieArrivesGivesItBack) {
    ASSERT_TRUE(service_->Register());
    // A lease of 1 ms is meant to be over while the reply is still on its way. The late cookie
    // must still go back, or the screen would stay on.
    DbusScreenSaver saver(client_, "zavrik-test", 1);
    saver.ResetIdleTimer();
    EXPECT_TRUE(PumpUntil([&] { return GaveBack(1); }));
    EXPECT_FALSE(saver.Holding());
}

TEST_F(ScreenSaverTest, WithoutAServiceNothingHappensAndOneThatComesLaterIsUsed) {
    DbusScreenSaver saver(client_, "zavrik-test", 60000);
    saver.ResetIdleTimer();
    PumpFor(300);
    EXPECT_FALSE(saver.Holding());
    ASSERT_TRUE(service_->Register());
    // The earlier reset was not kept for later: the service appearing causes no call by itself.
    EXPECT_TRUE(service_->Calls().empty());
    // The failed attempt must not count as a running lease, or this reset would ask for nothing.
    saver.ResetIdleTimer();
    EXPECT_TRUE(PumpUntil([&] { return saver.Holding(); }));
    EXPECT_EQ(Count("Inhibit"), 1u);
}

}  // namespace
}  // namespace zavrik::platform
