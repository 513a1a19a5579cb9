/*
 * Translates between menu commands and the status and x-status numbers, picks x-status titles and
 * fills the x-status submenu. StatusCommand and StatusOfCommand read one table in opposite
 * directions, while x-status commands are computed from a base number. XStatusMenu alone keeps
 * state, the item count it saw first.
 */
#include "accounts/Status.h"

#include <array>

#include "accounts/AccountCommands.h"
#include "core/CommandItem.h"
#include "core/Settings.h"
#include "core/Strings.h"

namespace zavrik {
namespace {

// Menu command of each status value; offline is never chosen.
constexpr std::array<uint16_t, kMaxStatus + 1> kStatusCommands = {
    kCmdStatusOnline,
    0,  // offline
    kCmdStatusAway,
    kCmdStatusNotAvailable,
    kCmdStatusDoNotDisturb,
    kCmdStatusOccupied,
    kCmdStatusFreeForChat,
    kCmdStatusInvisible,
    kCmdStatusDepression,
    kCmdStatusEvil,
    kCmdStatusAtHome,
    kCmdStatusAtWork,
    kCmdStatusEating,
};

}  // namespace

uint16_t StatusCommand(int32_t status) {
    if (status < 0 || status > kMaxStatus) {
        return 0;
    }
    return kStatusCommands[static_cast<size_t>(status)];
}

int32_t StatusOfCommand(uint16_t command) {
    // Offline holds 0 in the table, so without this test command 0 would come back as status 1.
    if (command == 0) {
        return -1;
    }
    for (size_t i = 0; i < kStatusCommands.size(); ++i) {
        if (kStatusCommands[i] == command) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

int32_t NormalizeStatus(int32_t status) {
    return status < 0 || status > kMaxStatus ? kStatusOnline : status;
}

int XStatusOfCommand(uint16_t command) {
    if (command == kXStatusNoneCommand) {
        return kXStatusNone;
    }
    // The base itself is excluded: 1524 gives 1 and 1555 gives 32.
    if (command > kXStatusCommandBase && command <= kXStatusCommandBase + kXStatusCount) {
        return command - kXStatusCommandBase;
    }
    return -1;
}

WString BuiltInXStatusTitle(int index) {
    if (index < 1 || index > kXStatusCount) {
        return WString();
    }
    return GetString(static_cast<uint16_t>(kXStatusTitleStringBase + index - 1));
}

WString XStatusTitleFrom(int index, WStringView settingsEntry) {
    if (index < 1 || index > kXStatusCount) {
        return WString();
    }
    // An entry that starts with a TAB yields an empty title and so falls back to the built-in one.
    const WStringView title = settingsEntry.substr(0, settingsEntry.find(u'\t'));
    if (!title.empty()) {
        return WString(title);
    }
    return BuiltInXStatusTitle(index);
}

WString XStatusTitleOf(int index) {
    if (index < 1 || index > kXStatusCount) {
        return WString();
    }
    // Settings counts these entries from 0, so x-status 1 reads entry 0.
    return XStatusTitleFrom(index, GetSettings().GetXStatusText(static_cast<uint16_t>(index - 1)));
}

void XStatusMenu::Update(CommandItem& item, int current, int count, XStatusTitleSource title,
                         void* context) {
    count = count < 0 ? 0 : (count > kXStatusCount ? kXStatusCount : count);
    const int size = item.Count();
    if (firstCount_ < 0) {
        firstCount_ = size;
    }
    // A menu that already grew (or was rebuilt with other items) is left as it is.
    if (size > 0 && size == firstCount_) {
        // With 3 items at first, x-status 1 goes to position 3 and x-status 2 to position 4. The
        // growth makes the size differ from firstCount_ next time, which prevents a second
        // insertion.
        for (int i = 1; i <= count; ++i) {
            const uint16_t id = static_cast<uint16_t>(kXStatusCommandBase + i);
            item.Insert(size + i - 1, id, title ? title(i, context) : BuiltInXStatusTitle(i));
        }
    }
    for (int i = 1; i <= count; ++i) {
        item.Check(static_cast<uint16_t>(kXStatusCommandBase + i), i == current);
    }
    item.SetChecked(current == kXStatusNone);
}

}  // namespace zavrik
