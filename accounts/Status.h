#pragma once
// The program's status enumeration and the extended-status (x-status) numbering that both
// engines map to their wire values, with the menu commands and titles that go with them.
// Pure functions and constants, safe from any thread; XStatusMenu belongs to the
// user-interface thread.

#include <cstdint>

#include "core/Text.h"

namespace zavrik {

class CommandItem;

// Status values (own status in Settings `status`, and every Contact's status).
inline constexpr int32_t kStatusOnline = 0;
inline constexpr int32_t kStatusOffline = 1;
inline constexpr int32_t kStatusAway = 2;
inline constexpr int32_t kStatusNotAvailable = 3;
inline constexpr int32_t kStatusDoNotDisturb = 4;
inline constexpr int32_t kStatusOccupied = 5;
inline constexpr int32_t kStatusFreeForChat = 6;
inline constexpr int32_t kStatusInvisible = 7;
inline constexpr int32_t kStatusDepression = 8;
inline constexpr int32_t kStatusEvil = 9;
inline constexpr int32_t kStatusAtHome = 10;
inline constexpr int32_t kStatusAtWork = 11;
inline constexpr int32_t kStatusEating = 12;
inline constexpr int32_t kMaxStatus = 12;

// The menu command selecting a status; 0 for offline and values out of range.
uint16_t StatusCommand(int32_t status);
// The status a menu command selects; -1 when the command is no status command.
int32_t StatusOfCommand(uint16_t command);
// A stored status made usable: values outside 0..12 become online.
int32_t NormalizeStatus(int32_t status);

// Extended status: 0 none, 1..32.
inline constexpr int kXStatusNone = 0;
inline constexpr int kXStatusCount = 32;
// String-table id of the built-in title of x-status 1 (index i has id 60000 + i - 1).
inline constexpr uint16_t kXStatusTitleStringBase = 60000;
// Menu command "Нет статуса" and the command of x-status i (1523 + i).
inline constexpr uint16_t kXStatusNoneCommand = 40009;
inline constexpr uint16_t kXStatusCommandBase = 1523;

// The x-status a menu command selects (0 for 40009, i for 1523 + i); -1 otherwise.
int XStatusOfCommand(uint16_t command);

// The built-in title of index i; empty for 0 and for indexes above 32.
WString BuiltInXStatusTitle(int index);
// The title from a Settings `[xstatus]` entry: its text up to the first TAB (the whole text
// without TAB) when that is not empty, otherwise the built-in title.
WString XStatusTitleFrom(int index, WStringView settingsEntry);
// The title with the entry of the process-wide Settings (`xStatusTitle` of an Account).
WString XStatusTitleOf(int index);

// Completes the extended-status submenu when its item 40009 is updated: the first time
// the menu is seen its size is remembered, and while it still has that size the items
// 1524 .. 1523 + count are appended with their titles. Checks the current item (40009 for
// 0). The skin pictures of the items are the window layer's. User-interface thread only.
using XStatusTitleSource = WString (*)(int index, void* context);

class XStatusMenu {
public:
    void Update(CommandItem& item, int current, int count, XStatusTitleSource title, void* context);

private:
    int firstCount_ = -1;
};

}  // namespace zavrik
