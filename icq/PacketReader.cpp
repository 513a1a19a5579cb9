/*
 * Walks through a received payload with one cursor that stays between 0 and the size; each read
 * checks what remains before it touches memory or moves. Fixed-size numbers go through Read, and
 * the string forms share ReadCounted. TLVs are read in two steps, header and then value, so a
 * caller can look at the type before deciding how to take the value.
 */
#include "icq/PacketReader.h"

#include <cstring>

#include "icq/ByteOrder.h"

namespace zavrik {

// A null pointer is given size 0, so any read of one byte or more fails before the pointer is
// used.
PacketReader::PacketReader(const uint8_t* data, size_t size)
    : data_(data), size_(data ? size : 0) {}

bool PacketReader::Read(void* dest, size_t n) {
    // Comparing with the remainder avoids computing cursor_ + n, which could wrap for a huge n.
    if (n > Remaining()) {
        return false;
    }
    // memcpy must not be given null pointers even for zero bytes, and the data of an empty payload
    // may be null.
    if (n != 0) {
        std::memcpy(dest, data_ + cursor_, n);
        cursor_ += n;
    }
    return true;
}

bool PacketReader::ReadU8(uint8_t& value) {
    return Read(&value, 1);
}

// The bytes go through a local buffer, so the caller's value stays untouched when the read fails.
bool PacketReader::ReadU16(uint16_t& value) {
    uint8_t b[2];
    if (!Read(b, 2)) {
        return false;
    }
    value = LoadU16Be(b);
    return true;
}

bool PacketReader::ReadU32(uint32_t& value) {
    uint8_t b[4];
    if (!Read(b, 4)) {
        return false;
    }
    value = LoadU32Be(b);
    return true;
}

bool PacketReader::ReadU16Le(uint16_t& value) {
    uint8_t b[2];
    if (!Read(b, 2)) {
        return false;
    }
    value = LoadU16Le(b);
    return true;
}

bool PacketReader::ReadU32Le(uint32_t& value) {
    uint8_t b[4];
    if (!Read(b, 4)) {
        return false;
    }
    value = LoadU32Le(b);
    return true;
}

bool PacketReader::Skip(size_t n) {
    if (n > Remaining()) {
        return false;
    }
    cursor_ += n;
    return true;
}

// The block points into the same payload and copies nothing, so it too depends on that memory
// staying alive. Its own limit keeps later reads inside these n bytes.
bool PacketReader::ReadBlock(size_t n, PacketReader& block) {
    if (n > Remaining()) {
        return false;
    }
    block = PacketReader(data_ + cursor_, n);
    cursor_ += n;
    return true;
}

bool PacketReader::ReadCounted(AString& out, size_t length) {
    out.clear();
    // The length is checked before anything is allocated, so a hostile length costs
    // nothing.
    if (length > Remaining()) {
        return false;
    }
    const char* begin = reinterpret_cast<const char*>(data_ + cursor_);
    out.assign(begin, length);
    // Moves by the full stated length, not by the length after the cut: for length 5 and "ab\0cd"
    // the result is "ab", and the next read starts after the 'd'.
    cursor_ += length;
    const size_t nul = out.find('\0');
    if (nul != AString::npos) {
        out.resize(nul);
    }
    return true;
}

bool PacketReader::ReadString8(AString& out) {
    const size_t start = cursor_;
    uint8_t length = 0;
    if (!ReadU8(length) || !ReadCounted(out, length)) {
        out.clear();
        // The length byte may already have been read when the text turns out not to fit, so the
        // cursor is put back by hand.
        cursor_ = start;
        return false;
    }
    return true;
}

bool PacketReader::ReadString16(AString& out, bool littleEndian) {
    const size_t start = cursor_;
    uint16_t length = 0;
    const bool ok = littleEndian ? ReadU16Le(length) : ReadU16(length);
    if (!ok || !ReadCounted(out, length)) {
        out.clear();
        cursor_ = start;
        return false;
    }
    return true;
}

bool PacketReader::ReadString32(AString& out, bool littleEndian) {
    const size_t start = cursor_;
    uint32_t length = 0;
    const bool ok = littleEndian ? ReadU32Le(length) : ReadU32(length);
    // The whole 32-bit length is compared with what remains, so 0xFFFFFFFF fails on a shorter
    // payload and the cursor goes back to the prefix.
    if (!ok || !ReadCounted(out, length)) {
        out.clear();
        cursor_ = start;
        return false;
    }
    return true;
}

// Takes all four bytes or none. The length is only what the sender stated; it is compared with the
// remaining bytes when the value is read or by the caller.
bool PacketReader::ReadTlvHeader(TlvHeader& header) {
    uint8_t b[4];
    if (!Read(b, 4)) {
        return false;
    }
    header.type = LoadU16Be(b);
    header.length = LoadU16Be(b + 2);
    return true;
}

bool PacketReader::ReadTlv(TlvHeader& header, PacketReader& value) {
    // The && keeps ReadBlock from using a length that was never read.
    return ReadTlvHeader(header) && ReadBlock(header.length, value);
}

// Does not go through ReadCounted, since binary values such as the login cookie may contain zero
// bytes and would be cut short. The cursor must still stand right after this header.
bool PacketReader::ReadTlvValue(const TlvHeader& header, AString& out) {
    out.clear();
    if (header.length > Remaining()) {
        return false;
    }
    out.assign(reinterpret_cast<const char*>(data_ + cursor_), header.length);
    cursor_ += header.length;
    return true;
}

}  // namespace zavrik
