/*
 * Turns strings kept in the profile into what a login sends: the UIN, the raw password bytes and
 * one host out of a server list. The functions share no state and report no errors; odd input
 * still gives a result, possibly an empty one.
 */
#include "icq/LoginCredentials.h"

#include <vector>

namespace zavrik {
namespace {

constexpr std::u16string_view kIcqScheme = u"ICQ://";
constexpr std::u16string_view kHexPrefix = u"hex:";

}  // namespace

AString UinFromIdentity(WStringView identity) {
    if (identity.starts_with(kIcqScheme)) {
        identity.remove_prefix(kIcqScheme.size());
    }
    return WideToUtf8(identity);
}

// "abc" gives the bytes AB C0: the last pair lacks its low digit, which stays 0, and ends the
// loop. "1g23" gives just 10, because the 'g' stops everything after it.
AString DecodeHexPassword(std::string_view digits) {
    AString bytes;
    size_t i = 0;
    while (i < digits.size()) {
        int consumed = 0;
        int half[2] = {0, 0};
        for (int& h : half) {
            const int value = i < digits.size() ? HexDigitValue(digits[i]) : -1;
            if (value >= 0) {
                h = value;
                ++i;
                ++consumed;
            }
        }
        bytes.push_back(static_cast<char>((half[0] << 4) | half[1]));
        if (consumed < 2) {
            break;
        }
    }
    return bytes;
}

AString PasswordBytes(WStringView stored) {
    // The prefix must match in exact case, so "HEX:41" is taken as a literal password while
    // "hex:41" becomes the single byte 0x41.
    if (stored.starts_with(kHexPrefix)) {
        stored.remove_prefix(kHexPrefix.size());
        return DecodeHexPassword(ToAnsi(stored));
    }
    return ToAnsi(stored);
}

LoginServerChoice ChooseLoginServer(WStringView list, int32_t current, bool rotate) {
    std::vector<WStringView> entries;
    size_t start = 0;
    for (;;) {
        const size_t semicolon = list.find(u';', start);
        if (semicolon == WStringView::npos) {
            // The tail is added even when empty, so there is at least one entry and the remainder
            // below never divides by zero.
            entries.push_back(list.substr(start));
            break;
        }
        entries.push_back(list.substr(start, semicolon - start));
        start = semicolon + 1;
    }
    LoginServerChoice choice;
    // A negative index from a hand-edited file would make the remainder negative.
    uint32_t index = current < 0 ? 0u : static_cast<uint32_t>(current);
    if (rotate) {
        ++index;
        choice.rotated = true;
    }
    // Wraps both a rotation past the end and a stale index from a longer list: with "a;b", index 1
    // and rotation, 2 % 2 picks "a" again.
    index %= static_cast<uint32_t>(entries.size());
    choice.index = static_cast<int32_t>(index);
    choice.host = WideToUtf8(entries[index]);
    return choice;
}

}  // namespace zavrik
