/*
 * Keeps a tray icon and the choice between its two pictures. SetLight sets the choice or runs a
 * timer that flips it twice a second. Each change goes through ShowPicture, which records it, so
 * SetPictures can swap the images without losing the current phase.
 */
#include "platform/qt/QtTrayIcon.h"

#include <QPixmap>
#include <QSystemTrayIcon>

namespace zavrik::platform {
namespace {

constexpr int kBlinkMs = 500;

}  // namespace

QtTrayIcon::QtTrayIcon() : icon_(std::make_unique<QSystemTrayIcon>()) {
    blink_.setInterval(kBlinkMs);
    QObject::connect(&blink_, &QTimer::timeout, [this] { ShowPicture(!showsUnread_); });
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason) {
                         if (onActivated) {
                             onActivated();
                         }
                     });
}

QtTrayIcon::~QtTrayIcon() {
    blink_.stop();
    icon_->hide();
}

bool QtTrayIcon::Available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool QtTrayIcon::SetShown(bool on) {
    if (on && Available()) {
        // Without a tray a request to show becomes a hide, and the answer below is false.
        icon_->show();
    } else {
        icon_->hide();
    }
    return icon_->isVisible();
}

bool QtTrayIcon::Shown() const {
    return icon_->isVisible();
}

void QtTrayIcon::SetPictures(const QImage& normal, const QImage& unread) {
    normal_ = QIcon(QPixmap::fromImage(normal));
    unread_ = QIcon(QPixmap::fromImage(unread));
    ShowPicture(showsUnread_);
}

void QtTrayIcon::SetToolTip(const QString& text) {
    icon_->setToolTip(text);
}

QString QtTrayIcon::ToolTip() const {
    return icon_->toolTip();
}

void QtTrayIcon::SetLight(LedMode mode) {
    light_ = mode;
    if (mode == LedMode::Blink) {
        // Asking for blinking while it already runs changes nothing, so repeated calls do not
        // restart the phase. A new blink begins with the unread picture.
        if (!blink_.isActive()) {
            ShowPicture(true);
            blink_.start();
        }
        return;
    }
    blink_.stop();
    ShowPicture(mode == LedMode::On);
}

bool QtTrayIcon::ShowsUnread() const {
    return showsUnread_;
}

void QtTrayIcon::ShowPicture(bool unread) {
    showsUnread_ = unread;
    icon_->setIcon(unread ? unread_ : normal_);
}

}  // namespace zavrik::platform
