#pragma once
// The one top-level window as the view framework sees it. The window backend (a widget that
// paints every view itself, with native editor children, popup menus and a soft-key bar it
// draws) implements Window; the frame implements WindowClient and receives the window's
// input, paint and size events through it. Everything here runs on the user-interface
// thread, except Invalidate, which any thread may call.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/Text.h"
#include "platform/DeviceContext.h"
#include "platform/EditControl.h"
#include "platform/Geometry.h"
#include "platform/TextMeasurer.h"

namespace zavrik::platform {

// One entry of a popup menu. An entry with `popup` set opens `submenu`; a separator has
// neither an id nor a text.
struct MenuItem {
    uint16_t id = 0;
    WString text;
    bool enabled = true;
    bool checked = false;
    bool separator = false;
    bool popup = false;
    std::vector<MenuItem> submenu;
    bool operator==(const MenuItem&) const = default;
};

// A popup menu. With ownerDrawn set the backend asks the client to measure and draw the
// items (the skinned menu) instead of drawing them in its own style.
struct Menu {
    std::vector<MenuItem> items;
    bool ownerDrawn = false;
    bool operator==(const Menu&) const = default;
};

// One button of the soft-key bar: a command, or (with `popup` set) a menu that opens.
struct SoftKey {
    uint16_t command = 0;
    WString text;
    bool enabled = true;
    bool popup = false;
    Menu menu;
    bool operator==(const SoftKey&) const = default;
};

// A native child control (an editor) as focus navigation sees it.
struct NativeControl {
    int id = 0;
    bool visible = true;
    bool enabled = true;
    bool tabStop = true;
    bool operator==(const NativeControl&) const = default;
};

class Window {
public:
    virtual ~Window() = default;

    // Marks the rectangle (the whole client area for none) for repainting, without erasing.
    virtual void Invalidate(const Rect& rect) = 0;
    virtual void InvalidateAll() = 0;
    // Paints what is invalid now, before returning (a synchronous repaint).
    virtual void Update() = 0;
    // Moves the pixels already on the screen inside `area` by dx, dy and marks the
    // uncovered part invalid; screen transitions scroll the old screen out this way.
    virtual void Scroll(const Rect& area, int dx, int dy) = 0;

    // The command arrives later through WindowClient::OnCommand (posted) or before the call
    // returns (sent).
    virtual void PostCommand(uint16_t id) = 0;
    virtual void SendCommand(uint16_t id) = 0;

    virtual Rect ClientRect() const = 0;
    // Where the window belongs: the screen's work area less the input panel.
    virtual Rect WorkArea() const = 0;
    virtual Rect WindowRect() const = 0;
    virtual void MoveTo(const Rect& rect) = 0;
    // A disabled window takes no input.
    virtual void Enable(bool on) = 0;
    // Takes the keyboard focus away from any native control.
    virtual void SetFocusToWindow() = 0;
    // Text measuring outside painting (layout).
    virtual TextMeasurer& Measurer() = 0;

    // The native child controls in tab order, and the one with the keyboard focus (or -1).
    virtual std::vector<NativeControl> NativeControls() const = 0;
    virtual int FocusedNativeControl() const = 0;
    virtual void FocusNativeControl(int id) = 0;

    // The soft-key bar: replaced as a whole by SetSoftKeys, its buttons read and changed
    // one by one.
    virtual void SetSoftKeys(std::vector<SoftKey> keys) = 0;
    virtual int SoftKeyCount() const = 0;
    virtual SoftKey GetSoftKey(int index) const = 0;
    virtual void SetSoftKey(int index, const SoftKey& key) = 0;

    // Shows the menu at a client point and returns the chosen command, or 0 when nothing
    // was chosen. Submenus about to open go to WindowClient::UpdatePopupMenu first. A point
    // on the soft-key bar (the client area's bottom edge) opens the menu above it.
    virtual uint16_t TrackPopupMenu(Menu& menu, Point point) = 0;

    // A repeating timer on the user-interface thread; returns its id (never 0).
    virtual int StartTimer(uint32_t periodMs, std::function<void()> onExpiry) = 0;
    virtual void StopTimer(int id) = 0;

    // A native editor, owned by the window; it is hidden until shown, and `id` is what
    // NativeControls reports and what key event 3 carries when its text changes.
    virtual EditControl* CreateEditControl(int id) = 0;
    // Destroys the editor made with that id (a form that goes away takes its editors with
    // it); nothing when there is none.
    virtual void DestroyEditControl(int id) = 0;

    // The window's place on the desktop. A window without a desktop around it (a benchmark's)
    // ignores these.
    virtual void Minimize() {}
    // Un-minimises, shows, raises and activates the window.
    virtual void Raise() {}
    // The whole screen, or back to the normal window.
    virtual void SetFullScreen(bool /*on*/) {}
    // The system clipboard's plain text, shared with the native editors' own cut, copy and
    // paste. Setting hands the clipboard a copy; ClipboardText is empty when the clipboard
    // holds no text. A window without a clipboard keeps nothing.
    virtual void SetClipboardText(const WString& text) { (void)text; }
    virtual WString ClipboardText() const { return {}; }
};

// What the window tells the frame.
class WindowClient {
public:
    virtual ~WindowClient() = default;
    // Pointer events 0 down, 1 up, 2 move, 6 tap (see platform/PointerClassifier.h).
    virtual void OnPointer(int event, Point point) = 0;
    // The soft-key bar's Back key arrives as character 8 (event 2), the volume keys as
    // 117 and 118 with event 2.
    // Key events 0 down, 1 up, 2 character, 3 an editor's text changed (key = its id).
    // True when some view (or the focus navigation) used the key.
    virtual bool OnKey(int event, uint32_t key) = 0;
    // On gaining the keyboard focus: true. On losing it: false, then pointer event 1, so
    // that a pressed view lets go.
    virtual void OnActivate(bool active) = 0;
    virtual void OnSize() = 0;
    virtual void OnPaint(DeviceContext& dc) = 0;
    // A command from a menu, an accelerator or a soft key, to be carried out.
    virtual void OnCommand(uint16_t id) = 0;
    virtual void UpdatePopupMenu(Menu& menu) = 0;
    // The items of an owner-drawn menu.
    virtual Size MeasureMenuItem(TextMeasurer& measurer, const MenuItem& item) = 0;
    virtual void DrawMenuItem(DeviceContext& dc, const MenuItem& item, const Rect& rect,
                              bool selected) = 0;
    // The soft-key bar the window keeps at the bottom of its client area: its height, and
    // its painting (`pressed` is the index of the key held down, or -1). The views never
    // see the bar: the window's ClientRect ends above it.
    virtual int SoftKeyBarHeight(TextMeasurer& measurer) = 0;
    virtual void PaintSoftKeyBar(DeviceContext& dc, const Rect& bar,
                                 const std::vector<SoftKey>& keys, int pressed) = 0;
};

}  // namespace zavrik::platform
