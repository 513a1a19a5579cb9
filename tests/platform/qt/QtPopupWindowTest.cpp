// The program's own pop-up: shown when the session bus has no notification service, drawn
// with its two buttons where they are hit, and its buttons give back the commands with the
// pop-up's own contact.

#include "platform/qt/QtPopupWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <memory>
#include <optional>
#include <utility>

#include "app/DesktopNotifications.h"
#include "core/Commands.h"
#include "core/WorkerThread.h"
#include "platform/qt/DbusNotifications.h"
#include "tests/support/PrivateSessionBus.h"

namespace zavrik::platform {
namespace {

using test::PumpUntil;

struct Pressed {
    uint16_t command = 0;
    PopupSubject subject;
};

Popup MessagePopup(const char16_t* contact, const char16_t* text) {
    Popup popup;
    popup.title = contact;
    popup.text = text;
    popup.subject = {u"XMPP://me@localhost", contact};
    return popup;
}

void Click(QWidget& widget, QPoint point) {
    const QPointF local(point);
    const QPointF global(widget.mapToGlobal(point));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QApplication::sendEvent(&widget, &release);
}

TEST(QtPopupWindowTest, WithoutANotificationServiceThePopupIsTheProgramsOwnAndItsButtonsAnswer) {
    test::PrivateSessionBus bus;
    if (!bus.Running()) {
        GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup)";
    }
    DbusNotifications notifications(bus.Connect(QStringLiteral("program")));
    ASSERT_FALSE(notifications.Available());

    QtPopupWindow popup;
    std::optional<Pressed> pressed;
    popup.SetActionHandler([&](uint16_t command, const PopupSubject& subject) {
        pressed = Pressed{command, subject};
    });
    DesktopShell shell(
        notifications, [] { return false; },
        [&popup](const Popup& shown) { return popup.Show(shown); });

    struct Case {
        int button;
        uint16_t command;
    };
    for (const Case& c : {Case{0, kCmdPopupOpen}, Case{1, kCmdPopupClose}}) {
        SCOPED_TRACE(c.button);
        pressed.reset();
        // The notifier shows it from a connection thread; a second contact's message
        // replaces the first one's pop-up, and the buttons act on the one shown.
        FunctionWorker worker;
        bool shown = false;
        worker.Start([&] {
            shown = shell.ShowPopup(MessagePopup(u"alice@localhost", u"Привет")) &&
                    shell.ShowPopup(MessagePopup(u"bob@localhost", u"Как дела?"));
        });
        worker.Join();
        EXPECT_TRUE(shown);
        ASSERT_TRUE(PumpUntil([&] { return popup.Visible(); }));
        QWidget& widget = *popup.Widget();
        EXPECT_TRUE(widget.windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(widget.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(widget.testAttribute(Qt::WA_ShowWithoutActivating));

        // Each button is drawn where it is hit: its face differs from the pop-up's
        // background just inside and outside its rectangle.
        const QImage picture = widget.grab().toImage();
        const QRect face = popup.ButtonRect(c.button);
        ASSERT_TRUE(widget.rect().contains(face));
        const QPoint inside = face.center() + QPoint(face.width() / 2 - 3, 0);
        const QPoint outside = face.topLeft() - QPoint(3, 3);
        EXPECT_NE(picture.pixel(inside), picture.pixel(outside));

        Click(widget, face.center());
        ASSERT_TRUE(pressed.has_value());
        EXPECT_EQ(pressed->command, c.command);
        EXPECT_EQ(pressed->subject.contact, u"bob@localhost");
        EXPECT_EQ(pressed->subject.profile, u"XMPP://me@localhost");
        EXPECT_FALSE(popup.Visible());
    }
}

TEST(QtPopupWindowTest, APopupHidesItselfAfterItsSecondsAndAClickBesideTheButtonsDoesNothing) {
    QtPopupWindow popup;
    int pressed = 0;
    popup.SetActionHandler([&](uint16_t, const PopupSubject&) { ++pressed; });
    Popup shown = MessagePopup(u"alice@localhost", u"<b>жирный</b> текст");
    shown.seconds = 1;
    popup.ShowNow(shown);
    ASSERT_TRUE(popup.Visible());
    Click(*popup.Widget(), {5, 5});
    EXPECT_EQ(pressed, 0);
    EXPECT_TRUE(popup.Visible());
    EXPECT_TRUE(PumpUntil([&] { return !popup.Visible(); }, 4000));
    EXPECT_EQ(pressed, 0);
}

}  // namespace
}  // namespace zavrik::platform
