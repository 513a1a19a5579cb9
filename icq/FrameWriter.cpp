/*
 * Appends bytes and big-endian integers to a fixed buffer, every write passing through the bound
 * check in Write.
 */
#include "icq/FrameWriter.h"

#include <cstring>

#include "icq/ByteOrder.h"

namespace zavrik {

void FrameWriter::Write(const void* bytes, size_t n) {
    // position_ never exceeds the size, so the subtraction cannot wrap; with n at 0 a null source
    // is fine.
    if (n == 0 || n > bytes_.size() - position_) {
        return;
    }
    std::memcpy(bytes_.data() + position_, bytes, n);
    position_ += static_cast<uint32_t>(n);
}

void FrameWriter::WriteU8(uint8_t value) {
    Write(&value, 1);
}

void FrameWriter::WriteU16(uint16_t value) {
    uint8_t b[2];
    StoreU16Be(b, value);
    Write(b, 2);
}

void FrameWriter::WriteU32(uint32_t value) {
    uint8_t b[4];
    StoreU32Be(b, value);
    Write(b, 4);
}

}  // namespace zavrik
