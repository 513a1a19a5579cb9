/*
 * Works out whether a text field command is available and, when asked, carries it out in the same
 * call. The state is read from the field and the clipboard each time, so execution does not rely
 * on an earlier update. The caller learns only whether the id was one of these commands, not
 * whether anything was done.
 */
#include "ui/TextFieldCommands.h"

namespace zavrik::ui {

bool IsTextFieldCommand(uint16_t id) {
    return id == kCmdEditCut || id == kCmdEditCopy || id == kCmdEditPaste || id == kCmdEditClear ||
           id == kCmdEditSelectAll;
}

bool UpdateTextFieldCommand(CommandItem& item, platform::EditControl* field,
                            const platform::Window* window) {
    const uint16_t id = item.GetId();
    if (!IsTextFieldCommand(id)) {
        return false;
    }
    bool enabled = field != nullptr;
    if (enabled) {
        int start = 0;
        int end = 0;
        field->GetSelection(start, end);
        const bool password = (field->Mode() & platform::kEditPassword) != 0;
        switch (id) {
            case kCmdEditCut:
            case kCmdEditCopy:
                enabled = start != end && !password;
                break;
            case kCmdEditPaste:
                enabled = window != nullptr && !window->ClipboardText().empty();
                break;
            // Clear and select all land here: both need text, not a selection.
            default:
                enabled = !field->GetText().empty();
                break;
        }
    }
    item.SetEnabled(enabled);
    item.SetChanged(true);
    if (!item.IsExecute() || !enabled) {
        return true;
    }
    switch (id) {
        case kCmdEditCut:
            field->Cut();
            break;
        case kCmdEditCopy:
            field->Copy();
            break;
        case kCmdEditPaste:
            field->Paste();
            break;
        case kCmdEditClear:
            field->SetText({});
            break;
        default:
            // 0 to -1 selects the whole text, as with the native edit control.
            field->SetSelection(0, -1);
            break;
    }
    return true;
}

}  // namespace zavrik::ui
