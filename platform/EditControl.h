#pragma once
// A native multi-line text editor that sits on top of the views where text has to be typed.
// The window creates and owns it (Window::CreateEditControl); its id is what the window
// reports among its native controls and what arrives with a text change (key event 3).
// User-interface thread only.

#include <cstdint>
#include <functional>

#include "core/Text.h"
#include "platform/Font.h"
#include "platform/Geometry.h"

namespace zavrik::platform {

// How an editor takes its text. A single-line editor leaves Enter, Up and Down to the
// window (focus moves between the fields of a form); a password editor is single-line and
// shows a bullet for every character, never the text.
enum EditMode : uint32_t {
    kEditMultiLine = 0,
    kEditSingleLine = 1,
    kEditPassword = 2,
};

class EditControl {
public:
    // What the key hook is given: key event 0 (a key went down; the key is its code as the
    // window reports keys) or 2 (a character, Enter as 13), and this event with key 1 when
    // the editor gained the keyboard focus, 0 when it lost it. A popup menu over the window
    // does not take the focus from the editor.
    static constexpr int kHookFocus = 100;
    // Ctrl with a letter, before the editor's own shortcut: the key is the capital letter.
    // The hook carries out the accelerator's command and uses the key up.
    static constexpr int kHookAccelerator = 101;
    // Sees the editor's keys before the editor does; true when it used the key up (the
    // editor then ignores it). Focus changes are only reported. Null removes it.
    using KeyHook = std::function<bool(int event, uint32_t key)>;
    // Asked for the editor's context menu (the right button, the menu key) at a point in
    // the window's client coordinates: true when it showed one; otherwise the editor shows
    // its own. Null removes it.
    using MenuHook = std::function<bool(Point point)>;

    virtual ~EditControl() = default;

    virtual int Id() const = 0;
    virtual void SetText(const WString& text) = 0;
    virtual WString GetText() const = 0;
    // Selection in UTF-16 code units; start == end is the caret.
    virtual void GetSelection(int& start, int& end) const = 0;
    virtual void SetSelection(int start, int end) = 0;
    virtual void ReplaceSelection(const WString& text) = 0;
    // Null: the backend's default font.
    virtual void SetFont(const Font* font) = 0;
    virtual void SetMargins(int left, int right) = 0;
    // In the window's client coordinates.
    virtual void SetRect(const Rect& rect) = 0;
    virtual Rect GetRect() const = 0;
    virtual void Show(bool on) = 0;
    virtual bool IsVisible() const = 0;
    virtual void SetFocus() = 0;
    virtual bool HasFocus() const = 0;
    virtual void Cut() = 0;
    virtual void Copy() = 0;
    virtual void Paste() = 0;
    // Called after every change of the text, by the user or by the program; the window
    // also sends the client key event 3 with the control's id.
    virtual void SetOnChange(std::function<void()> onChange) = 0;
    virtual void SetKeyHook(KeyHook hook) = 0;
    virtual void SetMenuHook(MenuHook hook) = 0;
    // EditMode; the text and the selection are kept across a change.
    virtual void SetMode(uint32_t mode) = 0;
    virtual uint32_t Mode() const = 0;
};

}  // namespace zavrik::platform
