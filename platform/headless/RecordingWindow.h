#pragma once
// A window for tests of the view framework: it records each call as one readable line,
// keeps the soft keys, native controls and timers it is given, and lets the test fire the
// timers, choose the popup command and deliver posted commands. Invalidation is collected
// as rectangles; Update paints their union through the client into a recording device
// context. Used by one thread at a time, except Invalidate, which is guarded.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Window.h"
#include "platform/headless/FixedFontCache.h"
#include "platform/headless/RecordingDeviceContext.h"

namespace zavrik::platform {

class RecordingWindow;

// An editor kept in memory: text and selection; it cuts, copies and pastes through the
// window's clipboard, and the window's focus decides HasFocus. Every text change calls the
// change callback and sends the client key event 3 with the id.
class RecordingEditControl final : public EditControl {
public:
    RecordingEditControl(RecordingWindow& window, int id) : window_(window), id_(id) {}

    int Id() const override { return id_; }
    void SetText(const WString& text) override;
    WString GetText() const override { return text_; }
    void GetSelection(int& start, int& end) const override;
    void SetSelection(int start, int end) override;
    void ReplaceSelection(const WString& text) override;
    void SetFont(const Font* font) override { font_ = font; }
    void SetMargins(int left, int right) override;
    void SetRect(const Rect& rect) override { rect_ = rect; }
    Rect GetRect() const override { return rect_; }
    void Show(bool on) override { visible_ = on; }
    bool IsVisible() const override { return visible_; }
    void SetFocus() override;
    bool HasFocus() const override;
    void Cut() override;
    void Copy() override;
    void Paste() override;
    void SetOnChange(std::function<void()> onChange) override { onChange_ = std::move(onChange); }
    void SetKeyHook(KeyHook hook) override { hook_ = std::move(hook); }
    void SetMenuHook(MenuHook hook) override { menuHook_ = std::move(hook); }

    // A key as a user presses it in the editor: the hook first; a character it leaves is
    // typed (Enter as CR LF, 8 deletes backwards). True when the hook used it up.
    bool Press(int event, uint32_t key);
    bool HasKeyHook() const { return static_cast<bool>(hook_); }
    // The user asks for the editor's context menu at the client point: true when the menu
    // hook showed one.
    bool ContextMenu(Point point) { return menuHook_ && menuHook_(point); }
    void SetMode(uint32_t mode) override { mode_ = mode; }
    uint32_t Mode() const override { return mode_; }

    const Font* SelectedFont() const { return font_; }
    int LeftMargin() const { return leftMargin_; }
    int RightMargin() const { return rightMargin_; }

private:
    void Changed();

    RecordingWindow& window_;
    const int id_;
    WString text_;
    int selStart_ = 0;
    int selEnd_ = 0;
    const Font* font_ = nullptr;
    int leftMargin_ = 0;
    int rightMargin_ = 0;
    Rect rect_;
    bool visible_ = false;
    std::function<void()> onChange_;
    KeyHook hook_;
    MenuHook menuHook_;
    uint32_t mode_ = kEditMultiLine;
};

class RecordingWindow final : public Window {
public:
    explicit RecordingWindow(Size size = {240, 320});

    void SetClient(WindowClient* client) { client_ = client; }
    std::vector<std::string> Calls() const;
    void ClearCalls();
    // The union of what was invalidated since the last paint, if anything.
    std::optional<Rect> InvalidArea() const;
    // Paints the invalid area (clipped to it) into the screen; false when nothing was invalid.
    bool PaintInvalid();
    RecordingDeviceContext& Screen() { return screen_; }
    FixedFontCache& Fonts() { return fonts_; }

    // Runs every timer once (in start order); returns how many ran.
    int FireTimers();
    size_t TimerCount() const { return timers_.size(); }
    // Delivers the posted commands to the client, oldest first.
    void DeliverPosted();
    const std::vector<uint16_t>& Posted() const { return posted_; }

    // The controls reported besides the editors made by CreateEditControl (those follow).
    void SetNativeControls(std::vector<NativeControl> controls) { natives_ = std::move(controls); }
    RecordingEditControl* Editor(int id) const;
    void SetPopupChoice(uint16_t id) { popupChoice_ = id; }
    // The last menu given to TrackPopupMenu, as it was shown.
    const Menu& LastPopup() const { return lastPopup_; }
    void SetWorkArea(const Rect& rect) { workArea_ = rect; }
    bool Enabled() const { return enabled_; }

    void Invalidate(const Rect& rect) override;
    void InvalidateAll() override;
    void Update() override;
    void Scroll(const Rect& area, int dx, int dy) override;
    void PostCommand(uint16_t id) override;
    void SendCommand(uint16_t id) override;
    Rect ClientRect() const override { return screen_.Bounds(); }
    Rect WorkArea() const override { return workArea_; }
    Rect WindowRect() const override { return windowRect_; }
    void MoveTo(const Rect& rect) override;
    void Enable(bool on) override;
    void SetFocusToWindow() override;
    TextMeasurer& Measurer() override { return measurer_; }
    std::vector<NativeControl> NativeControls() const override;
    int FocusedNativeControl() const override { return focusedNative_; }
    void FocusNativeControl(int id) override;
    void SetSoftKeys(std::vector<SoftKey> keys) override;
    int SoftKeyCount() const override { return static_cast<int>(softKeys_.size()); }
    SoftKey GetSoftKey(int index) const override;
    void SetSoftKey(int index, const SoftKey& key) override;
    uint16_t TrackPopupMenu(Menu& menu, Point point) override;
    int StartTimer(uint32_t periodMs, std::function<void()> onExpiry) override;
    void StopTimer(int id) override;
    EditControl* CreateEditControl(int id) override;
    void DestroyEditControl(int id) override;
    void Minimize() override;
    void Raise() override;
    void SetFullScreen(bool on) override;
    // In memory; the editors' cut, copy and paste use it too.
    void SetClipboardText(const WString& text) override { clipboard_ = text; }
    WString ClipboardText() const override { return clipboard_; }

private:
    friend class RecordingEditControl;

    void Record(std::string line);

    FixedFontCache fonts_;
    RecordingDeviceContext screen_;
    RecordingDeviceContext measurer_;
    WindowClient* client_ = nullptr;
    mutable std::mutex mutex_;  // guards calls_ and invalid_
    std::vector<std::string> calls_;
    std::optional<Rect> invalid_;
    std::vector<uint16_t> posted_;
    std::vector<NativeControl> natives_;
    std::vector<std::unique_ptr<RecordingEditControl>> editors_;
    int focusedNative_ = -1;
    std::vector<SoftKey> softKeys_;
    uint16_t popupChoice_ = 0;
    Menu lastPopup_;
    Rect workArea_;
    Rect windowRect_;
    bool enabled_ = true;
    std::map<int, std::function<void()>> timers_;
    int nextTimer_ = 1;
    WString clipboard_;
};

}  // namespace zavrik::platform
