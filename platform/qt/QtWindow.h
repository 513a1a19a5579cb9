#pragma once
// The desktop window: one top-level QWidget that paints every view itself. The client
// (the frame) paints into a 32-bit QImage back buffer of the client size through a
// QtDeviceContext clipped to the area being repainted; the window then draws the soft-key
// bar below the client rectangle (through the client's PaintSoftKeyBar) and copies the
// repainted part of the buffer onto the widget. Mouse input goes through the pointer
// classifier (down, move, up, tap), keys become Windows-style key codes, the soft keys
// answer F1/F2 (and Context1/Context2) and taps on the bar. Editors are QPlainTextEdit
// children of the widget. Popup menus are QMenus; owner-drawn ones have each item painted
// by the client.
//
// Threads: everything on the user-interface thread (the QApplication's), except
// Invalidate and InvalidateAll, which any thread may call: they add to a guarded dirty
// region and queue one update to the widget, so nothing paints off that thread.

#include <QEvent>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/EditControl.h"
#include "platform/Window.h"
#include "platform/qt/QtDeviceContext.h"
#include "platform/qt/QtFontCache.h"

class QWidget;
class QTimer;

namespace zavrik::platform {

class PointerClassifier;

class QtWindowWidget;
class QtEditControl;

class QtWindow final : public Window {
public:
    explicit QtWindow(QtFontCache& fonts, Size clientSize = {360, 640});
    QtWindow(const QtWindow&) = delete;
    QtWindow& operator=(const QtWindow&) = delete;
    ~QtWindow() override;

    void SetClient(WindowClient* client);
    QWidget* Widget();
    // Shows the window: normally, or on the whole screen when that was asked for.
    // Minimised: as an icon (or wherever onMinimized keeps it), not painted until the user
    // brings it back.
    void Show(bool minimised = false);
    // The client area as drawn now, views and soft-key bar; what is invalid is painted
    // first.
    QImage Screenshot();
    // The size of the whole client area (views plus soft-key bar).
    void ResizeClient(int width, int height);

    // Press and release of a key, as real key events to the focus widget: a Qt key name
    // without "Key_" (Down, Return, Tab, Escape, F1, F2, Backspace, PageDown, ...), one
    // UTF-8 character, or Ctrl+ and a capital letter. False when the name is unknown.
    bool SendKey(std::string_view name);
    // Into the focused editor when one has the focus; otherwise key events per character.
    void TypeText(const WString& text);
    // A real mouse press and release at the client point.
    void Tap(Point point);
    // Press at `from`, `steps` moves on the way to `to`, release there.
    void Drag(Point from, Point to, int steps = 8);

    // The popup menu open right now (its items with their current states), none when no
    // popup is open. A popup runs a nested loop, so this is asked from inside it.
    std::optional<Menu> OpenMenu() const;
    // Opens the submenu at that position of the innermost open popup (counting every
    // item, separators included); false when there is none there.
    bool OpenSubmenu(size_t position);
    // Closes the open popup as if the item with that id was clicked; false when no popup is
    // open or it has no enabled item with that id.
    bool ChooseFromOpenMenu(uint16_t id);

    // Once, after the first paint reached the widget.
    std::function<void()> onFirstPaint;
    // The user closed the window; the close itself is refused (the program quits through
    // its own shutdown).
    std::function<void()> onClose;
    // Hidden or minimised: false; shown again: true.
    std::function<void(bool shown)> onShownChanged;
    // The accelerators: the command of Ctrl with a capital letter, 0 for none. They work
    // where the window has the keyboard; an editor with the focus has its own.
    std::function<uint16_t(char16_t letter)> acceleratorCommand;
    // The window was minimised, by the program or by the desktop: true when the handler
    // keeps it elsewhere (the tray icon), and the window is then hidden instead.
    std::function<bool()> onMinimized;

    // Window
    void Invalidate(const Rect& rect) override;
    void InvalidateAll() override;
    void Update() override;
    void Scroll(const Rect& area, int dx, int dy) override;
    void PostCommand(uint16_t id) override;
    void SendCommand(uint16_t id) override;
    // The area above the soft-key bar.
    Rect ClientRect() const override;
    // The window's own rectangle: on a desktop the user places the window.
    Rect WorkArea() const override;
    Rect WindowRect() const override;
    void MoveTo(const Rect& rect) override;
    // While disabled, mouse and key input do not reach the client.
    void Enable(bool on) override;
    void SetFocusToWindow() override;
    TextMeasurer& Measurer() override;
    std::vector<NativeControl> NativeControls() const override;
    int FocusedNativeControl() const override;
    void FocusNativeControl(int id) override;
    void SetSoftKeys(std::vector<SoftKey> keys) override;
    int SoftKeyCount() const override;
    SoftKey GetSoftKey(int index) const override;
    void SetSoftKey(int index, const SoftKey& key) override;
    uint16_t TrackPopupMenu(Menu& menu, Point point) override;
    int StartTimer(uint32_t periodMs, std::function<void()> onExpiry) override;
    void StopTimer(int id) override;
    EditControl* CreateEditControl(int id) override;
    void DestroyEditControl(int id) override;
    void Minimize() override;
    // Also what a second start of the program asks for.
    void Raise() override;
    void SetFullScreen(bool on) override;
    // The application's clipboard (QGuiApplication::clipboard), plain text.
    void SetClipboardText(const WString& text) override;
    WString ClipboardText() const override;

    // The soft-key bar's rectangle at the bottom of the client area (empty without keys).
    Rect SoftKeyBarRect() const;
    // The soft key under the client point, or -1.
    int SoftKeyAt(Point point) const;
    // Presses soft key 0 (left) or 1 (right): its command, or its menu above the key.
    void PressSoftKey(int index);

private:
    friend class QtWindowWidget;
    friend class QtEditorWidget;
    friend class QtLineWidget;
    friend class QtEditControl;
    friend class QtMenuItemWidget;
    struct OpenPopup;

    // Widget events (user-interface thread).
    void Paint(const QRegion& region);
    void Resized();
    void KeyPressed(int qtKey, const QString& text, bool autoRepeat);
    // A key an editor leaves to the window (Tab, Back, the soft keys).
    void WindowKeyPressed(int qtKey, bool autoRepeat);
    // Ctrl with the key: true when it was an accelerator (its command went to the client).
    bool Accelerate(int qtKey);
    void KeyReleased(int qtKey, bool autoRepeat);
    void MousePressed(Point point);
    void MouseMoved(Point point);
    void MouseReleased(Point point);
    void MouseDoubleClicked(Point point);
    void Activated(bool active);
    void ShownChanged(bool shown);
    void EditorChanged(int id);

    // Painting: the queued dirty region becomes the invalid region, which the client
    // repaints into the back buffer.
    void QueueFlushLocked();
    void FlushDirty();
    void PaintBack(const QRect& area);

    void UpdateBarHeight();
    Rect SoftKeyFace(int index) const;

    QWidget* KeyTarget() const;
    void SendKeyEvents(int qtKey, const QString& text,
                       Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void SendMouse(QEvent::Type type, Point point, Qt::MouseButtons buttons);

    Size MeasureMenuItem(const MenuItem& item);
    void DrawMenuItem(QImage& image, const MenuItem& item, bool selected);
    void FillPopup(OpenPopup& popup);
    void SubmenuShowing(OpenPopup& popup);
    uint16_t Track(Menu& menu, Point point, bool above);
    OpenPopup* InnermostOpen() const;

    QtFontCache& fonts_;
    std::unique_ptr<QtWindowWidget> widget_;
    std::unique_ptr<QtDeviceContext> measurer_;
    std::unique_ptr<platform::PointerClassifier> classifier_;
    WindowClient* client_ = nullptr;
    Size size_;    // the whole client area, bar included
    QImage back_;  // its pixels
    // User-interface thread: what the client still has to paint into the back buffer.
    QRegion invalid_;
    bool fullScreen_ = false;  // as last asked for (SetFullScreen)

    std::mutex dirtyMutex_;  // guards dirty_, dirtyAll_ and flushQueued_
    QRegion dirty_;          // invalidated, not yet handed to the widget
    bool dirtyAll_ = false;
    bool flushQueued_ = false;

    std::vector<SoftKey> softKeys_;
    int barHeight_ = 0;
    int pressedSoftKey_ = -1;  // held down by the pointer
    bool firstPaintDone_ = false;
    bool shown_ = false;
    bool pointerDown_ = false;
    Point lastPoint_;
    bool enabled_ = true;

    std::vector<std::unique_ptr<QtEditControl>> edits_;
    std::map<int, QTimer*> timers_;
    int nextTimer_ = 1;
    std::vector<OpenPopup*> popups_;  // the open popups, innermost last
};

}  // namespace zavrik::platform
