#pragma once
// What a login needs from the profile: the UIN, the password bytes and the login server.
// Pure functions; any thread.

#include <cstdint>
#include <string_view>

#include "core/Text.h"

namespace zavrik {

inline constexpr uint16_t kLoginPort = 5190;

// The identity without a leading "ICQ://" (exact case), as 8-bit text.
AString UinFromIdentity(WStringView identity);

// The stored password as bytes (Windows-1251); a "hex:" password is decoded from its
// hexadecimal pairs and may then hold any byte value.
AString PasswordBytes(WStringView stored);
// The pair decoding of the text after "hex:": high digit first; a character that is not
// a hex digit counts as 0 and is not consumed, and decoding stops after such a pair.
AString DecodeHexPassword(std::string_view digits);

struct LoginServerChoice {
    AString host;          // empty when the list has no usable entry
    int32_t index = 0;     // the new "ICQSever"
    bool rotated = false;  // the index moved on (the settings must be saved)
};

// Splits the ';'-separated list (the text after the last ';' is an entry even when
// empty) and picks the entry at `current` (moved on by one when `rotate`).
LoginServerChoice ChooseLoginServer(WStringView list, int32_t current, bool rotate);

}  // namespace zavrik
