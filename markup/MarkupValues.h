#pragma once
// The value syntaxes that Markup attributes and skin files share: colours in the "#"
// notation and integers. Pure functions, any thread.

#include <cstddef>
#include <cstdint>

#include "core/Text.h"
#include "platform/Geometry.h"

namespace zavrik {

// Reads the digits of a colour from the start of `digits` (the text after the "#"): up to
// three groups of up to two hexadecimal digits, either case, stopping at the first other
// character. With n digits read: 0 black; 1 the grey g·17; 2 the grey gg; 3 red r·17,
// green g·17, blue b·17; 4 to 6 the groups rr, gg, bb, a short last group counting as its
// digits. Returns n (0 to 6); `color` is set in every case.
size_t ReadMarkupColorDigits(WStringView digits, platform::Color& color);

// A colour value: "#" and its digits; anything that does not begin with "#" is black.
platform::Color ParseMarkupColor(WStringView value);

// An optional "-" then decimal digits, up to the first other character; the result is
// negated after a "-" and saturates instead of overflowing. False (value 0) when there is
// no digit. `used`, when given, receives how many characters the number took.
bool ReadMarkupInteger(WStringView text, int32_t& value, size_t* used = nullptr);

// The integer of a value; 0 when it has no digit.
int32_t ParseMarkupInteger(WStringView value);

}  // namespace zavrik
