#pragma once
// The shell seam: the message pop-up and the question whether the program's own window is
// in front. Thread-safe implementations; the installed one is swapped atomically.

#include <string>

#include "core/Text.h"

namespace zavrik::platform {

// The contact a pop-up is about: its profile name and identifier (both empty for none).
struct PopupSubject {
    WString profile;
    WString contact;
    bool operator==(const PopupSubject&) const = default;
};

struct Popup {
    WString title;  // Markup
    WString text;   // Markup
    int icon = 0;   // the program's icon resource
    int menu = 0;   // the menu resource that gives its actions
    unsigned seconds = 20;
    PopupSubject subject;
};

class Shell {
public:
    virtual ~Shell() = default;
    // Whether the program has a window that notifications may be answered to.
    virtual bool HasWindow() const = 0;
    // True when the program's window or one of its children is in the foreground.
    virtual bool WindowInForeground() const = 0;
    // Shows the pop-up silently (the program plays its own sounds); false when it could
    // not be shown.
    virtual bool ShowPopup(const Popup& popup) = 0;
    // Withdraws the program's message pop-up while one is still shown: at start (one left
    // by an earlier run), when the user comes back to the window and at shutdown.
    // User-interface thread.
    virtual void RemovePopup() {}
};

// The installed shell; without one, a shell without window that shows nothing.
Shell& GetShell();
void InstallShell(Shell* shell);

}  // namespace zavrik::platform
