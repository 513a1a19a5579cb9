#pragma once
// Takes a fuzz input apart from the front: control bytes first, the rest as text. Reading past
// the end yields zeros and empty views, so a short input is still a valid one. Owned by the
// one call that reads it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zavrik::fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size)
        : data_(reinterpret_cast<const char*>(data)), size_(data ? size : 0) {}

    uint8_t Byte() { return pos_ < size_ ? static_cast<uint8_t>(data_[pos_++]) : 0; }

    template <typename T>
    T Value() {
        T value{};
        const size_t n = std::min(sizeof value, size_ - pos_);
        if (n != 0) {
            std::memcpy(&value, data_ + pos_, n);
        }
        pos_ += n;
        return value;
    }

    std::string_view Bytes(size_t count) {
        const size_t n = std::min(count, size_ - pos_);
        const std::string_view bytes(data_ + pos_, n);
        pos_ += n;
        return bytes;
    }

    std::string_view Rest() { return Bytes(size_ - pos_); }

private:
    const char* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace zavrik::fuzz
