/*
 * Collects a packet's bytes in order, with every write ending in the raw Append or passing the TLV
 * size check first. An append that does not fit changes no bytes but sets a mark that is never
 * cleared. Smaller appends may still succeed afterwards, so the length alone does not show that
 * something is lacking; Overflowed() does.
 */
#include "icq/PacketBuilder.h"

#include "icq/ByteOrder.h"

namespace zavrik {

void PacketBuilder::Append(const void* bytes, size_t n) {
    // Returning before the pointer is used is what allows a null value for an empty TLV.
    if (n == 0) {
        return;
    }
    // Subtracting cannot wrap, as the stored size never passes the limit, whereas adding a huge n
    // could. With 65530 bytes held, 5 more fit and 6 are dropped.
    if (n > kMaxLength - bytes_.size()) {
        overflowed_ = true;
        return;
    }
    const auto* p = static_cast<const uint8_t*>(bytes);
    bytes_.insert(bytes_.end(), p, p + n);
}

void PacketBuilder::AppendU8(uint8_t value) {
    Append(&value, 1);
}

void PacketBuilder::AppendU16(uint16_t value) {
    uint8_t b[2];
    StoreU16Be(b, value);
    Append(b, 2);
}

void PacketBuilder::AppendU32(uint32_t value) {
    uint8_t b[4];
    StoreU32Be(b, value);
    Append(b, 4);
}

void PacketBuilder::AppendU16Le(uint16_t value) {
    uint8_t b[2];
    StoreU16Le(b, value);
    Append(b, 2);
}

void PacketBuilder::AppendU32Le(uint32_t value) {
    uint8_t b[4];
    StoreU32Le(b, value);
    Append(b, 4);
}

void PacketBuilder::AppendTlv(uint16_t type, uint16_t n, const void* value) {
    // Header and value go in together or not at all: half a TLV would shift every later
    // field for the reader.
    if (size_t{4} + n > kMaxLength - bytes_.size()) {
        overflowed_ = true;
        return;
    }
    AppendU16(type);
    AppendU16(n);
    Append(value, n);
}

void PacketBuilder::AppendTlv(uint16_t type, std::string_view value) {
    // Must come before the narrowing cast, which would turn a length of 65536 into 0.
    if (value.size() > 0xFFFF) {
        overflowed_ = true;
        return;
    }
    AppendTlv(type, static_cast<uint16_t>(value.size()), value.data());
}

void PacketBuilder::AppendTlv(uint16_t type, const PacketBuilder& value) {
    // What the inner builder holds is incomplete, so the outer one takes over the mark even though
    // the bytes are still appended.
    if (value.Overflowed()) {
        overflowed_ = true;
    }
    AppendTlv(type, static_cast<uint16_t>(value.Length()), value.Data());
}

void PacketBuilder::AppendTlvU8(uint16_t type, uint8_t value) {
    AppendTlv(type, 1, &value);
}

void PacketBuilder::AppendTlvU16(uint16_t type, uint16_t value) {
    uint8_t b[2];
    StoreU16Be(b, value);
    AppendTlv(type, 2, b);
}

void PacketBuilder::AppendTlvU32(uint16_t type, uint32_t value) {
    uint8_t b[4];
    StoreU32Be(b, value);
    AppendTlv(type, 4, b);
}

// The table repeats after 16 bytes, so byte 16 uses entry 0 again. XOR keeps the length: 'a'
// (0x61) in first place becomes 0x61 ^ 0xF3 = 0x92. Applying the same table again restores the
// password.
void PacketBuilder::AppendRoastedTlv(uint16_t type, std::string_view password) {
    std::vector<uint8_t> roasted(password.size());
    for (size_t i = 0; i < password.size(); ++i) {
        roasted[i] =
            static_cast<uint8_t>(static_cast<uint8_t>(password[i]) ^ kRoastingTable[i % 16]);
    }
    AppendTlv(type,
              std::string_view(reinterpret_cast<const char*>(roasted.data()), roasted.size()));
}

}  // namespace zavrik
