#pragma once
// A growable payload under construction. Owned by one thread for the life of one packet.
// The whole payload is limited to 65535 bytes: an append that would pass the limit is
// dropped and the builder remembers that it overflowed, so that nobody sends it.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zavrik {

class PacketBuilder {
public:
    static constexpr size_t kMaxLength = 65535;

    void Append(const void* bytes, size_t n);
    void Append(std::string_view bytes) { Append(bytes.data(), bytes.size()); }
    void Append(const PacketBuilder& other) { Append(other.Data(), other.Length()); }
    void AppendU8(uint8_t value);
    void AppendU16(uint16_t value);  // big-endian
    void AppendU32(uint32_t value);  // big-endian
    void AppendU16Le(uint16_t value);
    void AppendU32Le(uint32_t value);

    // Type and length big-endian, then the value (n 0: header only).
    void AppendTlv(uint16_t type, uint16_t n, const void* value);
    void AppendTlv(uint16_t type, std::string_view value);
    void AppendTlv(uint16_t type, const PacketBuilder& value);
    void AppendTlvU8(uint16_t type, uint8_t value);
    void AppendTlvU16(uint16_t type, uint16_t value);
    void AppendTlvU32(uint16_t type, uint32_t value);
    // The password XORed with the service's 16-byte roasting table.
    void AppendRoastedTlv(uint16_t type, std::string_view password);

    const uint8_t* Data() const { return bytes_.data(); }
    size_t Length() const { return bytes_.size(); }
    bool Empty() const { return bytes_.empty(); }
    bool Overflowed() const { return overflowed_; }

private:
    std::vector<uint8_t> bytes_;
    bool overflowed_ = false;
};

// The published table the service XORs passwords with (the same for every client).
inline constexpr uint8_t kRoastingTable[16] = {0xF3, 0x26, 0x81, 0xC4, 0x39, 0x86, 0xDB, 0x92,
                                               0x71, 0xA3, 0xB9, 0xE6, 0x53, 0x7A, 0x95, 0x7C};

}  // namespace zavrik
