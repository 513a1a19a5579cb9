#pragma once
// The two fixed headers of the OSCAR byte layer: the 6-byte FLAP frame header and the
// 10-byte SNAC header at the start of every channel-2 payload, both big-endian on the
// wire, and the seeding of a connection's FLAP sequence. Plain values; any thread.

#include <cstddef>
#include <cstdint>

namespace zavrik {

inline constexpr uint8_t kFlapMarker = 0x2A;
inline constexpr uint8_t kFlapSignOn = 1;
inline constexpr uint8_t kFlapSnac = 2;
inline constexpr uint8_t kFlapSignOff = 4;
inline constexpr uint8_t kFlapKeepAlive = 5;

struct FlapHeader {
    static constexpr size_t kSize = 6;

    uint8_t marker = kFlapMarker;
    uint8_t channel = 0;
    uint16_t sequence = 0;
    uint16_t length = 0;

    static FlapHeader Decode(const uint8_t* bytes);
    void Encode(uint8_t* out) const;
};

struct SnacHeader {
    static constexpr size_t kSize = 10;
    // An extra block (u16 length, then that many bytes) follows the header.
    static constexpr uint16_t kExtraBlock = 0x8000;
    // More replies to the same request follow.
    static constexpr uint16_t kMoreReplies = 0x0001;

    uint16_t family = 0;
    uint16_t subtype = 0;
    uint16_t flags = 0;
    uint32_t requestId = 0;

    static SnacHeader Decode(const uint8_t* bytes);
    void Encode(uint8_t* out) const;
};

// The first sequence number of a connection from a rand() value: only its low three bits
// are replaced (by a checksum of the higher bits) before adding 2.
uint16_t SeedFlapSequence(uint32_t randomValue);
// The same from the C runtime's rand().
uint16_t SeedFlapSequence();

}  // namespace zavrik
