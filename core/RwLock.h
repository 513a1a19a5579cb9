#pragma once
// A readers-writer lock: readers share the lock as a group, a writer holds it alone.
// Waits are bounded (5000 ms unless told otherwise); a wait that reaches its bound returns
// false and the caller must give up its operation, never go on without the lock. Worker
// threads that may wait as long as it takes pass kNoBound. Bounds are real time, not the
// installed Clock: they guard against a stuck holder, they do not time program logic.
// Thread-safe; its own mutex guards the reader count and the writer flag.
//
// Rules for users: a thread holding the write lock must not ask for it again, nor for the
// read lock (the wait would only run into its bound); and no lock may be held while waiting
// for another RwLock that some other thread takes in the reverse order.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zavrik {

class RwLock {
public:
    static constexpr uint32_t kDefaultBoundMs = 5000;
    static constexpr uint32_t kNoBound = UINT32_MAX;

    RwLock() = default;
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;

    // True when the lock was taken within the bound.
    [[nodiscard]] bool ReadLock(uint32_t boundMs = kDefaultBoundMs);
    void ReadUnlock();
    [[nodiscard]] bool WriteLock(uint32_t boundMs = kDefaultBoundMs);
    void WriteUnlock();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint32_t readers_ = 0;  // guarded by mutex_
    bool writer_ = false;   // guarded by mutex_
};

// Holds the read lock for its lifetime when it could be taken; test it before use.
class ReadGuard {
public:
    explicit ReadGuard(RwLock& lock, uint32_t boundMs = RwLock::kDefaultBoundMs)
        : lock_(lock), locked_(lock.ReadLock(boundMs)) {}
    ~ReadGuard() {
        if (locked_) {
            lock_.ReadUnlock();
        }
    }
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;
    explicit operator bool() const { return locked_; }

private:
    RwLock& lock_;
    bool locked_;
};

// Holds the write lock for its lifetime when it could be taken; test it before use.
class WriteGuard {
public:
    explicit WriteGuard(RwLock& lock, uint32_t boundMs = RwLock::kDefaultBoundMs)
        : lock_(lock), locked_(lock.WriteLock(boundMs)) {}
    ~WriteGuard() {
        if (locked_) {
            lock_.WriteUnlock();
        }
    }
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;
    explicit operator bool() const { return locked_; }

private:
    RwLock& lock_;
    bool locked_;
};

}  // namespace zavrik
