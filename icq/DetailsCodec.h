#pragma once
// The byte layouts of user details (meta replies) and of the directory search: the
// per-record field tables, their conversions, the directory query and its result
// records. Pure functions; any thread.

#include <cstdint>

#include "accounts/Account.h"
#include "icq/PacketBuilder.h"
#include "icq/PacketReader.h"
#include "icq/PendingRequests.h"

namespace zavrik {

// Meta reply subtypes of the details reply type.
inline constexpr uint16_t kDetailsShort = 0x0104;
inline constexpr uint16_t kDetailsMain = 0x00C8;
inline constexpr uint16_t kDetailsWork = 0x00D2;
inline constexpr uint16_t kDetailsMore = 0x00DC;
inline constexpr uint16_t kDetailsNotes = 0x00E6;

// Whether the subtype has a field table.
bool HasDetailsTable(uint16_t subtype);
// True for the subtypes that only end a full-details reply.
bool EndsFullDetails(uint16_t subtype);

// Decodes one record (result byte, then the table's fields) and appends its pairs.
// False, with `out` untouched, when the result is not 10 or a field is cut short.
[[nodiscard]] bool DecodeDetailsRecord(uint16_t subtype, PacketReader& reader, DetailsPairs& out);

// The conversions of the field tables; an empty text means "store nothing".
WString SexText(uint8_t value);
WString TimeZoneText(uint8_t value);

// The payload of the directory query SNAC (0x25,0x02) for the search form's fields
// ("uin", "name", "firstName", "lastName", "mail").
PacketBuilder DirectoryQuery(const SearchFields& fields);

// One result record of a directory reply; false when it cannot be read.
[[nodiscard]] bool DecodeDirectoryRecord(PacketReader& reader, AString& uin, DetailsPairs& out);

}  // namespace zavrik
