#pragma once
// Guessing a contact's client program from the capability block of its online notice.
// Pure; any thread.

#include <cstdint>

#include "core/Text.h"
#include "icq/PacketReader.h"

namespace zavrik {

class Contact;

// Client number (0 = not identified) for the block; `extra` is set only when the
// matching rule gives an extra text, otherwise left as it was. Never moves the reader.
uint32_t IdentifyClient(uint32_t blockLength, const PacketReader& reader, WString& extra);

// The name shown for a client number; empty for an unknown number.
WStringView ClientName(uint32_t number);

// The contact's client name, followed by a space and its extra text when that is non-empty.
WString ClientDisplayText(const Contact& contact);

}  // namespace zavrik
