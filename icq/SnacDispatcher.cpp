/*
 * Packs family and subtype into one 32-bit map key: family 0x0004 with subtype 0x0007 becomes
 * 0x00040007.
 */
#include "icq/SnacDispatcher.h"

namespace zavrik {

bool SnacDispatcher::Register(uint16_t family, uint16_t subtype, SnacHandler handler) {
    return handlers_.emplace(Key(family, subtype), handler).second;
}

SnacHandler SnacDispatcher::Find(uint16_t family, uint16_t subtype) const {
    const auto found = handlers_.find(Key(family, subtype));
    // Null for an unknown pair, so test before calling.
    return found == handlers_.end() ? nullptr : found->second;
}

}  // namespace zavrik
