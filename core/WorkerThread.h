#pragma once
// Worker threads. A WorkerThread object owns one thread at a time and joins it before it
// goes away; its owner calls Start and Join (the mutex guards the thread handle, so they
// may come from different threads), the body runs on the new thread. Workers that end on
// their own ("fire and forget") run through RunWorker, which keeps them in a process-wide
// registry so that shutdown can join them: no worker outlives the objects it touches.

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace zavrik {

enum class ThreadPriority { Idle, Normal, AboveNormal };

// The platform layer may install a handler that applies priorities to the calling thread.
// Without one (the default on Linux, where raising a thread above normal needs privileges)
// priorities are accepted and ignored.
using ThreadPriorityHandler = void (*)(ThreadPriority priority);
void SetThreadPriorityHandler(ThreadPriorityHandler handler);
void SetCurrentThreadPriority(ThreadPriority priority);

class WorkerThread {
public:
    WorkerThread() = default;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    // Joins as a last resort. A subclass whose body uses the subclass's own members must
    // make the body end and Join in its own destructor, before those members go.
    virtual ~WorkerThread();

    // Starts the body on a new thread; false (and nothing happens) while one still runs.
    bool Start(bool raisePriority);
    // Waits for the body to end. Not to be called from the body itself.
    void Join();
    bool IsRunning() const { return running_.load(); }

protected:
    virtual void Body() = 0;

private:
    std::mutex mutex_;
    std::thread thread_;
    std::atomic<bool> running_{false};
};

// A worker whose body is a function given to Start, for owners that keep one thread of
// their own without a subclass. Joined by its destructor at the latest.
class FunctionWorker : public WorkerThread {
public:
    ~FunctionWorker() override { Join(); }
    // False (and the body is dropped) while an earlier body still runs.
    bool Start(std::function<void()> body) {
        if (IsRunning()) {
            return false;
        }
        Join();  // collects an ended body's thread before body_ changes
        body_ = std::move(body);
        return WorkerThread::Start(false);
    }

protected:
    void Body() override { body_(); }

private:
    std::function<void()> body_;
};

// Runs body on a tracked thread that ends on its own; false when no thread could be made.
bool RunWorker(std::function<void()> body);
// Joins every tracked worker, including those started while joining. Shutdown calls it
// after raising the quit signal, so each worker ends at its next bounded wait.
void JoinAllWorkers();

}  // namespace zavrik
