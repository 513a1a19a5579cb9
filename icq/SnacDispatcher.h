#pragma once
// The table that routes each SNAC of the BOS connection to its handler, keyed by family
// and subtype. Filled once before first use and read-only afterwards; any thread may
// look up.

#include <cstdint>
#include <unordered_map>

#include "icq/FlapHeader.h"
#include "icq/PacketReader.h"

namespace zavrik {

class IcqAccount;

using SnacHandler = void (IcqAccount::*)(PacketReader& reader, const SnacHeader& snac);

class SnacDispatcher {
public:
    // False when the pair already has a handler (the first one stays).
    bool Register(uint16_t family, uint16_t subtype, SnacHandler handler);
    SnacHandler Find(uint16_t family, uint16_t subtype) const;

private:
    static uint32_t Key(uint16_t family, uint16_t subtype) {
        return (uint32_t{family} << 16) | subtype;
    }
    std::unordered_map<uint32_t, SnacHandler> handlers_;
};

}  // namespace zavrik
