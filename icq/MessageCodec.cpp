/*
 * Translates between the program's values and the byte layouts of ICQ messages. Status conversions
 * run through small tables, text goes to and from 8-bit or big-endian UCS-2 form, and the body
 * builders produce pieces that nest: a type-2 body goes into a rendezvous, which goes into a TLV
 * after the message head. There is no shared state. A piece that grew too long carries its
 * overflow mark outwards when it is nested as a TLV, so the check can wait until the packet is
 * complete.
 */
#include "icq/MessageCodec.h"

#include <vector>

#include "icq/Capabilities.h"

namespace zavrik {
namespace {

struct ExactStatus {
    uint16_t word;
    int32_t status;
};
// Compared as whole words before any single bit is tested. Otherwise 0x2001 would match the bit
// 0x0001 and come out as 2 instead of 12.
constexpr ExactStatus kExactStatuses[] = {
    {0x4000, 8}, {0x3000, 9}, {0x5000, 10}, {0x6000, 11}, {0x2001, 12}};
// Bits tested in this order: a word with several bits takes the first that matches.
constexpr ExactStatus kStatusBits[] = {{0x0002, 4}, {0x0010, 5}, {0x0004, 3},
                                       {0x0001, 2}, {0x0020, 6}, {0x0100, 7}};

struct StatusMessage {
    uint8_t type;
    int32_t status;
};
// Searched in both directions, so a status or a type must not appear in two rows; the first match
// would hide the other.
constexpr StatusMessage kStatusMessages[] = {{0xE7, 0}, {0xE8, 2}, {0xE9, 5},
                                             {0xEA, 3}, {0xEB, 4}, {0xEC, 6}};

bool IsHigh(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLow(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

// 0x0013 has the bits 0x0010, 0x0002 and 0x0001 set and gives 4, since 0x0002 is tested first. A
// word that matches nothing gives 0.
int32_t StatusOfWord(uint32_t word) {
    const uint16_t value = static_cast<uint16_t>(word & 0xFFFF);
    for (const ExactStatus& row : kExactStatuses) {
        if (value == row.word) {
            return row.status;
        }
    }
    for (const ExactStatus& row : kStatusBits) {
        if ((value & row.word) != 0) {
            return row.status;
        }
    }
    return 0;
}

// The status is the index into the table, so the order of the values is fixed by the enumeration.
// Statuses 0 and 1 both give 0, which StatusOfWord turns back into 0; numbers outside the table
// give 0 too.
uint16_t StatusValue(int32_t status) {
    static constexpr uint16_t kValues[] = {0x0000, 0x0000, 0x0001, 0x0004, 0x0002, 0x0010, 0x0020,
                                           0x0100, 0x4000, 0x3000, 0x5000, 0x6000, 0x2001};
    if (status < 0 || status >= static_cast<int32_t>(std::size(kValues))) {
        return 0;
    }
    return kValues[status];
}

uint8_t StatusMessageType(int32_t status) {
    for (const StatusMessage& row : kStatusMessages) {
        if (row.status == status) {
            return row.type;
        }
    }
    return 0;
}

int32_t StatusOfMessageType(uint8_t type) {
    for (const StatusMessage& row : kStatusMessages) {
        if (row.type == type) {
            return row.status;
        }
    }
    // Not 0, because 0 is a real status here, the one for type 0xE7.
    return -1;
}

WString DecodeUcs2(std::string_view bytes) {
    WString units;
    units.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // The casts to uint8_t matter where char is signed: a byte such as 0xD8 would otherwise be
        // sign-extended and spoil the high half.
        units.push_back(static_cast<char16_t>((static_cast<uint8_t>(bytes[i]) << 8) |
                                              static_cast<uint8_t>(bytes[i + 1])));
    }
    // A second pass, because a high surrogate can be judged only with the unit after it. D8 3D DE
    // 00 stays a pair, while D8 3D 00 41 becomes U+FFFD and 'A'.
    for (size_t i = 0; i < units.size(); ++i) {
        if (IsHigh(units[i]) && i + 1 < units.size() && IsLow(units[i + 1])) {
            ++i;  // a whole pair: one character
        } else if (IsHigh(units[i]) || IsLow(units[i])) {
            units[i] = 0xFFFD;
        }
    }
    return units;
}

AString EncodeUcs2(WStringView text) {
    AString bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit >> 8));
        bytes.push_back(static_cast<char>(unit & 0xFF));
    }
    return bytes;
}

// "<HTML><b>Hi</b></HTML>" becomes "Hi", while "a <b>" is returned unchanged because it does not
// start with the marker. A '<' that is never closed drops the rest of the text, and entities such
// as "&amp;" are left as they are.
WString StripHtml(WStringView text) {
    static constexpr std::u16string_view kOpen = u"<html";
    if (text.size() < kOpen.size()) {
        return WString(text);
    }
    for (size_t i = 0; i < kOpen.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
        if (c != kOpen[i]) {
            return WString(text);
        }
    }
    WString out;
    bool inTag = false;
    for (char16_t c : text) {
        if (inTag) {
            inTag = c != u'>';
        } else if (c == u'<') {
            inTag = true;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

AString CutToLength(WStringView text, size_t limit) {
    AString bytes = ToAnsi(text);
    if (bytes.size() > limit) {
        bytes.resize(limit);
    }
    return bytes;
}

// The UIN must already have passed UinFits: a length of 300 would be written as 44 with all 300
// bytes following, and the reader would lose its place.
void AppendMessageHead(PacketBuilder& payload, const uint8_t cookie[8], uint16_t channel,
                       std::string_view uin) {
    payload.Append(cookie, 8);
    payload.AppendU16(channel);
    payload.AppendU8(static_cast<uint8_t>(uin.size()));
    payload.Append(uin);
}

PacketBuilder Channel1Body(WStringView text, bool unicode) {
    AString bytes;
    uint16_t charset = 2;
    if (unicode) {
        bytes = EncodeUcs2(text);
    } else {
        bytes = ToAnsi(text);
        charset = 0;
        // Pure ASCII keeps character set 0; a single byte from 0x80 up switches the whole text to
        // 3.
        for (char c : bytes) {
            if (static_cast<uint8_t>(c) >= 0x80) {
                charset = 3;
            }
        }
    }
    PacketBuilder body;
    static constexpr uint8_t kFragments[] = {0x05, 0x01, 0x00, 0x02, 0x01, 0x06, 0x01, 0x01};
    body.Append(kFragments, sizeof kFragments);
    // The length covers the two 16-bit fields that follow as well as the text: "Hi" in 8-bit form
    // gives 6. A text long enough to wrap this number cannot fit the builder either, so the body
    // is then marked as overflowed.
    body.AppendU16(static_cast<uint16_t>(4 + bytes.size()));
    body.AppendU16(charset);
    body.AppendU16(0xFFFF);
    body.Append(bytes);
    return body;
}

PacketBuilder Type2Body(uint8_t type, uint16_t sequence, std::string_view text, uint8_t flags,
                        uint16_t priority) {
    PacketBuilder body;
    // 27 equals the bytes from here to the end of the first sequence (2 + 16 + 2 + 4 + 1 + 2), and
    // the 14 below equals the second sequence plus 12 zeros. A field added in either stretch would
    // make its number wrong.
    body.AppendU16Le(27);
    body.AppendU16Le(8);  // protocol version
    static constexpr uint8_t kZero[16] = {};
    body.Append(kZero, 16);  // plug-in id
    body.AppendU16Le(0);
    body.AppendU32Le(3);  // client capability flags
    body.AppendU8(4);
    body.AppendU16Le(sequence);
    body.AppendU16Le(14);
    body.AppendU16Le(sequence);
    body.Append(kZero, 12);
    body.AppendU8(type);
    body.AppendU8(flags);
    body.AppendU16Le(0);       // status
    body.AppendU16(priority);  // the caller's value with its bytes swapped
    // The count includes the closing NUL, so an empty text is written as length 1 and one zero
    // byte.
    body.AppendU16Le(static_cast<uint16_t>(text.size() + 1));
    body.Append(text);
    body.AppendU8(0);
    // Other types end at the NUL, which lets a caller append a plug-in block straight after the
    // body.
    if (type == 1) {
        body.AppendU32(0xFFFFFFFF);
        body.AppendU32(0xFFFFFF00);
    }
    return body;
}

// The cookie should be the one given to AppendMessageHead for the same packet, as
// requestXStatusDetails does.
PacketBuilder Type2Rendezvous(const uint8_t cookie[8], const PacketBuilder& body) {
    PacketBuilder rendezvous;
    rendezvous.AppendU16(0);  // request
    rendezvous.Append(cookie, 8);
    rendezvous.Append(kCapServerRelay.data(), kCapServerRelay.size());
    rendezvous.AppendTlvU16(0x000A, 1);
    rendezvous.AppendTlv(0x000F, 0, nullptr);
    rendezvous.AppendTlv(0x2711, body);
    return rendezvous;
}

// An empty text gives no pieces. `limit` must be at least 1, since each turn has to take something
// off the text for the loop to end.
std::vector<WString> SplitText(WStringView text, size_t limit) {
    std::vector<WString> pieces;
    while (!text.empty()) {
        size_t n = std::min(limit, text.size());
        // Only a cut inside the text can part a pair: with limit 4, "abc" followed by a pair gives
        // "abc" and then the pair. The test n > 1 stops the step back from producing an empty
        // piece.
        if (n < text.size() && n > 1 && IsHigh(text[n - 1])) {
            --n;  // keep the pair together
        }
        pieces.emplace_back(text.substr(0, n));
        text.remove_prefix(n);
    }
    return pieces;
}

}  // namespace zavrik
