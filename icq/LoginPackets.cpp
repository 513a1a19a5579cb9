/*
 * Builds the payloads for two ways of signing on and reads the server's reply. The roasted form
 * puts UIN, password and client identification into one frame; the MD5 form opens with a bare
 * frame, asks for a key, and sends a hash made from that key by Md5LoginHash. ParseLoginReply
 * yields the address and cookie, and CookieFrame presents a cookie on a connection. The builders
 * do not report a value that was too long, so callers have to look at Overflowed().
 */
#include "icq/LoginPackets.h"

namespace zavrik {
namespace {

constexpr std::string_view kAimSalt = "AOL Instant Messenger (SM)";
constexpr uint32_t kProtocolVersion = 1;

}  // namespace

PacketBuilder Md5SignOnFrame() {
    PacketBuilder frame;
    frame.AppendU32(kProtocolVersion);
    frame.AppendTlvU32(0x8003, 0x00100000);
    return frame;
}

PacketBuilder RoastedSignOnFrame(std::string_view uin, std::string_view password) {
    PacketBuilder frame;
    frame.AppendU32(kProtocolVersion);
    frame.AppendTlv(kTlvScreenName, uin);
    // The old login only ever carried eight password characters.
    frame.AppendRoastedTlv(kTlvRoastedPassword, password.substr(0, 8));
    AppendClientIdentification(frame, false);
    return frame;
}

PacketBuilder CookieFrame(std::string_view cookie) {
    PacketBuilder frame;
    frame.AppendU32(kProtocolVersion);
    frame.AppendTlv(kTlvCookie, cookie);
    return frame;
}

PacketBuilder KeyRequest(std::string_view uin) {
    PacketBuilder packet;
    packet.AppendTlv(kTlvScreenName, uin);
    // A TLV with length 0 is just its four header bytes, so the null value pointer is never read.
    packet.AppendTlv(0x004B, 0, nullptr);
    return packet;
}

PacketBuilder Md5LoginRequest(std::string_view uin, const Md5Digest& hash) {
    PacketBuilder packet;
    packet.AppendTlv(kTlvScreenName, uin);
    packet.AppendTlv(kTlvPasswordHash, static_cast<uint16_t>(hash.size()), hash.data());
    packet.AppendTlv(0x004C, 0, nullptr);
    AppendClientIdentification(packet, true);
    return packet;
}

void AppendClientIdentification(PacketBuilder& packet, bool md5Login) {
    packet.AppendTlvU16(0x00A2, 5);
    packet.AppendTlvU16(0x00A3, 5);
    packet.AppendTlvU16(0x00A4, 0);
    packet.AppendTlvU16(0x00A5, 0x17F2);
    packet.AppendTlv(0x0003, "ICQ Client");
    packet.AppendTlvU16(0x0017, 7);
    packet.AppendTlvU16(0x0018, 0);
    packet.AppendTlvU16(0x0019, md5Login ? 3 : 0);
    packet.AppendTlvU16(0x001A, 0x0410);
    packet.AppendTlvU16(0x0016, 0x001A);
    packet.AppendTlvU32(0x0014, 0x00007538);
    packet.AppendTlv(0x000F, "en");
    packet.AppendTlv(0x000E, "en");
    packet.AppendTlvU8(0x004A, 0x01);
}

Md5Digest Md5LoginHash(std::string_view key, std::string_view password) {
    // The password is hashed on its own first, and that 16-byte digest goes into the outer hash.
    // Going through UTF-8 changes non-ASCII characters: the Windows-1251 byte 0xE0 is hashed as D0
    // B0.
    const Md5Digest passwordHash = Md5::Of(WideToUtf8(FromAnsi(password)));
    Md5 md5;
    // The three updates act as one concatenated input, so changing their order changes the digest
    // and the login would fail.
    md5.Update(key);
    md5.Update(passwordHash.data(), passwordHash.size());
    md5.Update(kAimSalt);
    return md5.Finish();
}

LoginReply ParseLoginReply(PacketReader& reader) {
    LoginReply reply;
    while (!reader.AtEnd()) {
        TlvHeader tlv;
        // Checking the length here, before the switch, means the value reads and the skip below
        // cannot fail.
        if (!reader.ReadTlvHeader(tlv) || tlv.length > reader.Remaining()) {
            reply.outcome = LoginReply::Outcome::Malformed;
            return reply;
        }
        switch (tlv.type) {
            case kTlvBosAddress:
                (void)reader.ReadTlvValue(tlv, reply.bosAddress);
                break;
            case kTlvCookie:
                // Kept apart from the text because a cookie TLV of length 0 still counts as
                // present.
                reply.hasCookie = reader.ReadTlvValue(tlv, reply.cookie);
                break;
            case kTlvErrorCode: {
                // A reader limited to this TLV makes a one-byte value fail instead of borrowing a
                // byte from the next TLV.
                PacketReader value(reader.Current(), tlv.length);
                if (!value.ReadU16(reply.errorCode)) {
                    reply.outcome = LoginReply::Outcome::Malformed;
                    return reply;
                }
                reply.outcome = LoginReply::Outcome::Rejected;
                return reply;
            }
            default:  // the screen name and anything else
                reader.Skip(tlv.length);
                break;
        }
    }
    // Reaching the end without an error code is enough for Accepted, even for an empty reply.
    // Callers must still check hasCookie and bosAddress before using them.
    reply.outcome = LoginReply::Outcome::Accepted;
    return reply;
}

}  // namespace zavrik
