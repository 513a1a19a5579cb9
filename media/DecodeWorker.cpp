#include "media/DecodeWorker.h"

#include <mutex>
#include <utility>
#include <vector>

#include "core/WorkerThread.h"
#include "media/BitmapImage.h"

namespace zavrik {
namespace {

struct Job {
    Ref<ImageStream> stream;
    ImageRef picture;
    DecodeFunction decode = nullptr;
    uint32_t generation = 0;
};

// The observer is called with its mutex held, so that replacing it waits for a call in
// progress.
struct FrameReadyHub {
    std::mutex mutex;
    std::function<void(Image&)> observer;
};

FrameReadyHub& Hub() {
    static FrameReadyHub hub;
    return hub;
}

// Pictures a stop took away from decoding give up their partial frames, so that the next
// drawing's Reload queues them again.
void ReleaseUnfinished(std::vector<Job>& jobs) {
    for (Job& job : jobs) {
        if (!job.picture->IsComplete()) {
            job.picture->ReleaseBitmaps();
        }
    }
    jobs.clear();
}

class Worker {
public:
    Worker() {
        // Built before the worker, so that they are destroyed after its thread has ended.
        Hub();
        PictureLock();
    }
    ~Worker() { Stop(true); }

    void Queue(Job job) {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return;
        }
        first_.push_back(std::move(job));
        StartLocked();
    }

    void Stop(bool forever) {
        std::vector<Job> dropped;
        {
            std::lock_guard lock(mutex_);
            closed_ = closed_ || forever;
            stop_.store(true);
            dropped = std::move(first_);
            first_.clear();
            for (Job& job : continuation_) {
                dropped.push_back(std::move(job));
            }
            continuation_.clear();
        }
        thread_.Join();
        {
            std::lock_guard lock(mutex_);
            stop_.store(false);
            // Jobs queued while it was stopping.
            if (!closed_ && !(first_.empty() && continuation_.empty())) {
                StartLocked();
            }
        }
        ReleaseUnfinished(dropped);
    }

    bool Running() {
        std::lock_guard lock(mutex_);
        return active_;
    }

    size_t Queued() {
        std::lock_guard lock(mutex_);
        return first_.size() + continuation_.size();
    }

private:
    void StartLocked() {
        if (active_) {
            return;
        }
        active_ = true;
        // The previous body has said it is done and only has to return: collect it.
        thread_.Join();
        if (!thread_.Start([this] { Body(); })) {
            active_ = false;  // the jobs wait for the next attempt
        }
    }

    void Body() {
        for (;;) {
            Job job;
            bool continuation = false;
            {
                std::lock_guard lock(mutex_);
                if (stop_.load() || (first_.empty() && continuation_.empty())) {
                    active_ = false;
                    return;
                }
                std::vector<Job>& list = first_.empty() ? continuation_ : first_;
                continuation = first_.empty();
                job = std::move(list.back());
                list.pop_back();
            }
            // Nobody but this job wants the picture any more.
            if (job.picture->RefCount() == 1) {
                continue;
            }
            DecodePass pass;
            pass.continuation = continuation;
            pass.generation = job.generation;
            pass.stop = &stop_;
            job.stream->Seek(0);
            const DecodeResult result = job.decode(*job.stream, *job.picture, pass);
            if (stop_.load()) {
                std::vector<Job> interrupted;
                interrupted.push_back(std::move(job));
                ReleaseUnfinished(interrupted);
                continue;
            }
            if (result == DecodeResult::Continue) {
                std::lock_guard lock(mutex_);
                continuation_.push_back(std::move(job));
            }
        }
    }

    std::mutex mutex_;
    // Guarded by mutex_.
    std::vector<Job> first_;
    std::vector<Job> continuation_;
    bool active_ = false;  // a body runs or is about to
    bool closed_ = false;  // the process is ending: no more jobs
    std::atomic<bool> stop_{false};
    FunctionWorker thread_;
};

Worker& TheWorker() {
    static Worker worker;
    return worker;
}

}  // namespace

void QueueDecode(Ref<ImageStream> stream, ImageRef picture, DecodeFunction decode,
                 uint32_t generation) {
    if (!stream || !picture || !decode) {
        return;
    }
    TheWorker().Queue({std::move(stream), std::move(picture), decode, generation});
}

void StopDecodeWorker() {
    TheWorker().Stop(false);
}

bool DecodeWorkerRunning() {
    return TheWorker().Running();
}

size_t QueuedDecodeJobs() {
    return TheWorker().Queued();
}

void SetFrameReadyObserver(std::function<void(Image&)> observer) {
    FrameReadyHub& hub = Hub();
    std::function<void(Image&)> old;
    std::lock_guard lock(hub.mutex);
    old.swap(hub.observer);
    hub.observer = std::move(observer);
}

void NotifyFrameReady(Image& picture) {
    FrameReadyHub& hub = Hub();
    std::lock_guard lock(hub.mutex);
    if (hub.observer) {
        hub.observer(picture);
    }
}

}  // namespace zavrik
