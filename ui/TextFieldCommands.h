#pragma once
// The commands every native text field answers (menu 156 and the Ctrl accelerators): cut,
// copy, paste, clear and select all. Shared by the fields of the forms, the main screen's
// search field and the message editor. User-interface thread only.

#include <cstdint>

#include "core/CommandItem.h"
#include "platform/EditControl.h"
#include "platform/Window.h"

namespace zavrik::ui {

inline constexpr uint16_t kCmdEditCut = 40015;
inline constexpr uint16_t kCmdEditCopy = 40016;
inline constexpr uint16_t kCmdEditPaste = 40017;
inline constexpr uint16_t kCmdEditClear = 40018;
inline constexpr uint16_t kCmdEditSelectAll = 40020;

bool IsTextFieldCommand(uint16_t id);

// Fills the item for `field` (disabled when there is none) and carries it out when it is
// executed and enabled: cut and copy need a selection and a field that is not a password
// (its text never reaches the clipboard), paste text on `window`'s clipboard, clear and
// select all some text. False, with the item untouched, for any other command.
bool UpdateTextFieldCommand(CommandItem& item, platform::EditControl* field,
                            const platform::Window* window);

}  // namespace zavrik::ui
