#pragma once
// A TLV header as read from a payload: u16 type and u16 length, big-endian on the wire.

#include <cstdint>

namespace zavrik {

struct TlvHeader {
    static constexpr uint32_t kSize = 4;
    uint16_t type = 0;
    uint16_t length = 0;
};

}  // namespace zavrik
