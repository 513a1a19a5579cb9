/*
 * Remembers one receiver at a time as the current one, copies that pointer into an entry when a
 * request key is registered, and later finds the entry by key to hand the replies over. The order
 * is therefore: set the receiver, register the key, deliver until the last part. Each method takes
 * the same non-recursive mutex, so none of them may call another.
 */
#include "icq/PendingRequests.h"

#include <algorithm>

namespace zavrik {

void PendingRequests::SetCurrentReceiver(DetailsReceiver* receiver) {
    std::lock_guard lock(mutex_);
    current_ = receiver;
}

DetailsReceiver* PendingRequests::CurrentReceiver() const {
    std::lock_guard lock(mutex_);
    return current_;
}

bool PendingRequests::RegisterCurrent(uint32_t key) {
    std::lock_guard lock(mutex_);
    if (current_ == nullptr) {
        return false;
    }
    // A key reused after the counter wrapped replaces the stale entry.
    std::erase_if(entries_, [key](const Entry& entry) { return entry.key == key; });
    entries_.push_back({key, current_});
    return true;
}

bool PendingRequests::IsRegistered(uint32_t key) const {
    std::lock_guard lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(),
                       [key](const Entry& entry) { return entry.key == key; });
}

bool PendingRequests::Deliver(uint32_t key, const DetailsPairs& pairs, bool last) {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [key](const Entry& entry) { return entry.key == key; });
    if (found == entries_.end()) {
        return false;
    }
    // Copied out first, because the erase below invalidates `found`. The entry is already gone
    // when the receiver hears of its last part.
    DetailsReceiver* receiver = found->receiver;
    if (last) {
        entries_.erase(found);
    }
    receiver->OnDetails(key, pairs, last);
    return true;
}

void PendingRequests::CancelAll() {
    std::lock_guard lock(mutex_);
    std::vector<Entry> waiting;
    // Empties the registry before the first callback runs.
    waiting.swap(entries_);
    for (const Entry& entry : waiting) {
        entry.receiver->OnDetails(entry.key, {}, true);
    }
}

void PendingRequests::Forget(const DetailsReceiver* receiver) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [receiver](const Entry& entry) { return entry.receiver == receiver; });
    // Cleared as well, or a later RegisterCurrent would enter a receiver that is gone.
    if (current_ == receiver) {
        current_ = nullptr;
    }
}

PendingRequests& GetPendingRequests() {
    static PendingRequests registry;
    return registry;
}

}  // namespace zavrik
