#pragma once
// Routes details and directory replies to the window that asked for them. Process-wide:
// requests are entered on the user-interface thread, replies delivered on connection
// threads. mutex_ guards the entry list; receivers are called under it, so a receiver
// must not call back into the registry and must Forget itself before it is destroyed.

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "core/Text.h"

namespace zavrik {

using DetailsPairs = std::vector<std::pair<WString, WString>>;

class DetailsReceiver {
public:
    virtual ~DetailsReceiver() = default;
    // One record's pairs; `last` ends the request (the pairs may then be empty).
    virtual void OnDetails(uint32_t key, const DetailsPairs& pairs, bool last) = 0;
};

class PendingRequests {
public:
    // The receiver a window sets around its call into the engine (null: nobody waits).
    void SetCurrentReceiver(DetailsReceiver* receiver);
    DetailsReceiver* CurrentReceiver() const;

    // Enters the key for the current receiver; false when none is set.
    bool RegisterCurrent(uint32_t key);
    bool IsRegistered(uint32_t key) const;
    // Hands the pairs to the key's receiver; the last delivery removes the entry. False
    // when nobody is registered under the key.
    bool Deliver(uint32_t key, const DetailsPairs& pairs, bool last);
    // Every waiting request gets its empty last delivery (a new connection attempt).
    void CancelAll();
    // Drops the receiver's entries without delivering anything.
    void Forget(const DetailsReceiver* receiver);

private:
    struct Entry {
        uint32_t key = 0;
        DetailsReceiver* receiver = nullptr;
    };
    mutable std::mutex mutex_;
    DetailsReceiver* current_ = nullptr;
    std::vector<Entry> entries_;
};

PendingRequests& GetPendingRequests();

// Sets the current receiver for one scope.
class ScopedDetailsReceiver {
public:
    explicit ScopedDetailsReceiver(DetailsReceiver* receiver) {
        GetPendingRequests().SetCurrentReceiver(receiver);
    }
    ~ScopedDetailsReceiver() { GetPendingRequests().SetCurrentReceiver(nullptr); }
    ScopedDetailsReceiver(const ScopedDetailsReceiver&) = delete;
    ScopedDetailsReceiver& operator=(const ScopedDetailsReceiver&) = delete;
};

}  // namespace zavrik
