#pragma once
// A bounded cursor over one received payload. It never reads past the payload: a read
// that does not fit fails and leaves the cursor where it was. The payload belongs to the
// caller and must outlive the reader; one thread uses a reader.

#include <cstddef>
#include <cstdint>

#include "core/Text.h"
#include "icq/Tlv.h"

namespace zavrik {

class PacketReader {
public:
    PacketReader(const uint8_t* data, size_t size);

    [[nodiscard]] bool Read(void* dest, size_t n);
    [[nodiscard]] bool ReadU8(uint8_t& value);
    [[nodiscard]] bool ReadU16(uint16_t& value);  // big-endian
    [[nodiscard]] bool ReadU32(uint32_t& value);  // big-endian
    [[nodiscard]] bool ReadU16Le(uint16_t& value);
    [[nodiscard]] bool ReadU32Le(uint32_t& value);
    // Advances when n bytes remain, else stays; the result says which.
    bool Skip(size_t n);

    // Length-prefixed strings, cut at their first NUL. On failure the string is empty
    // and the cursor has not moved.
    [[nodiscard]] bool ReadString8(AString& out);
    [[nodiscard]] bool ReadString16(AString& out, bool littleEndian = false);
    [[nodiscard]] bool ReadString32(AString& out, bool littleEndian = false);

    // The next n bytes as a reader of their own; the cursor moves past them.
    [[nodiscard]] bool ReadBlock(size_t n, PacketReader& block);

    [[nodiscard]] bool ReadTlvHeader(TlvHeader& header);
    // The TLV's value (its header already read), NULs kept.
    [[nodiscard]] bool ReadTlvValue(const TlvHeader& header, AString& out);
    // A whole TLV: its header, and its value as a reader of its own. False when the value
    // does not fit (the header has then been read).
    [[nodiscard]] bool ReadTlv(TlvHeader& header, PacketReader& value);

    size_t Cursor() const { return cursor_; }
    size_t Size() const { return size_; }
    size_t Remaining() const { return size_ - cursor_; }
    bool AtEnd() const { return cursor_ >= size_; }
    const uint8_t* Data() const { return data_; }
    const uint8_t* Current() const { return data_ + cursor_; }

private:
    bool ReadCounted(AString& out, size_t length);

    const uint8_t* data_;
    size_t cursor_ = 0;
    size_t size_;
};

}  // namespace zavrik
