#pragma once
// The service's login error codes: the text shown for each and whether it ends automatic
// reconnection. A constant table; any thread.

#include <cstdint>

namespace zavrik {

struct LoginError {
    uint16_t code;
    uint16_t stringId;
    bool final;  // stops reconnecting
};

// Null for a code without a row (31, 33, 0, anything past 34).
const LoginError* FindLoginError(uint16_t code);

}  // namespace zavrik
