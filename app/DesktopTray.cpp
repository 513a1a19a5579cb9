#include "app/DesktopTray.h"

#include <QApplication>
#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "accounts/Status.h"
#include "core/Events.h"
#include "core/Settings.h"
#include "core/StatusSnapshot.h"
#include "platform/qt/QtWindow.h"

namespace zavrik {
namespace {

constexpr int kRefreshMs = 100;

QColor StatusColour(int32_t status) {
    switch (status) {
        case kStatusOffline:
            return {0x9A, 0x9A, 0x9A};
        case kStatusAway:
            return {0xF2, 0xB7, 0x1C};
        case kStatusNotAvailable:
            return {0xE8, 0x7A, 0x1E};
        case kStatusDoNotDisturb:
            return {0xD6, 0x2B, 0x2B};
        case kStatusOccupied:
            return {0x9E, 0x1F, 0x3A};
        case kStatusInvisible:
            return {0xC8, 0xD4, 0xE0};
        case kStatusFreeForChat:
            return {0x2E, 0xCC, 0x71};
        default:
            return {0x2E, 0x9E, 0x4A};  // online and its moods
    }
}

}  // namespace

QImage TrayPicture(int32_t status, bool unread, int side) {
    QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal inset = side / 16.0;
    const QRectF disc(inset, inset, side - 2 * inset, side - 2 * inset);
    const QColor colour = StatusColour(status);
    painter.setPen(QPen(colour.darker(160), side / 16.0));
    painter.setBrush(colour);
    painter.drawEllipse(disc);
    if (unread) {
        // An envelope across the disc: the same shape at every size.
        const QRectF letter(side * 0.2, side * 0.32, side * 0.6, side * 0.4);
        painter.setPen(QPen(QColor(0x30, 0x30, 0x30), side / 20.0));
        painter.setBrush(Qt::white);
        painter.drawRect(letter);
        QPainterPath flap;
        flap.moveTo(letter.topLeft());
        flap.lineTo(letter.center().x(), letter.top() + letter.height() * 0.55);
        flap.lineTo(letter.topRight());
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(flap);
    }
    return picture;
}

QString TrayToolTip(uint32_t unread) {
    QString text = QStringLiteral("zavrik");
    if (unread > 0) {
        text += QStringLiteral("\nНепрочитанных сообщений: %1").arg(unread);
    }
    return text;
}

DesktopTray::DesktopTray(platform::QtWindow& window, UiBridge& bridge) : window_(window) {
    icon_.onActivated = [this] { window_.Raise(); };
    // Once the user has been to the window, the next unread message asks for attention again.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &refresh_,
                     [this](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive) {
                             alerted_ = false;
                         }
                     });
    // Own status, unread counters and `showtray` (its command repaints) change with these.
    // A login's flood of events becomes one look at the counters.
    refresh_.setSingleShot(true);
    refresh_.setInterval(kRefreshMs);
    QObject::connect(&refresh_, &QTimer::timeout, [this] { Refresh(); });
    subscription_ = bridge.Subscribe(
        [this](const BridgeEvent& event) {
            if ((event.kind != BridgeKind::Contact || event.code == kContactMessagesChanged) &&
                !refresh_.isActive()) {
                refresh_.start();
            }
        },
        KindBit(BridgeKind::Ui) | KindBit(BridgeKind::Contact) | KindBit(BridgeKind::Message));
    Refresh();
}

DesktopTray::~DesktopTray() {
    subscription_.Reset();
}

void DesktopTray::Refresh() {
    const StatusSnapshot snapshot = CurrentStatusSnapshot();
    const auto status = static_cast<int32_t>(snapshot.ownStatus);
    if (status != status_) {
        status_ = status;
        icon_.SetPictures(TrayPicture(status, false), TrayPicture(status, true));
    }
    if (snapshot.unread != unread_ || icon_.ToolTip().isEmpty()) {
        unread_ = snapshot.unread;
        icon_.SetToolTip(TrayToolTip(unread_));
    }
    const bool wanted = GetSettings().IsOn(Setting::showtray);
    if (wanted != wanted_) {
        wanted_ = wanted;
        const bool was = icon_.Shown();
        icon_.SetShown(wanted);
        // The window must not stay hidden behind an icon that is gone.
        if (was && !icon_.Shown() && window_.Widget()->isHidden()) {
            window_.Raise();
        }
    }
}

void DesktopTray::SetLight(platform::LedMode mode) {
    icon_.SetLight(mode);
    if (mode == platform::LedMode::Off) {
        return;
    }
    QWidget* widget = window_.Widget();
    if (widget->isActiveWindow()) {
        alerted_ = false;
    } else if (!alerted_) {
        alerted_ = true;
        QApplication::alert(widget, 0);
        // The request to the window manager would otherwise wait in the X connection's
        // buffer until some event of the window's own comes, which a window behind others
        // may not get for a long time.
        QGuiApplication::sync();
    }
}

bool DesktopTray::TakeWindow() {
    return icon_.Shown();
}

}  // namespace zavrik
