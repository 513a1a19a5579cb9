/*
 * Converts six-byte FLAP and ten-byte SNAC headers to and from big-endian bytes, and derives a
 * starting FLAP sequence number. Callers must supply buffers of at least those sizes. Decode
 * copies the marker without judging it.
 */
#include "icq/FlapHeader.h"

#include <cstdlib>

#include "icq/ByteOrder.h"

namespace zavrik {

FlapHeader FlapHeader::Decode(const uint8_t* bytes) {
    FlapHeader header;
    header.marker = bytes[0];
    header.channel = bytes[1];
    header.sequence = LoadU16Be(bytes + 2);
    header.length = LoadU16Be(bytes + 4);
    return header;
}

void FlapHeader::Encode(uint8_t* out) const {
    out[0] = marker;
    out[1] = channel;
    StoreU16Be(out + 2, sequence);
    StoreU16Be(out + 4, length);
}

SnacHeader SnacHeader::Decode(const uint8_t* bytes) {
    SnacHeader header;
    header.family = LoadU16Be(bytes);
    header.subtype = LoadU16Be(bytes + 2);
    header.flags = LoadU16Be(bytes + 4);
    header.requestId = LoadU32Be(bytes + 6);
    return header;
}

void SnacHeader::Encode(uint8_t* out) const {
    StoreU16Be(out, family);
    StoreU16Be(out + 2, subtype);
    StoreU16Be(out + 4, flags);
    StoreU32Be(out + 6, requestId);
}

// Replaces the low three bits of n with those of -s, then adds 2. For n = 100, s is 12 + 1 = 13,
// the new bits are 3, and the result is 96 + 3 + 2 = 101.
uint16_t SeedFlapSequence(uint32_t n) {
    uint32_t s = 0;
    for (uint32_t shifted = n >> 3; shifted != 0; shifted >>= 3) {
        s += shifted;
    }
    return static_cast<uint16_t>(((((0u - s) ^ n) & 7u) ^ n) + 2u);
}

uint16_t SeedFlapSequence() {
    return SeedFlapSequence(static_cast<uint32_t>(std::rand()));
}

}  // namespace zavrik
