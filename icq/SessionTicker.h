#pragma once
// A small timer thread for one session: while the session has something timed going on
// (a step waiting for its answer, requests to pace or to give up on), it calls the tick
// function a few times a second; while it has nothing, it sleeps until woken.
// Threads: the session's thread calls Begin and End, any thread may Wake; the tick
// function runs on the ticker's own thread and reads time from the installed Clock (its
// monotonic milliseconds), so tests drive it with a FakeClock.

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/WaitEvent.h"
#include "core/WorkerThread.h"

namespace zavrik {

class SessionTicker final : public WorkerThread {
public:
    // How often a busy session is looked at.
    static constexpr uint32_t kTickMs = 250;

    // `tick` gets the clock's monotonic milliseconds and answers whether there is still
    // something timed going on (false: sleep until Wake).
    using TickFunction = std::function<bool(uint64_t nowMs)>;

    explicit SessionTicker(TickFunction tick);
    ~SessionTicker() override;

    // Starts the thread; again while it runs does nothing.
    void Begin();
    // Stops and joins the thread. Idempotent.
    void End();
    // Something timed was armed: look at it soon.
    void Wake();

private:
    void Body() override;

    TickFunction tick_;
    WaitEvent wake_;
    std::atomic<bool> stopping_{false};
};

}  // namespace zavrik
