#pragma once
// Lays one whole frame out in a fixed-capacity buffer before a single send call. A write
// that would pass the capacity is dropped. One thread uses a writer.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zavrik {

class FrameWriter {
public:
    explicit FrameWriter(uint32_t capacity) : bytes_(capacity) {}

    void Write(const void* bytes, size_t n);
    void WriteU8(uint8_t value);
    void WriteU16(uint16_t value);  // big-endian
    void WriteU32(uint32_t value);  // big-endian

    const uint8_t* Data() const { return bytes_.data(); }
    uint32_t Position() const { return position_; }

private:
    std::vector<uint8_t> bytes_;
    uint32_t position_ = 0;
};

}  // namespace zavrik
