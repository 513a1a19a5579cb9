#pragma once
// A process-wide broadcast point. Subscribers are (callback, context) pairs called
// synchronously on the posting thread, in subscription order, under the channel's
// re-entrant lock: a callback may post again on the same thread, but must not block on
// another thread that posts on the same channel. The first Inline entries live inside the
// object; more move to a heap array of exactly the needed size, and back when the count
// falls to Inline again.

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <mutex>

namespace zavrik {

template <size_t Inline, typename... Args>
class EventChannel {
public:
    using Callback = void (*)(Args..., void* context);

    struct Entry {
        Callback callback = nullptr;
        void* context = nullptr;
        bool operator==(const Entry&) const = default;
    };

    // Refuses (false) a pair already present.
    bool Subscribe(Callback callback, void* context) {
        std::lock_guard lock(mutex_);
        const Entry entry{callback, context};
        if (std::find(entries_, entries_ + count_, entry) != entries_ + count_) {
            return false;
        }
        if (count_ >= Inline) {
            auto grown = std::make_unique<Entry[]>(count_ + 1);
            std::copy(entries_, entries_ + count_, grown.get());
            heap_ = std::move(grown);
            entries_ = heap_.get();
        }
        entries_[count_++] = entry;
        return true;
    }

    // Removes the first equal pair; false when it was not there.
    bool Unsubscribe(Callback callback, void* context) {
        std::lock_guard lock(mutex_);
        const Entry entry{callback, context};
        Entry* found = std::find(entries_, entries_ + count_, entry);
        if (found == entries_ + count_) {
            return false;
        }
        const size_t removed = static_cast<size_t>(found - entries_);
        std::copy(found + 1, entries_ + count_, found);
        --count_;
        for (PostCursor* cursor = posts_; cursor != nullptr; cursor = cursor->outer) {
            if (removed < cursor->next) {
                --cursor->next;  // everything behind the removed entry slid down by one
            }
        }
        if (heap_ && count_ <= Inline) {
            std::copy(entries_, entries_ + count_, inline_.begin());
            entries_ = inline_.data();
            heap_.reset();
        }
        return true;
    }

    // A callback may unsubscribe any entries (itself included) during the post. Every
    // running post keeps a cursor that Unsubscribe moves back when an entry before it goes
    // away, so each remaining subscriber is called exactly once and a removed one never
    // again. Entries subscribed during the post are called by it too.
    void Post(Args... args) {
        std::lock_guard lock(mutex_);
        PostCursor cursor{0, posts_};
        posts_ = &cursor;
        while (cursor.next < count_) {
            const Entry entry = entries_[cursor.next++];
            entry.callback(args..., entry.context);
        }
        posts_ = cursor.outer;
    }

    size_t Count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

    bool OnHeap() {
        std::lock_guard lock(mutex_);
        return heap_ != nullptr;
    }

private:
    // One per post in progress on the lock-holding thread (re-entrant posts nest).
    struct PostCursor {
        size_t next;
        PostCursor* outer;
    };

    std::recursive_mutex mutex_;
    size_t count_ = 0;
    std::array<Entry, Inline> inline_{};
    std::unique_ptr<Entry[]> heap_;
    Entry* entries_ = inline_.data();
    PostCursor* posts_ = nullptr;
};

}  // namespace zavrik
