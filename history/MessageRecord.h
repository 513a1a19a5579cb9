#pragma once
// One chat message, shared (reference-counted) between a Contact's HistoryStore and the
// views that show it. Type, time and text are fixed at creation; the delivered flag and
// the file offset are atomics, so any thread may read them. The link to the store that
// holds the record is guarded by the history layer's owner mutex (HistoryStore.cpp).

#include <atomic>
#include <cstdint>
#include <string_view>

#include "core/RefCounted.h"
#include "core/Text.h"

namespace zavrik {

class HistoryStore;

// The bytes of a history file that loaded records point into, so that a load does not copy
// every text; it lives as long as one of those records.
class TextBlock final : public RefCounted {
public:
    AString bytes;
};

inline constexpr uint32_t kMessageIncoming = 0;
inline constexpr uint32_t kMessageOutgoing = 1;
inline constexpr uint32_t kMessageService = 2;
inline constexpr uint32_t kMessageLink = 3;
inline constexpr uint32_t kMessageAuthRequest = 4;

// The history file's letter of a type (I, O, S, U, R); types without a letter are written
// as service notices, which is also how they read back.
char TypeLetter(uint32_t type);
uint32_t TypeOfLetter(char letter);

class MessageRecord final : public RefCounted {
public:
    MessageRecord(uint32_t type, double time, AString text, bool delivered = false)
        : type_(type),
          time_(time),
          own_(std::move(text)),
          text_(own_),
          delivered_(delivered ? 1 : 0) {}
    // A text that lies in a loaded file's bytes.
    MessageRecord(uint32_t type, double time, Ref<TextBlock> block, std::string_view text,
                  bool delivered)
        : type_(type),
          time_(time),
          block_(std::move(block)),
          text_(text),
          delivered_(delivered ? 1 : 0) {}

    uint32_t Type() const { return type_; }
    double Time() const { return time_; }
    // UTF-8.
    std::string_view Text() const { return text_; }
    bool Delivered() const { return delivered_.load(std::memory_order_acquire) != 0; }
    void SetDelivered() { delivered_.store(1, std::memory_order_release); }
    // The server bounced it after all.
    void SetUndelivered() { delivered_.store(0, std::memory_order_release); }
    // Where the record's header starts in the history file.
    uint64_t FileOffset() const { return fileOffset_.load(std::memory_order_relaxed); }
    void SetFileOffset(uint64_t offset) { fileOffset_.store(offset, std::memory_order_relaxed); }

private:
    friend class HistoryStore;

    const uint32_t type_;
    const double time_;
    const Ref<TextBlock> block_;
    const AString own_;
    const std::string_view text_;  // into own_ or block_
    std::atomic<uint32_t> delivered_;
    std::atomic<uint64_t> fileOffset_{0};
    HistoryStore* store_ = nullptr;  // guarded by the owner mutex
};

}  // namespace zavrik
