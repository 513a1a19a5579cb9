#include "platform/qt/QtEventLoop.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <utility>

namespace zavrik::platform {

// The loop's object on its thread. Other threads wake it by a slot's name: then Qt alone
// makes the queued call, and what they hand over passes through the loop's own mutex, which
// ThreadSanitizer sees (a queued lambda would be handed over inside Qt, out of its sight).
class QtEventLoop::Context final : public QObject {
    Q_OBJECT

public:
    explicit Context(QtEventLoop& loop) : loop_(loop) {}

public slots:
    void Drain() { loop_.Drain(); }
    void RunControls() { loop_.RunControls(); }
    void Exit() {
        // An open popup menu runs its own loop inside ours, and ours cannot end before it:
        // close it, choosing nothing (a bounded number, should one refuse to go).
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
            for (int i = 0; i < 32 && QApplication::activePopupWidget() != nullptr; ++i) {
                QApplication::activePopupWidget()->hide();
            }
        }
        if (loop_.running_) {
            loop_.running_->exit(0);
        }
    }

private:
    QtEventLoop& loop_;
};

void QtEventLoop::WakeToDrain() {
    QMetaObject::invokeMethod(context_.get(), "Drain", Qt::QueuedConnection);
}

void QtEventLoop::PostControl(std::function<void()> control) {
    {
        std::lock_guard lock(mutex_);
        controls_.push_back(std::move(control));
    }
    QMetaObject::invokeMethod(context_.get(), "RunControls", Qt::QueuedConnection);
}

void QtEventLoop::RunControls() {
    std::deque<std::function<void()>> now;
    {
        std::lock_guard lock(mutex_);
        now.swap(controls_);
    }
    for (auto& control : now) {
        control();
    }
}

QtEventLoop::QtEventLoop() : context_(std::make_unique<Context>(*this)) {
    QAbstractEventDispatcher* dispatcher =
        QAbstractEventDispatcher::instance(QThread::currentThread());
    if (dispatcher) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, context_.get(),
                         [this] { AboutToBlock(); });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, context_.get(),
                         [this] { ranSinceIdle_ = true; });
    }
}

QtEventLoop::~QtEventLoop() {
    for (auto& [id, timer] : timers_) {
        delete timer;
    }
    timers_.clear();
    context_.reset();
}

bool QtEventLoop::OnLoopThread() const {
    return QThread::currentThread() == context_->thread();
}

void QtEventLoop::Post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
        if (drainPosted_) {
            return;
        }
        drainPosted_ = true;
    }
    WakeToDrain();
}

void QtEventLoop::Drain() {
    size_t batch = 0;
    {
        std::lock_guard lock(mutex_);
        drainPosted_ = false;
        batch = queue_.size();
    }
    // One task at a time from the shared queue: a task that runs a loop of its own (a
    // popup menu) must not hold back the tasks behind it, so whenever some are left a
    // drain is queued that such a loop runs. What was posted meanwhile waits for that
    // drain, after the window's own events.
    for (; batch > 0; --batch) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (quitting_ || queue_.empty()) {
                return;
            }
            task = std::move(queue_.front());
            queue_.pop_front();
            if (!queue_.empty() && !drainPosted_) {
                drainPosted_ = true;
                WakeToDrain();
            }
        }
        task();
        ranSinceIdle_ = true;
    }
}

void QtEventLoop::AboutToBlock() {
    if (!running_ || !ranSinceIdle_ || !idle_) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (!queue_.empty() || quitting_) {
            return;
        }
    }
    ranSinceIdle_ = false;
    auto idle = idle_;
    idle();
}

int QtEventLoop::StartTimer(uint32_t periodMs, std::function<void()> onExpiry) {
    int id = 0;
    {
        std::lock_guard lock(mutex_);
        id = nextTimerId_++;
    }
    if (OnLoopThread()) {
        CreateTimer(id, periodMs, std::move(onExpiry));
    } else {
        PostControl([this, id, periodMs, onExpiry = std::move(onExpiry)]() mutable {
            CreateTimer(id, periodMs, std::move(onExpiry));
        });
    }
    return id;
}

void QtEventLoop::CreateTimer(int id, uint32_t periodMs, std::function<void()> onExpiry) {
    auto* timer = new QTimer(context_.get());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(static_cast<int>(std::max<uint32_t>(periodMs, 1)));
    QObject::connect(timer, &QTimer::timeout, context_.get(),
                     [this, onExpiry = std::move(onExpiry)] {
                         {
                             std::lock_guard lock(mutex_);
                             if (quitting_) {
                                 return;
                             }
                         }
                         ranSinceIdle_ = true;
                         onExpiry();
                     });
    timers_[id] = timer;
    timer->start();
}

void QtEventLoop::StopTimer(int id) {
    if (OnLoopThread()) {
        DeleteTimer(id);
    } else {
        PostControl([this, id] { DeleteTimer(id); });
    }
}

void QtEventLoop::DeleteTimer(int id) {
    const auto found = timers_.find(id);
    if (found == timers_.end()) {
        return;
    }
    QTimer* timer = found->second;
    timers_.erase(found);
    timer->stop();
    // Later, not now: this may run inside the timer's own expiry.
    timer->deleteLater();
}

void QtEventLoop::SetIdleHook(std::function<void()> hook) {
    if (OnLoopThread()) {
        idle_ = std::move(hook);
    } else {
        PostControl([this, hook = std::move(hook)]() mutable { idle_ = std::move(hook); });
    }
}

int QtEventLoop::Run() {
    {
        std::lock_guard lock(mutex_);
        if (quitting_) {
            return exitCode_;
        }
    }
    QEventLoop loop;
    running_ = &loop;
    ranSinceIdle_ = true;
    loop.exec();
    running_ = nullptr;
    std::lock_guard lock(mutex_);
    return exitCode_;
}

void QtEventLoop::Quit(int code) {
    {
        std::lock_guard lock(mutex_);
        if (quitting_) {
            return;
        }
        quitting_ = true;
        exitCode_ = code;
    }
    QMetaObject::invokeMethod(context_.get(), "Exit", Qt::QueuedConnection);
}

}  // namespace zavrik::platform

#include "QtEventLoop.moc"
