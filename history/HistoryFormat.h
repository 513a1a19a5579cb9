#pragma once
// The history file's text format: record headers, text lines that would read as headers,
// and file names made from identifiers that strangers choose. Pure functions.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/Text.h"

namespace zavrik {

// A file-name part for an identifier: every character that could leave the folder or name
// another file ("/", "\\", control characters, a leading dot, and "%" itself) becomes "%XX"
// (hex of each byte), so the mapping is reversible and UINs and ordinary addresses stay
// exactly as they are. Names too long for the file system are cut and given a hash of the
// whole name after "%%", which no escaped name contains.
AString EncodeFileName(std::string_view utf8);
// The inverse of EncodeFileName for names that were not cut.
AString DecodeFileName(std::string_view name);

// A profile's history sub-folder name: ":", "\\" and "//" removed, then file-name safe.
AString ProfileFolderName(WStringView profile);

// "[L DD.MM.YYYY HH:MM:SS]" for a record.
AString FormatRecordHeader(uint32_t type, double time);
// The time of a header's date text ("%d.%m.%Y %H:%M:%S" as written); none when the
// text is no such date or names an impossible one.
std::optional<double> ParseHeaderTime(std::string_view text);

// A text line that would read back as a record header ("[" ... "]") is written with one
// invisible word joiner (U+2060) in front; a line that already carries joiners in front of
// such a shape gets one more, so that reading strips exactly one and old files read as
// they always did.
// The first line of a text is escaped the same way when it is empty (or only joiners), since
// the reader drops an empty first line: a text that starts with a line break keeps it.
AString EscapeRecordText(std::string_view text);
std::string_view UnescapeRecordLine(std::string_view line);
std::string_view UnescapeFirstRecordLine(std::string_view line);

}  // namespace zavrik
