#pragma once
// The string table: every user-visible text the program shows by number, in one place.
// Read-only after static initialisation; safe to call from any thread.

#include <cstdint>

#include "core/Text.h"

namespace zavrik {

// The text of a string-table entry; an unknown id gives an empty text. The reference
// stays valid for the life of the process.
const WString& GetString(uint16_t id);

// The same text as a view, without copying.
WStringView GetStringView(uint16_t id);

}  // namespace zavrik
