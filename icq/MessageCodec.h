#pragma once
// The text and body layouts of ICQ messages and presence: status words both ways, the
// channel-1 body, the type-2 body, UCS-2 text, HTML stripping and the cut of texts that
// must fit a one-byte length, and the head shared by every message SNAC. Pure functions;
// any thread.

#include <cstdint>
#include <string_view>

#include "core/Text.h"
#include "icq/PacketBuilder.h"

namespace zavrik {

// The message type of an Xtraz request or answer (a type-2 body with a plug-in block).
inline constexpr uint8_t kMessageTypeXtraz = 0x1A;

// A UIN fit for the one-byte length of the packets that name it.
inline bool UinFits(std::string_view uin) {
    return !uin.empty() && uin.size() <= 0xFF;
}

// Cookie, channel and the UIN with its one-byte length: how every message SNAC starts.
void AppendMessageHead(PacketBuilder& payload, const uint8_t cookie[8], uint16_t channel,
                       std::string_view uin);

// Status enumeration value of a received status word (only the low 16 bits count).
int32_t StatusOfWord(uint32_t word);
// The service's status value of the program's status enumeration.
uint16_t StatusValue(int32_t status);

// Status-message type of a status (0 when the status has none), and back (-1 for none).
uint8_t StatusMessageType(int32_t status);
int32_t StatusOfMessageType(uint8_t type);

// Big-endian 16-bit units; an odd last byte is ignored and a lone surrogate becomes
// U+FFFD, so the text always converts to valid UTF-8.
WString DecodeUcs2(std::string_view bytes);
AString EncodeUcs2(WStringView text);

// Drops every "<...>" run when the text starts with "<html" in any case.
WString StripHtml(WStringView text);

// The 8-bit text cut to at most `limit` bytes. The shared code page has one byte per
// character, so the cut always falls between characters.
AString CutToLength(WStringView text, size_t limit);

// The value of TLV 0x0002 of a channel-1 message: 8-bit (character set 0 or 3) or UCS-2.
PacketBuilder Channel1Body(WStringView text, bool unicode);

// The value of TLV 0x2711 for every type-2 request and reply.
PacketBuilder Type2Body(uint8_t type, uint16_t sequence, std::string_view text, uint8_t flags,
                        uint16_t priority);
// The value of TLV 0x0005 of a type-2 request: the relay rendezvous around `body`.
PacketBuilder Type2Rendezvous(const uint8_t cookie[8], const PacketBuilder& body);

// Pieces of at most `limit` UTF-16 units, never splitting a surrogate pair.
std::vector<WString> SplitText(WStringView text, size_t limit);

}  // namespace zavrik
