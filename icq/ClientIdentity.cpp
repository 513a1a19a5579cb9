/*
 * Turns a capability block into a small client number, and that number into a display name.
 * IdentifyClient tries its own mark, then text prefixes, then exact identifiers, then one last
 * fallback, and returns at the first hit, so the order of the checks decides when a block matches
 * several. The numbers it returns are indexes into kClientNames, which ClientName reads and
 * ClientDisplayText joins with the contact's extra text.
 */
#include "icq/ClientIdentity.h"

#include <array>
#include <string_view>

#include "accounts/Contact.h"
#include "icq/Capabilities.h"

namespace zavrik {
namespace {

// Pads with zero bytes and cuts at 16. "Jimm " becomes five characters and eleven zeros, so its
// exact rule matches only an entry whose other bytes are all zero.
constexpr CapabilityId Text16(std::string_view text) {
    CapabilityId id{};
    for (size_t i = 0; i < text.size() && i < id.size(); ++i) {
        id[i] = static_cast<uint8_t>(text[i]);
    }
    return id;
}

// One exact-match rule: the first that occurs decides, in table order.
struct ExactRule {
    CapabilityId id;
    uint32_t number;
    const char16_t* extra;  // null: the rule gives no extra text
};

// Rules may share a number and differ only in the extra text, as the QIP variants under 4 do. Each
// number must be a valid index into kClientNames.
constexpr std::array<ExactRule, 12> kExactRules = {{
    {Text16("&RQinside"), 9, nullptr},
    {Text16("R&Qinside"), 9, nullptr},
    {Text16("Jimm "), 11, nullptr},
    {{0x56, 0x3F, 0xC8, 0x09, 0x0B, 0x6F, 0x41, 'Q', 'I', 'P', ' ', '2', '0', '0', '5', 'a'},
     4,
     nullptr},
    {{0x56, 0x3F, 0xC8, 0x09, 0x0B, 0x6F, 0x41, 'Q', 'I', 'P', ' ', ' ', ' ', ' ', ' ', '!'},
     4,
     u"PDA"},
    {{0x51, 0xAD, 0xD1, 0x90, 0x72, 0x04, 0x47, 0x3D, 0xA1, 0xA1, 0x49, 0xF4, 0xA3, 0x97, 0xA4,
      0x1F},
     4,
     u"Symbian"},
    {{0xB0, 0x82, 0x62, 0xF6, 0x7F, 0x7C, 0x45, 0x61, 0xAD, 0xC1, 0x1C, 0x6D, 0x75, 0x70, 0x5E,
      0xC5},
     4,
     u"Mobile"},
    {{0x7C, 0x73, 0x75, 0x02, 0xC3, 0xBE, 0x4F, 0x3E, 0xA6, 0x9F, 0x01, 0x53, 0x13, 0x43, 0x1E,
      0x1A},
     4,
     u"Infium"},
    {{0xA7, 0xE4, 0x0A, 0x96, 0xB3, 0xA0, 0x47, 0x9A, 0xB8, 0x45, 0xC9, 0xE4, 0x67, 0xC5, 0x6B,
      0x1F},
     5,
     nullptr},
    {{0x44, 0xE5, 0xBF, 0xCE, 0xB0, 0x96, 0xE5, 0x47, 0xBD, 0x65, 0xEF, 0xD6, 0xA3, 0x7E, 0x36,
      0x02},
     3,
     nullptr},
    {{0x97, 0xB1, 0x27, 0x51, 0x24, 0x3C, 0x43, 0x34, 0xAD, 0x22, 0xD6, 0xAB, 0xF7, 0x3F, 0x14,
      0x09},
     8,
     nullptr},
    {{0xF2, 0xE7, 0xC7, 0xF4, 0xFE, 0xAD, 0x4D, 0xFB, 0xB2, 0x35, 0x36, 0x79, 0x8B, 0xDF, 0x00,
      0x00},
     8,
     u"Crypt"},
}};

constexpr CapabilityId kCapIcqLite = {0x17, 0x8C, 0x2D, 0x9B, 0xDA, 0xA5, 0x45, 0xBB,
                                      0x8D, 0xDB, 0xF3, 0xBD, 0xBD, 0x53, 0xA1, 0x0A};

// The position is the client number, with 0 for not identified. Add new names at the end, since
// inserting one earlier would rename the clients after it.
constexpr std::array<const char16_t*, 13> kClientNames = {
    u"",      u"ZAVRIK!",  u"Miranda", u"Anastasia", u"QIP",  u"Inlux", u"MIcq",
    u"MChat", u"Trillian", u"&RQ",     u"ICQ Lite",  u"Jimm", u"MobiQ"};

}  // namespace

uint32_t IdentifyClient(uint32_t blockLength, const PacketReader& reader, WString& extra) {
    if (FindCapability(blockLength, reader, kCapOwn) != 0) {
        // Offset 4 skips the "ver:" prefix itself. Without such an entry the client is still
        // identified and extra keeps its old value.
        if (int ver = FindCapabilityPrefix(blockLength, reader, "ver:"); ver != 0) {
            extra = CapabilityText(reader, ver, 4);
        }
        return 1;
    }
    if (int mobiq = FindCapabilityPrefix(blockLength, reader, "MobiQ"); mobiq != 0) {
        // Offset 6 passes the five letters of "MobiQ" and the one byte after them.
        extra = CapabilityText(reader, mobiq, 6);
        return 12;
    }
    struct PrefixRule {
        std::string_view prefix;
        uint32_t number;
    };
    static constexpr PrefixRule kPrefixRules[] = {{"mICQ", 6}, {"mChat", 7}, {"Miranda", 2}};
    for (const PrefixRule& rule : kPrefixRules) {
        if (FindCapabilityPrefix(blockLength, reader, rule.prefix) != 0) {
            return rule.number;
        }
    }
    for (const ExactRule& rule : kExactRules) {
        if (FindCapability(blockLength, reader, rule.id) != 0) {
            if (rule.extra != nullptr) {
                extra = rule.extra;
            }
            return rule.number;
        }
    }
    // Tested last, so a client that also advertises this identifier is recognised by its own rule
    // first.
    return FindCapability(blockLength, reader, kCapIcqLite) != 0 ? 10 : 0;
}

WStringView ClientName(uint32_t number) {
    return number < kClientNames.size() ? WStringView(kClientNames[number]) : WStringView();
}

WString ClientDisplayText(const Contact& contact) {
    WString text(ClientName(contact.ClientNumber()));
    WString extra = contact.ClientText();
    if (!extra.empty()) {
        text += u' ';
        text += extra;
    }
    return text;
}

}  // namespace zavrik
