#pragma once
// The one message editor of the process: a native multi-line editor made through the
// frame's window the first time a chat is shown, reused by every later chat, hidden and
// empty between chats. The window owns the control; this keeps the handle and the editing
// commands every chat shares (clipboard, clearing, selecting, quote phrases).
// User-interface thread only.

#include <cstdint>

#include "core/CommandItem.h"
#include "core/Text.h"
#include "platform/EditControl.h"
#include "platform/Window.h"

namespace zavrik::ui {

class MessageEditor {
public:
    static constexpr int kControlId = 1;
    static constexpr uint16_t kContextMenu = 155;
    // The smiley submenu's items: the first one's command, and how many there can be.
    static constexpr uint16_t kFirstSmileyCommand = 2324;
    static constexpr uint16_t kSmileyCommands = 100;

    // Makes the control through `window` when there is none for that window yet.
    platform::EditControl* Ensure(platform::Window& window);
    // The window that owned the control is going away (the control goes with it).
    void Forget(const platform::Window* window);
    platform::EditControl* Control() const { return control_; }
    bool Exists() const { return control_ != nullptr; }

    WString Text() const;
    // The text without trailing characters at or below U+0020: what a send would send.
    WString TrimmedText() const;
    // Replaces the text and puts the caret at its end.
    void SetText(const WString& text);
    bool HasFocus() const;
    bool IsVisible() const;

    // The editing commands; acts only while the editor has the focus (or `force`), and
    // marks the item changed when it took it.
    void UpdateCommand(CommandItem& item, bool force = false);

private:
    // The smiley submenu (its placeholder and its entries); false for other commands.
    bool SmileyCommand(CommandItem& item);

    platform::Window* window_ = nullptr;
    platform::EditControl* control_ = nullptr;
};

MessageEditor& GetMessageEditor();

}  // namespace zavrik::ui
