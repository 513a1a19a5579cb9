/*
 * Brings up a network link through the platform's connection manager and reports whether it can be
 * used. A check without probe drops the held link, requests a new one and polls until it settles;
 * a probe judges the link already held, requesting one only if there is none. The handle, the time
 * of the last change and the wanted and busy counters are atomics shared between calls.
 */
#include "net/NetworkLink.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/QuitSignal.h"
#include "platform/NetworkLinkManager.h"

namespace zavrik {
namespace {

// Only picks the route; nothing is ever fetched from it.
constexpr char kRouteAddress[] = "http://www.example.com/";

enum class Group { Usable, Lost, Failed, Waiting, PhoneBusy, Other };

Group GroupOf(uint32_t state) {
    using namespace platform;
    switch (state) {
        case kLinkConnected:
        case kLinkNoPath:  // the sockets are tried anyway
            return Group::Usable;
        case kLinkDisconnected:
            return Group::Lost;
        case kLinkFailed:
        case kLinkCancelled:
        case kLinkDisabled:
            return Group::Failed;
        case kLinkWaitingForPath:
        case kLinkWaitingForConnection:
        case kLinkWaitingForResource:
        case kLinkWaitingForNetwork:
            return Group::Waiting;
        case kLinkWaitingForPhone:
            return Group::PhoneBusy;
        default:
            return Group::Other;
    }
}

// The program is still running (it has a main window to serve).
bool Running() {
    return !GetQuitSignal().IsQuitting();
}

}  // namespace

uint32_t NetworkLink::Establish() {
    WriteLog("Open network connection");
    return platform::GetConnectionManager().RequestLink(kRouteAddress);
}

// The exchange hands the old value to one caller only, so concurrent calls cannot release the same
// link twice.
void NetworkLink::Release() {
    const uint32_t old = handle.exchange(0);
    if (old != 0) {
        platform::GetConnectionManager().ReleaseLink(old);
    }
}

// A probe that meets a running check answers usable at once instead of judging a link still being
// set up.
int NetworkLink::Check(bool probe) {
    if (!platform::GetConnectionManager().Present()) {
        return kUsable;  // nothing to bring up on this system
    }
    if (!probe) {
        Release();
    } else if (busy.load() != 0) {
        return kUsable;
    }
    ++busy;
    const int result = CheckLocked(probe);
    --busy;
    return result;
}

int NetworkLink::CheckLocked(bool probe) {
    platform::ConnectionManager& manager = platform::GetConnectionManager();
    QuitSignal& quit = GetQuitSignal();
    if (handle.load() == 0) {
        lastChange.store(NowOle());
        const uint32_t fresh = Establish();
        // The handle stays 0 here, so the next check makes a new request.
        if (fresh == 0) {
            return kNotUsable;
        }
        handle.store(fresh);
        if (!quit.Wait(kWaitMs)) {
            return kNotUsable;
        }
    }
    // Each round ends in a return or one wait, so polling lasts at most kMaxRounds waits. Clearing
    // wanted ends it at the next round.
    for (int round = 0; round < kMaxRounds; ++round) {
        if (!Running() || wanted.load() == 0) {
            return kNotUsable;
        }
        const uint32_t state = manager.LinkState(handle.load());
        switch (GroupOf(state)) {
            case Group::Usable:
                lastChange.store(NowOle());
                return kUsable;
            case Group::Lost:
                if (!probe) {
                    return kNotUsable;
                }
                // Lost does not refresh lastChange, so this measures the time since the link was
                // last requested, usable or waiting. Within the grace time the loss counts as
                // temporary.
                if (ElapsedSeconds(lastChange.load(), NowOle()) < kLostGraceSeconds) {
                    return kTemporarilyUnavailable;
                }
                return ProbeFreshLink();
            case Group::Failed:
                return kNotUsable;
            case Group::Waiting:
                lastChange.store(NowOle());
                // A probe does not wait for a pending link to finish; a full check keeps polling.
                if (probe && state != 0) {
                    return kUsable;
                }
                break;
            case Group::PhoneBusy:
                lastChange.store(NowOle());
                if (probe) {
                    return kTemporarilyUnavailable;
                }
                break;
            case Group::Other:
                if (probe && state != 0) {
                    return kUsable;
                }
                break;
        }
        if (!quit.Wait(kWaitMs)) {
            return kNotUsable;
        }
    }
    return kNotUsable;
}

// The Account's link was lost a while ago: a temporary link shows whether a voice call
// holds the radio. Its wait is bounded like the main one so a probe can never hang.
int NetworkLink::ProbeFreshLink() {
    platform::ConnectionManager& manager = platform::GetConnectionManager();
    const uint32_t fresh = Establish();
    if (fresh == 0) {
        return kNotUsable;
    }
    uint32_t state = 0;
    // Polls only until the first nonzero state, which is all the answer below needs.
    for (int round = 0; round < kMaxRounds; ++round) {
        state = manager.LinkState(fresh);
        if (state != 0 || wanted.load() == 0 || !GetQuitSignal().Wait(kWaitMs)) {
            break;
        }
    }
    // Every way out of the loop comes through here, so the temporary link is given back and never
    // stored in handle.
    manager.ReleaseLink(fresh);
    return state == platform::kLinkWaitingForPhone ? kTemporarilyUnavailable : kNotUsable;
}

}  // namespace zavrik
