#include "icq/SessionTicker.h"

#include <utility>

#include "core/Clock.h"
#include "core/QuitSignal.h"

namespace zavrik {
namespace {

// An idle ticker looks again now and then anyway, so that a missed wake-up costs a
// little delay at worst, never a stall.
constexpr uint32_t kIdleMs = 60 * 1000;

}  // namespace

SessionTicker::SessionTicker(TickFunction tick) : tick_(std::move(tick)) {}

SessionTicker::~SessionTicker() {
    End();
}

void SessionTicker::Begin() {
    if (IsRunning()) {
        return;
    }
    Join();  // a body that ended on its own (quitting)
    stopping_.store(false);
    Start(false);
}

void SessionTicker::End() {
    stopping_.store(true);
    wake_.Poke();
    Join();
}

void SessionTicker::Wake() {
    wake_.Set();
}

void SessionTicker::Body() {
    bool busy = true;
    while (!stopping_.load() && !GetQuitSignal().IsQuitting()) {
        if (wake_.WaitOr(stopping_, busy ? kTickMs : kIdleMs) == WakeReason::Stop) {
            return;
        }
        busy = tick_(GetClock().TickMs());
    }
}

}  // namespace zavrik
