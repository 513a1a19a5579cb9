#pragma once
// The payloads of the sign-on exchange with the login and BOS servers, and the parser of
// the login reply. Pure; any thread.

#include <cstdint>
#include <string_view>

#include "core/Text.h"
#include "icq/Md5.h"
#include "icq/PacketBuilder.h"
#include "icq/PacketReader.h"

namespace zavrik {

// TLV types of the sign-on exchange.
inline constexpr uint16_t kTlvScreenName = 0x0001;
inline constexpr uint16_t kTlvRoastedPassword = 0x0002;
inline constexpr uint16_t kTlvBosAddress = 0x0005;
inline constexpr uint16_t kTlvCookie = 0x0006;
inline constexpr uint16_t kTlvErrorCode = 0x0008;
inline constexpr uint16_t kTlvDisconnectReason = 0x0009;
inline constexpr uint16_t kTlvPasswordHash = 0x0025;

// Channel-1 payloads.
PacketBuilder Md5SignOnFrame();
PacketBuilder RoastedSignOnFrame(std::string_view uin, std::string_view password);
PacketBuilder CookieFrame(std::string_view cookie);

// SNAC payloads of family 0x17.
PacketBuilder KeyRequest(std::string_view uin);
PacketBuilder Md5LoginRequest(std::string_view uin, const Md5Digest& hash);

// The client identification TLVs; the two login forms differ only in TLV 0x0019.
void AppendClientIdentification(PacketBuilder& packet, bool md5Login);

// MD5(key, MD5(password as UTF-8 of its Windows-1251 reading), the AIM salt).
Md5Digest Md5LoginHash(std::string_view key, std::string_view password);

struct LoginReply {
    enum class Outcome { Accepted, Rejected, Malformed };
    Outcome outcome = Outcome::Malformed;
    AString bosAddress;
    AString cookie;
    bool hasCookie = false;
    uint16_t errorCode = 0;  // valid when Rejected
};

// TLVs to the end of the data; an error code ends the parse.
LoginReply ParseLoginReply(PacketReader& reader);

}  // namespace zavrik
