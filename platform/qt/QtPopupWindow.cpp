/*
 * Draws and runs a small self-painted message window. A post from another thread lands in a
 * one-place box under a mutex, and a queued call by slot name takes it out on the object's thread
 * and hands it to ShowNow. That makes the widget on first use, ties the button callback to this
 * pop-up's subject and presents it. Presenting measures the texts and stores their heights;
 * painting and the click test then work from those sizes, so Present has to come first. A timer or
 * a left click on a button hides the widget, which is kept for the next pop-up.
 */
#include "platform/qt/QtPopupWindow.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QObject>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

#include "core/Commands.h"
#include "platform/qt/DbusNotifications.h"

namespace zavrik::platform {
namespace {

constexpr int kWidth = 300;
constexpr int kPadding = 10;
constexpr int kButtonWidth = 110;
constexpr int kButtonHeight = 30;
constexpr int kMaxBodyLines = 5;
constexpr int kScreenMargin = 12;

const QColor kBackground(0xFF, 0xFB, 0xEE);
const QColor kBorder(0x4A, 0x5A, 0x6E);
const QColor kText(0x20, 0x20, 0x20);
const QColor kButton(0xDD, 0xE6, 0xF0);

struct Button {
    uint16_t command;
    const char16_t* label;
};
// The order here is the button index that ButtonRect, the painting and the click test share: 0
// stands left, 1 right. Both loops run to 2, so a third entry needs them and ButtonRect changed as
// well.
constexpr Button kButtons[] = {{kCmdPopupOpen, u"Открыть"}, {kCmdPopupClose, u"Закрыть"}};

QString ToQt(const WString& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Takes the pop-ups of other threads on the object's thread. They wait under its own mutex
// and it is woken by the slot's name, so nothing passes inside a queued lambda.
class QtPopupWindow::Context final : public QObject {
    Q_OBJECT

public:
    explicit Context(QtPopupWindow& owner) : owner_(owner) {}

    void Post(const Popup& popup) {
        {
            std::lock_guard lock(mutex_);
            waiting_ = popup;  // only the newest is shown
        }
        // Queued even when the caller is on the object's thread, so Show returns before anything
        // is drawn. Two posts before the first delivery queue two calls: the first takes the newer
        // pop-up, the second finds the box empty.
        QMetaObject::invokeMethod(this, "Deliver", Qt::QueuedConnection);
    }

public slots:
    void Deliver() {
        std::optional<Popup> popup;
        {
            std::lock_guard lock(mutex_);
            // The swap empties the box under the lock; the drawing then runs without it, so a
            // posting thread does not wait for it.
            popup.swap(waiting_);
        }
        if (popup) {
            owner_.ShowNow(*popup);
        }
    }

private:
    QtPopupWindow& owner_;
    std::mutex mutex_;
    std::optional<Popup> waiting_;  // guarded by mutex_
};

class QtPopupWindow::PopupWidget final : public QWidget {
public:
    PopupWidget()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setObjectName(QStringLiteral("zavrik-popup"));
        hideTimer_.setSingleShot(true);
        QObject::connect(&hideTimer_, &QTimer::timeout, this, [this] { hide(); });
    }

    std::function<void(uint16_t command)> onButton;

    void Present(const Popup& popup) {
        title_ = ToQt(PopupPlainText(popup.title));
        body_ = ToQt(PopupPlainText(popup.text));
        QFont bold = font();
        bold.setBold(true);
        const QFontMetrics titleMetrics(bold);
        const QFontMetrics bodyMetrics(font());
        titleHeight_ = titleMetrics.height();
        // The width wraps the text, 300 - 2 * 10 = 280 pixels; the 10000 just leaves it room to
        // grow downwards.
        const QRect bodyBounds = bodyMetrics.boundingRect(QRect(0, 0, kWidth - 2 * kPadding, 10000),
                                                          Qt::TextWordWrap, body_);
        bodyHeight_ = std::min(bodyBounds.height(), kMaxBodyLines * bodyMetrics.lineSpacing());
        // With a title 16 and a body 32 pixels high: 10 + 16 + 5 + 32 + 10 + 30 + 10 = 113.
        setFixedSize(kWidth, kPadding + titleHeight_ + kPadding / 2 + bodyHeight_ + kPadding +
                                 kButtonHeight + kPadding);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.right() - width() - kScreenMargin, area.top() + kScreenMargin);
        }
        // Zero seconds count as one, so the pop-up can be seen. Starting a running timer begins
        // its count again, so a replacing pop-up gets its full time.
        hideTimer_.start(static_cast<int>(std::max(1u, popup.seconds) * 1000));
        show();
        raise();
        // A widget that is already visible at the same size gets no paint from show, so the new
        // texts need this request.
        update();
    }

    // Counted from the right edge: in a window 300 wide, button 1 spans 180 to 290 and button 0
    // spans 60 to 170.
    QRect ButtonRect(int index) const {
        const int top = height() - kPadding - kButtonHeight;
        const int right = width() - kPadding - (1 - index) * (kButtonWidth + kPadding);
        return {right - kButtonWidth, top, kButtonWidth, kButtonHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), kBackground);
        painter.setPen(kBorder);
        // A one-pixel pen draws the right and bottom edges just outside the given rectangle; the
        // -1 keeps them inside the window.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        painter.setPen(kText);
        QFont bold = font();
        bold.setBold(true);
        painter.setFont(bold);
        const int textWidth = kWidth - 2 * kPadding;
        painter.drawText(QRect(kPadding, kPadding, textWidth, titleHeight_),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetrics(bold).elidedText(title_, Qt::ElideRight, textWidth));
        painter.setFont(font());
        painter.drawText(
            QRect(kPadding, kPadding + titleHeight_ + kPadding / 2, textWidth, bodyHeight_),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, body_);
        for (int i = 0; i < 2; ++i) {
            const QRect button = ButtonRect(i);
            painter.fillRect(button, kButton);
            painter.setPen(kBorder);
            painter.drawRect(button.adjusted(0, 0, -1, -1));
            painter.setPen(kText);
            painter.drawText(button, Qt::AlignCenter, QString::fromUtf16(kButtons[i].label));
        }
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (ButtonRect(i).contains(event->position().toPoint())) {
                hideTimer_.stop();
                hide();
                if (onButton) {
                    onButton(kButtons[i].command);
                }
                return;
            }
        }
    }

private:
    QString title_;
    QString body_;
    int titleHeight_ = 0;
    int bodyHeight_ = 0;
    QTimer hideTimer_;
};

QtPopupWindow::QtPopupWindow() : context_(std::make_unique<Context>(*this)) {}

// Defined here because deleting the two unique_ptr members needs the complete types, which the
// header just declares.
QtPopupWindow::~QtPopupWindow() = default;

void QtPopupWindow::SetActionHandler(ActionHandler handler) {
    handler_ = std::move(handler);
}

bool QtPopupWindow::Show(const Popup& popup) {
    context_->Post(popup);
    return true;
}

void QtPopupWindow::ShowNow(const Popup& popup) {
    if (widget_ == nullptr) {
        widget_ = std::make_unique<PopupWidget>();
    }
    // The buttons act on the contact of the pop-up they belong to.
    widget_->onButton = [this, subject = popup.subject](uint16_t command) {
        // handler_ is looked up at the click, so one set after the pop-up was shown still serves
        // it.
        if (handler_) {
            handler_(command, subject);
        }
    };
    widget_->Present(popup);
}

void QtPopupWindow::Close() {
    if (widget_ != nullptr) {
        widget_->hide();
    }
}

QWidget* QtPopupWindow::Widget() const {
    return widget_.get();
}

bool QtPopupWindow::Visible() const {
    return widget_ != nullptr && widget_->isVisible();
}

QRect QtPopupWindow::ButtonRect(int index) const {
    return widget_ != nullptr ? widget_->ButtonRect(index) : QRect();
}

}  // namespace zavrik::platform

#include "QtPopupWindow.moc"
