// The tray icon's light and pictures, and "Свернуть" hiding the window into the tray. A
// desktop without a tray (Qt's offscreen platform, a bare X server) shows no icon: the
// checks that need one are skipped there.

#include "platform/qt/QtTrayIcon.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QWidget>

#include "accounts/Status.h"
#include "app/DesktopTray.h"
#include "app/UiBridge.h"
#include "core/Events.h"
#include "core/StatusSnapshot.h"
#include "platform/qt/QtEventLoop.h"
#include "platform/qt/QtFontCache.h"
#include "platform/qt/QtWindow.h"
#include "tests/support/PrivateSessionBus.h"

namespace zavrik::platform {
namespace {

using test::PumpUntil;

TEST(QtTrayIconTest, TheLightShowsTheUnreadPictureSteadyOrBlinking) {
    QtTrayIcon icon;
    icon.SetPictures(TrayPicture(kStatusOnline, false), TrayPicture(kStatusOnline, true));
    EXPECT_FALSE(icon.ShowsUnread());
    icon.SetLight(LedMode::On);
    EXPECT_TRUE(icon.ShowsUnread());
    icon.SetLight(LedMode::Off);
    EXPECT_FALSE(icon.ShowsUnread());

    // Blinking starts with the unread picture at once. The two waits then see it change to the
    // plain picture and back, which takes pumped events.
    icon.SetLight(LedMode::Blink);
    EXPECT_TRUE(icon.ShowsUnread());
    EXPECT_TRUE(PumpUntil([&] { return !icon.ShowsUnread(); }, 2000));
    EXPECT_TRUE(PumpUntil([&] { return icon.ShowsUnread(); }, 2000));
    icon.SetLight(LedMode::Off);
    EXPECT_FALSE(icon.ShowsUnread());
    // Switching off has to end the blinking as well as restore the picture, so events are pumped
    // for a while to let a leftover tick show itself.
    test::PumpFor(700);
    EXPECT_FALSE(icon.ShowsUnread());  // the blinking has stopped
}

TEST(QtTrayIconTest, PicturesTellStatusesAndUnreadApartAndLeaveTheCornersClear) {
    const QImage online = TrayPicture(kStatusOnline, false);
    const QImage offline = TrayPicture(kStatusOffline, false);
    const QImage busy = TrayPicture(kStatusDoNotDisturb, false);
    const QImage unread = TrayPicture(kStatusOnline, true);
    // The status and unread marks must differ at this one pixel, while the corners at (0, 0) and
    // (31, 31) stay fully transparent.
    const QPoint middle(16, 16);
    EXPECT_NE(online.pixel(middle), offline.pixel(middle));
    EXPECT_NE(online.pixel(middle), busy.pixel(middle));
    EXPECT_NE(online.pixel(middle), unread.pixel(middle));
    for (const QImage* picture : {&online, &unread}) {
        EXPECT_EQ(qAlpha(picture->pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(picture->pixel(31, 31)), 0);
    }
    EXPECT_EQ(TrayToolTip(0), QStringLiteral("zavrik"));
    EXPECT_TRUE(TrayToolTip(3).contains(QStringLiteral("3")));
}

TEST(QtTrayIconTest, TheIconAppearsOnlyWhereATrayExists) {
    QtTrayIcon icon;
    icon.SetPictures(TrayPicture(kStatusOnline, false), TrayPicture(kStatusOnline, true));
    // SetShown answers whether the icon is really shown, so without a tray it returns false even
    // when asked to show.
    EXPECT_EQ(icon.SetShown(true), QtTrayIcon::Available());
    EXPECT_FALSE(icon.SetShown(false));
    // The skip comes last, so the checks above run on a desktop without a tray too.
    if (!QtTrayIcon::Available()) {
        GTEST_SKIP() << "this desktop has no tray";
    }
}

TEST(QtTrayIconTest, MinimisingHidesTheWindowWhenTheTrayTakesItAndRaiseBringsItBack) {
    QtFontCache fonts;
    for (const bool tray : {true, false}) {
        SCOPED_TRACE(tray);
        QtWindow window(fonts);
        int asked = 0;
        // The handler's answer decides what minimising does: true hides the window, false leaves
        // it minimised in the ordinary way.
        window.onMinimized = [&] {
            ++asked;
            return tray;
        };
        window.Show();
        QWidget& widget = *window.Widget();
        ASSERT_TRUE(PumpUntil([&] { return widget.isVisible(); }));
        window.Minimize();
        ASSERT_TRUE(PumpUntil([&] { return asked > 0; }));
        if (tray) {
            EXPECT_TRUE(PumpUntil([&] { return widget.isHidden(); }));
        } else {
            // A hide that must not happen cannot be waited for, so the events run for a while
            // before the state is checked.
            test::PumpFor(100);
            EXPECT_TRUE(widget.isMinimized());
            EXPECT_FALSE(widget.isHidden());
        }
        // Raise has to undo both states, hidden after the first pass and minimised after the
        // second.
        window.Raise();
        EXPECT_TRUE(PumpUntil([&] { return widget.isVisible() && !widget.isMinimized(); }));
    }
}

// The provider lambda captures nothing and reads this global, so a test changes the count here and
// the tray sees it when it next asks.
StatusSnapshot gSnapshot;

TEST(QtTrayIconTest, TheTooltipFollowsTheUnreadCountThroughTheBridge) {
    QtEventLoop loop;
    UiBridge bridge(loop, 10);
    QtFontCache fonts;
    QtWindow window(fonts);
    gSnapshot = {};
    // Set before the tray is built, and cleared at the end after the inner block has destroyed the
    // tray.
    SetStatusSnapshotProvider([] { return gSnapshot; });
    {
        DesktopTray tray(window, bridge);
        EXPECT_EQ(tray.Icon().ToolTip(), QStringLiteral("zavrik"));

        // The count changes before the event is pushed, since the event is what makes the tray
        // look at it.
        gSnapshot.unread = 3;
        BridgeEvent stored;
        stored.kind = BridgeKind::Message;
        bridge.Push(stored);
        EXPECT_TRUE(PumpUntil([&] { return tray.Icon().ToolTip().contains(QStringLiteral("3")); }));

        // A presence change leaves the counters alone: no look at them for it.
        gSnapshot.unread = 5;
        BridgeEvent presence;
        presence.kind = BridgeKind::Contact;
        presence.code = kContactChanged;
        bridge.Push(presence);
        test::PumpFor(300);
        EXPECT_TRUE(tray.Icon().ToolTip().contains(QStringLiteral("3")));

        BridgeEvent read;
        read.kind = BridgeKind::Contact;
        read.code = kContactMessagesChanged;
        // The changed messages do lead to a new look, which finds 0 and brings back the plain
        // tooltip.
        gSnapshot.unread = 0;
        bridge.Push(read);
        EXPECT_TRUE(PumpUntil([&] { return tray.Icon().ToolTip() == QStringLiteral("zavrik"); }));
    }
    SetStatusSnapshotProvider(nullptr);
}

}  // namespace
}  // namespace zavrik::platform
