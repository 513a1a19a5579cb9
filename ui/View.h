#pragma once
// The base of every screen and panel the program draws itself. A view has a rectangle in
// the frame's client coordinates, a pressed flag and the last pointer position for the
// base pointer handling, and a tag. Views live on the user-interface thread; a view whose
// data other threads change guards that data with its own lock and only asks the frame to
// repaint.

#include <cstdint>

#include "core/CommandItem.h"
#include "platform/DeviceContext.h"
#include "platform/Geometry.h"
#include "platform/TextMeasurer.h"

namespace zavrik::ui {

class Frame;

// Pointer events.
enum PointerEvent : int {
    kPointerDown = 0,
    kPointerUp = 1,
    kPointerMove = 2,
    kPointerEnter = 3,  // the frame's pointer target changed to this view
    kPointerLeave = 4,  // the pointer left, or the gesture was cancelled
    kPointerClick = 5,  // made by the base OnPointer from an up while pressed
    kPointerTap = 6,
};

// Key events.
enum KeyEvent : int {
    kKeyDown = 0,
    kKeyUp = 1,
    kKeyChar = 2,
    kKeyEditChanged = 3,  // a native editor's text changed; the key is its id
};

// Key codes the framework itself looks at.
enum KeyCode : uint32_t {
    kKeyBack = 8,  // the Back key arrives as this character
    kKeyTab = 9,
    kKeyEnter = 13,
    kKeyLeftArrow = 0x25,
    kKeyUpArrow = 0x26,
    kKeyRightArrow = 0x27,
    kKeyDownArrow = 0x28,
    kKeyVolumeUp = 117,
    kKeyVolumeDown = 118,
};

class View {
public:
    // The frame the view invalidates through and unregisters from; may be null (a view
    // that is never shown, or tests).
    explicit View(Frame* frame = nullptr);
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    virtual ~View();
    virtual void SetTag(uint32_t tag);
    // Free for derived views; 0 in the base.
    virtual int Query();
    virtual bool OnPointer(int event, platform::Point point);
    virtual bool OnKey(int event, uint32_t key);
    virtual void UpdateCommand(CommandItem& item);
    virtual void OnShown();
    virtual void SetFocused(bool on);
    virtual void Refresh();
    virtual void OnPressChanged(bool pressed);
    // delta = previous point − new point (scroll by it).
    virtual void OnDrag(platform::Point delta);
    virtual void Invalidate();
    virtual void OnResize();
    virtual void Activate(bool on);
    virtual platform::Rect GetRect() const;
    virtual void Layout(platform::TextMeasurer& measurer, const platform::Rect& rect);
    virtual void Paint(platform::DeviceContext& dc);
    virtual View* HitTest(platform::Point point);
    virtual uint32_t GetTag() const;
    // What kind of screen this is, in one lower-case word (the window console's `view`).
    virtual const char* ViewName() const;

    Frame* GetFrame() const { return frame_; }
    bool IsPressed() const { return pressed_; }

protected:
    platform::Rect rect_;

private:
    Frame* frame_;
    bool pressed_ = false;
    platform::Point last_;
    uint32_t tag_ = 0;
};

}  // namespace zavrik::ui
