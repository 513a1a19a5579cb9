#pragma once
// The window front end's loop (see platform/EventLoop.h) on Qt's event loop: posted
// functions, timers and the idle hook run on the thread that made the loop, which must be
// the thread of the QCoreApplication (the user-interface thread), between Qt's own events
// (input, painting). Posted functions keep one queue of their own, so the loop knows when
// it is empty: the idle hook runs when Qt is about to wait and that queue is empty, once
// per wake-up. Post, Quit, StartTimer and StopTimer may be called from any thread; a timer
// stopped from another thread may still expire once.

#include <QObject>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/EventLoop.h"

class QEventLoop;
class QTimer;

namespace zavrik::platform {

class QtEventLoop final : public EventLoop {
public:
    QtEventLoop();
    ~QtEventLoop() override;

    void Post(std::function<void()> task) override;
    int StartTimer(uint32_t periodMs, std::function<void()> onExpiry) override;
    void StopTimer(int id) override;
    void SetIdleHook(std::function<void()> hook) override;
    int Run() override;
    void Quit(int code) override;

private:
    class Context;

    bool OnLoopThread() const;
    void WakeToDrain();
    // Timer and idle-hook changes from other threads; they run also while quitting.
    void PostControl(std::function<void()> control);
    void RunControls();
    // Runs what is queued now; what arrives meanwhile waits for the next turn, so input and
    // painting get their turn between bursts.
    void Drain();
    void AboutToBlock();
    void CreateTimer(int id, uint32_t periodMs, std::function<void()> onExpiry);
    void DeleteTimer(int id);

    // Receives the queued calls; its deletion discards those still pending.
    std::unique_ptr<QObject> context_;
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    std::deque<std::function<void()>> controls_;
    bool drainPosted_ = false;
    bool quitting_ = false;
    int exitCode_ = 0;
    int nextTimerId_ = 1;
    // Loop thread only.
    std::map<int, QTimer*> timers_;
    std::function<void()> idle_;
    bool ranSinceIdle_ = true;
    QEventLoop* running_ = nullptr;
};

}  // namespace zavrik::platform
