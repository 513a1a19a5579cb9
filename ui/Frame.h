#pragma once
// The frame behind the one top-level window: it shows one current view at a time (plus an
// optional overlay), routes pointer and key input to views, moves the focus among the
// registered views and the window's native controls, paints through an off-screen buffer
// of the area being repainted, slides new screens in, and keeps the soft keys and popup
// menus up to date through CommandItems.
//
// Threads: everything runs on the user-interface thread under the frame lock, except
// Invalidate (rectangle or all), which other threads call after changing a view's data;
// it touches only atomics and the window's own thread-safe invalidation, so it never waits
// for the frame lock while the caller holds a view's lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/CommandItem.h"
#include "markup/Image.h"
#include "markup/MarkupPaint.h"
#include "platform/Window.h"
#include "ui/ScreenTransition.h"
#include "ui/View.h"

namespace zavrik::ui {

class Frame : public platform::WindowClient {
public:
    Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    ~Frame() override;
    virtual void Attach(platform::Window* window);
    // Nothing in the base; the main window's start-up.
    virtual void Start();
    // Destroys the current view and forgets it.
    virtual void OnDestroy();
    virtual void PostCommand(uint16_t id, bool synchronous);
    // Hands the item to the current view.
    virtual void UpdateCommand(CommandItem& item);
    void OnPointer(int event, platform::Point point) override;
    bool OnKey(int event, uint32_t key) override;
    void OnActivate(bool active) override;
    // No base behaviour; free for the main window (its periodic work).
    virtual void OnTick();
    void OnSize() override;
    void UpdatePopupMenu(platform::Menu& menu) override;
    // Through the menu painter, for the client area's width.
    platform::Size MeasureMenuItem(platform::TextMeasurer& measurer,
                                   const platform::MenuItem& item) override;
    void DrawMenuItem(platform::DeviceContext& dc, const platform::MenuItem& item,
                      const platform::Rect& rect, bool selected) override;
    // The soft-key bar in the current skin's button colours and font: one button face per
    // key side by side over the platform's menu colour, the pressed one pressed-looking, a
    // greyed key's label in the menu's disabled colour.
    int SoftKeyBarHeight(platform::TextMeasurer& measurer) override;
    void PaintSoftKeyBar(platform::DeviceContext& dc, const platform::Rect& bar,
                         const std::vector<platform::SoftKey>& keys, int pressed) override;
    virtual void UpdateSoftKeys();
    // Builds the soft-key bar from the menu resource `id` (LoadMenu): each top-level popup
    // becomes a key that opens its submenu, each top-level command a key for it.
    virtual void SetMenuBar(uint16_t id);
    View* GetCurrentView() const;
    View* GetPointerTarget() const;
    // The frame owns the current view and destroys it when it is replaced.
    virtual void SetCurrentView(std::unique_ptr<View> view, bool animated);
    platform::Window* GetWindow() const { return window_.load(); }
    platform::Rect GetClientRect() const;
    void OnPaint(platform::DeviceContext& dc) override;
    virtual void InvalidateView(View* view);
    // Painted before the views and after them, over the whole client rectangle.
    virtual void PaintBackground(platform::DeviceContext& dc, const platform::Rect& client);
    virtual void PaintDecorations(platform::DeviceContext& dc, const platform::Rect& client);
    // Nothing while frozen; otherwise needs layout, and the window repaints the area.
    virtual void Invalidate(const platform::Rect& rect);
    virtual void Invalidate();
    // Counts; the window is disabled by every "on" and enabled by every "off".
    virtual void Freeze(bool on);
    virtual bool FocusNext();
    virtual bool FocusPrevious();
    virtual void RegisterView(View* view);
    // Forgets the view as focusable, pointer target, focused, overlay and current view.
    virtual void UnregisterView(View* view);
    // The overlay is not owned; it is drawn over the current view and hit first.
    virtual void SetOverlay(View* view, bool on);
    // Moves the window to the work area when it stands elsewhere.
    virtual void FitToWorkArea();

    // A command from a menu, an accelerator or a soft key: an execute-flagged item.
    void OnCommand(uint16_t id) override;
    // The menu resource's first submenu at a client point; a chosen command is carried out
    // through UpdateCommand. Returns the command, 0 when none was chosen.
    uint16_t ShowContextMenu(platform::Point point, uint16_t menuId);
    // The menu resources; none in the base.
    virtual bool LoadMenu(uint16_t id, platform::Menu& menu);

    // Slides the new screen (the view painted between the two painting hooks) into `area`,
    // then calls `done` with whether the view still exists (it is forgotten when it is
    // unregistered meanwhile). Runs on the window's timer; a transition still running when
    // the next one starts (or a new current view arrives) is finished at once first.
    void RunTransition(const platform::Rect& area, View* view, std::function<void(bool)> done);
    bool InTransition() const;
    // Ends a running transition at once (its `done` included).
    void FinishTransition();

    void SetAnimation(bool on);
    bool Animation() const;
    View* GetFocusedView() const;
    View* GetOverlay() const;
    bool IsFrozen() const { return freeze_.load() != 0; }
    std::recursive_mutex& Lock() const { return lock_; }

    // The animation service's part in painting: placements in the area are paused while a
    // transition covers them, resumed after it; a button's old picture is withdrawn; and a
    // picture is drawn through the service (so it animates) when drawImage is set.
    std::function<void(const platform::Rect& area)> pauseAnimations;
    std::function<void()> resumeAnimations;
    std::function<void(const Image* picture)> withdrawPicture;
    std::function<void(platform::DeviceContext& dc, Image& picture, platform::Point point,
                       uint16_t flags)>
        drawImage;

private:
    struct Transition;

    void UpdateMenuItems(std::vector<platform::MenuItem>& items);
    bool MoveFocus(int direction);
    bool FocusView(size_t index);
    void PaintTransition(platform::DeviceContext& dc);
    void StepTransition();

    mutable std::recursive_mutex lock_;
    std::atomic<platform::Window*> window_{nullptr};
    std::atomic<bool> needsLayout_{true};
    std::atomic<int> freeze_{0};
    std::unique_ptr<View> current_;
    View* pointerTarget_ = nullptr;
    View* focused_ = nullptr;
    View* overlay_ = nullptr;
    bool animation_ = false;
    std::vector<View*> focusable_;
    std::unique_ptr<Transition> transition_;
    // Successive transitions come in from the right, then from the left, and so on.
    bool nextFromRight_ = true;
};

}  // namespace zavrik::ui
