#pragma once
// The program's own message pop-up, for desktops without a notification service: a small
// frameless window that stays on top without taking the focus, in the top-right corner of
// the screen, drawn by the program: the title, the text and two buttons, "Открыть" and
// "Закрыть", which come back as the commands 32826 and 32827 with the pop-up's contact.
// A new pop-up replaces the one shown; it hides itself after its seconds or a button.
//
// Thread rule: made, used and destroyed on the user-interface thread; Show may be called
// from any thread while the object lives (it queues the pop-up to that thread).

#include <QRect>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Shell.h"

class QWidget;

namespace zavrik::platform {

class QtPopupWindow {
public:
    using ActionHandler = std::function<void(uint16_t command, const PopupSubject& subject)>;

    QtPopupWindow();
    ~QtPopupWindow();
    QtPopupWindow(const QtPopupWindow&) = delete;
    QtPopupWindow& operator=(const QtPopupWindow&) = delete;

    void SetActionHandler(ActionHandler handler);

    // Queues the pop-up to the object's thread; true (it can always be shown).
    bool Show(const Popup& popup);
    // The same on the object's thread, at once.
    void ShowNow(const Popup& popup);
    void Close();

    // The window once a pop-up was shown, else null; its buttons' rectangles in it
    // (0 "Открыть", 1 "Закрыть").
    QWidget* Widget() const;
    bool Visible() const;
    QRect ButtonRect(int index) const;

private:
    class PopupWidget;
    class Context;
    std::unique_ptr<Context> context_;
    std::unique_ptr<PopupWidget> widget_;
    ActionHandler handler_;
};

}  // namespace zavrik::platform
