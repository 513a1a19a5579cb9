#pragma once
// The Xtraz plug-in block carried after a type-2 body of type 0x1A: its layout, the
// x-status question this program sends and the answer it gives or reads. Pure; any thread.

#include <array>
#include <cstdint>
#include <string_view>

#include "core/Text.h"
#include "icq/PacketBuilder.h"
#include "icq/PacketReader.h"

namespace zavrik {

using XtrazPluginId = std::array<uint8_t, 16>;

inline constexpr XtrazPluginId kXtrazScriptPlugin = {
    0x3B, 0x60, 0xB3, 0xEF, 0xD8, 0x2A, 0x6C, 0x45, 0xA4, 0xE0, 0x9C, 0x5A, 0x5E, 0x67, 0xE8, 0x65};
inline constexpr uint16_t kXtrazNotifyFunction = 8;
inline constexpr std::string_view kXtrazNotifyName = "Script Plug-in: Remote Notification Arrive";

struct XtrazHeader {
    XtrazPluginId id{};
    uint16_t function = 0;
    AString name;

    // The script plug-in's remote notification, the only block this program reads on.
    bool IsNotification() const {
        return id == kXtrazScriptPlugin && function == kXtrazNotifyFunction;
    }
};

// Appends header, trailer and data (all little-endian).
void AppendXtrazBlock(PacketBuilder& out, const XtrazHeader& header, std::string_view data);
inline void AppendXtrazBlock(PacketBuilder& out, std::string_view data) {
    AppendXtrazBlock(
        out, XtrazHeader{kXtrazScriptPlugin, kXtrazNotifyFunction, AString(kXtrazNotifyName)},
        data);
}

// Header length, plug-in id, function and name; false (reader not trusted) on a short read.
[[nodiscard]] bool ReadXtrazHeader(PacketReader& reader, XtrazHeader& header);
// What follows a notification header: the trailer, the total length and the data.
[[nodiscard]] bool ReadXtrazData(PacketReader& reader, AString& data);

// The question for the contact's x-status texts, signed with the asker's UIN.
AString XtrazQuestion(std::string_view uin);

// The answer data (UTF-8) about the user's own x-status; title and description are
// 8-bit text in the program's code page.
AString XtrazAnswer(std::string_view uin, int index, std::string_view title,
                    std::string_view description);

// Reads an answer: the sender's UIN and "title TAB description". False when its XML lacks
// any of the required elements or names no sender.
[[nodiscard]] bool ParseXtrazAnswer(std::string_view data, AString& uin, WString& texts);

}  // namespace zavrik
