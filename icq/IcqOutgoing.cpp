// The packets the session set-up sends: capabilities and status (presence), message
// parameters (messaging), the roster check and the privacy item (server-side roster).

#include "core/Settings.h"
#include "icq/Capabilities.h"
#include "icq/IcqAccount.h"
#include "icq/MessageCodec.h"

namespace zavrik {
namespace {

// The program's version as advertised in the "ver:" capability (at most 12 characters).
constexpr std::string_view kVersionText = "0.1";
// Any fixed value: the program never accepts direct connections.
constexpr uint32_t kDirectConnectionCookie = 0x5A415652;

struct ClientReadyRow {
    uint16_t family;
    uint16_t version;
};
constexpr ClientReadyRow kClientReady[] = {
    {0x0022, 1}, {0x0001, 4}, {0x0013, 4}, {0x0002, 1}, {0x0025, 1}, {0x0003, 1},
    {0x0015, 1}, {0x0004, 1}, {0x0006, 1}, {0x0009, 1}, {0x000A, 1}, {0x000B, 1},
};

void AppendCapability(PacketBuilder& block, const CapabilityId& id) {
    block.Append(id.data(), id.size());
}

uint32_t ProfileNumber(WStringView profile, WStringView key) {
    WString value;
    GetSettings().GetProfileEntry(profile, key, value);
    return ParseDecimal(value);
}

}  // namespace

bool IcqAccount::SendCapabilities() {
    Settings& settings = GetSettings();
    const bool economy = settings.IsOn(Setting::economy);
    const bool showX = settings.IsOn(Setting::showx) && !economy;
    PacketBuilder block;
    if (showX) {
        AppendCapability(block, kCapShortBase);
        if (const CapabilityId* xStatus = XStatusCapability(getXStatus())) {
            AppendCapability(block, *xStatus);
        }
        AppendCapability(block, kCapXtraz);
    }
    AppendCapability(block, kCapServerRelay);
    if (!economy && settings.IsOn(Setting::typenotify)) {
        AppendCapability(block, kCapTyping);
    }
    AppendCapability(block, kCapOwn);
    CapabilityId version{};
    const AString text = AString("ver:") + AString(kVersionText.substr(0, 12));
    std::copy(text.begin(), text.end(), version.begin());
    AppendCapability(block, version);
    AppendCapability(block, kCapUtf8);
    PacketBuilder payload;
    payload.AppendTlv(0x0005, block);
    return SendSnac(0x02, 0x04, 0x04, payload, 0);
}

bool IcqAccount::SendMessageParameters() {
    PacketBuilder payload;
    payload.AppendU16(0);           // channel
    payload.AppendU32(0x00003FDB);  // flags
    payload.AppendU16(8000);        // maximum message size
    payload.AppendU16(999);         // maximum sender warning level
    payload.AppendU16(999);         // maximum receiver warning level
    payload.AppendU16(0);           // minimum message interval
    payload.AppendU16(0);
    return SendSnac(0x04, 0x02, 0x02, payload, 0);
}

bool IcqAccount::SendRosterCheck() {
    PacketBuilder payload;
    payload.AppendU32(ProfileNumber(ProfileName(), u"date"));
    payload.AppendU16(static_cast<uint16_t>(ProfileNumber(ProfileName(), u"count")));
    return SendSnac(0x13, 0x05, 0x00010005, payload, 0);
}

bool IcqAccount::SendStatus(bool withDirectConnection) {
    PacketBuilder payload;
    payload.AppendTlvU32(0x0006, (uint32_t{0x0100} << 16) | StatusValue(getStatus()));
    if (withDirectConnection) {
        const bool hide = GetSettings().IsOn(Setting::iphide);
        PacketBuilder block;
        // The socket's local address is not known at this layer yet; 0 says "none".
        block.AppendU32(0);
        block.AppendU32(hide ? 0 : 5190);
        block.AppendU8(4);  // connection type
        block.AppendU16(0x000B);
        block.AppendU32(kDirectConnectionCookie);
        block.AppendU32(0);  // web port
        block.AppendU32(3);  // client features
        block.AppendU32(0);
        block.AppendU32(0);
        block.AppendU32(0);
        block.AppendU16(0);
        payload.AppendTlv(0x000C, block);
    }
    return SendSnac(0x01, 0x1E, 0x1E, payload, 0);
}

bool IcqAccount::SendClientReady() {
    PacketBuilder payload;
    for (const ClientReadyRow& row : kClientReady) {
        payload.AppendU16(row.family);
        payload.AppendU16(row.version);
        payload.AppendU16(0x0110);
        payload.AppendU16(0x157F);
    }
    return SendSnac(0x01, 0x02, 0, payload, 0);
}

bool IcqAccount::SendPrivacyItem() {
    PacketBuilder tlvs;
    tlvs.AppendTlvU8(0x00CA, getStatus() == kStatusInvisible ? 2 : 4);
    for (uint16_t type : {uint16_t{0x00D0}, uint16_t{0x00D1}, uint16_t{0x00D2}, uint16_t{0x00D3}}) {
        tlvs.AppendTlvU8(type, 1);
    }
    tlvs.AppendTlvU32(0x00CB, 0xFFFFFFFF);
    PacketBuilder payload;
    payload.AppendU16(0);  // no name
    payload.AppendU16(0);  // group id
    payload.AppendU16(privacyItemId_.load());
    payload.AppendU16(4);  // privacy settings
    payload.AppendU16(static_cast<uint16_t>(tlvs.Length()));
    payload.Append(tlvs);
    return SendSnac(0x13, 0x09, 0x09, payload, 0);
}

}  // namespace zavrik
