#pragma once
// The account's request counter (0..0x7FFFFF): SNAC request ids, meta-request and
// type-2 message sequences. Lock-free; any thread.

#include <atomic>
#include <cstdint>

namespace zavrik {

class RequestCounter {
public:
    static constexpr uint32_t kMask = 0x7FFFFF;

    // Moves the counter on (wrapping within the mask) and returns the new value.
    uint32_t Next() {
        uint32_t old = value_.load();
        while (!value_.compare_exchange_weak(old, (old + 1) & kMask)) {
        }
        return (old + 1) & kMask;
    }
    uint32_t Value() const { return value_.load(); }
    void Set(uint32_t value) { value_.store(value & kMask); }

private:
    std::atomic<uint32_t> value_{0};
};

}  // namespace zavrik
