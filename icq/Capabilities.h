#pragma once
// Capability blocks: runs of 16-byte identifiers (or 2-byte short codes) that clients
// advertise through the service, and the identifiers this engine knows. The look-ups
// never move the reader and never read past its payload. Pure; any thread.

#include <array>
#include <cstdint>
#include <string_view>

#include "accounts/Status.h"
#include "core/Text.h"
#include "icq/PacketReader.h"

namespace zavrik {

using CapabilityId = std::array<uint8_t, 16>;

// Short capabilities stand for ids of this form with bytes 2..3 replaced.
inline constexpr CapabilityId kCapShortBase = {0x09, 0x46, 0x00, 0x00, 0x4C, 0x7F, 0x11, 0xD1,
                                               0x82, 0x22, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00};
inline constexpr CapabilityId kCapServerRelay = {0x09, 0x46, 0x13, 0x49, 0x4C, 0x7F, 0x11, 0xD1,
                                                 0x82, 0x22, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00};
inline constexpr CapabilityId kCapUtf8 = {0x09, 0x46, 0x13, 0x4E, 0x4C, 0x7F, 0x11, 0xD1,
                                          0x82, 0x22, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00};
inline constexpr CapabilityId kCapXtraz = {0x1A, 0x09, 0x3C, 0x6C, 0xD7, 0xFD, 0x4E, 0xC5,
                                           0x9D, 0x51, 0xA6, 0x47, 0x4E, 0x34, 0xF5, 0xA0};
inline constexpr CapabilityId kCapTyping = {0x56, 0x3F, 0xC8, 0x09, 0x0B, 0x6F, 0x41, 0xBD,
                                            0x9F, 0x79, 0x42, 0x26, 0x09, 0xDF, 0xA2, 0xF3};
// The program's own mark: "ZAVRIK!" and nine zero bytes.
inline constexpr CapabilityId kCapOwn = {'Z', 'A', 'V', 'R', 'I', 'K', '!', 0,
                                         0,   0,   0,   0,   0,   0,   0,   0};

// The x-status id of index 1..32; null for any other index.
const CapabilityId* XStatusCapability(int index);

// 1-based index of the first 16-byte entry equal to `id`, 0 if none.
int FindCapability(uint32_t blockLength, const PacketReader& reader, const CapabilityId& id);
// 1-based index of the first 2-byte entry equal to bytes 2..3 of `id`, 0 if none.
int FindShortCapability(uint32_t blockLength, const PacketReader& reader, const CapabilityId& id);
// 1-based index of the first 16-byte entry starting with `prefix`, 0 if none.
int FindCapabilityPrefix(uint32_t blockLength, const PacketReader& reader, std::string_view prefix);
// The x-status 1..32 of the first id of the x-status table (in table order) that occurs
// in the block; 0 if none.
int FindXStatusCapability(uint32_t blockLength, const PacketReader& reader);
// Entry `index` (1-based) from byte `offset` to its first NUL, as wide text trimmed of
// characters up to 32 at both ends; empty when the entry is not in the payload.
WString CapabilityText(const PacketReader& reader, int index, uint32_t offset);

}  // namespace zavrik
