#include "core/WorkerThread.h"

#include <memory>
#include <system_error>
#include <utility>
#include <vector>

namespace zavrik {

namespace {

std::atomic<ThreadPriorityHandler> priorityHandler{nullptr};

// A thread that ends the program from inside a worker cannot wait for itself: it is let go.
void JoinUnlessSelf(std::thread& thread) {
    if (!thread.joinable()) {
        return;
    }
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        thread.join();
    }
}

// Threads started by RunWorker. Finished ones are joined and dropped whenever a new one
// starts, so the list stays as short as the number of live workers.
class WorkerRegistry {
public:
    ~WorkerRegistry() { JoinAll(); }

    bool Run(std::function<void()> body) {
        std::lock_guard lock(mutex_);
        Reap();
        auto done = std::make_shared<std::atomic<bool>>(false);
        try {
            std::thread thread([body = std::move(body), done] {
                body();
                done->store(true);
            });
            workers_.push_back({std::move(thread), std::move(done)});
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    void JoinAll() {
        for (;;) {
            std::vector<Worker> batch;
            {
                std::lock_guard lock(mutex_);
                batch.swap(workers_);
            }
            if (batch.empty()) {
                return;
            }
            for (Worker& worker : batch) {
                JoinUnlessSelf(worker.thread);
            }
        }
    }

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void Reap() {
        std::erase_if(workers_, [](Worker& worker) {
            if (!worker.done->load()) {
                return false;
            }
            JoinUnlessSelf(worker.thread);  // already past its body: returns at once
            return true;
        });
    }

    std::mutex mutex_;
    std::vector<Worker> workers_;
};

WorkerRegistry& Registry() {
    static WorkerRegistry registry;
    return registry;
}

}  // namespace

void SetThreadPriorityHandler(ThreadPriorityHandler handler) {
    priorityHandler.store(handler);
}

void SetCurrentThreadPriority(ThreadPriority priority) {
    if (ThreadPriorityHandler handler = priorityHandler.load()) {
        handler(priority);
    }
}

WorkerThread::~WorkerThread() {
    Join();
}

bool WorkerThread::Start(bool raisePriority) {
    std::lock_guard lock(mutex_);
    if (running_.load()) {
        return false;
    }
    if (thread_.joinable()) {
        thread_.join();  // the previous body has ended; collect its thread
    }
    running_.store(true);
    try {
        thread_ = std::thread([this, raisePriority] {
            if (raisePriority) {
                SetCurrentThreadPriority(ThreadPriority::AboveNormal);
            }
            Body();
            running_.store(false);
        });
    } catch (const std::system_error&) {
        running_.store(false);
        return false;
    }
    return true;
}

void WorkerThread::Join() {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        thread = std::move(thread_);
    }
    JoinUnlessSelf(thread);
}

bool RunWorker(std::function<void()> body) {
    return Registry().Run(std::move(body));
}

void JoinAllWorkers() {
    Registry().JoinAll();
}

}  // namespace zavrik
