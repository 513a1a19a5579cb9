/*
 * Connects one window to the view it shows. Invalidate marks the layout stale and asks the window
 * for a repaint; OnPaint later does the layout and the drawing. SetCurrentView ends a running
 * slide, freezes the frame while the old view is destroyed, and lifts that freeze either directly
 * or in the slide's completion callback. The transition methods share one record, transition_,
 * whose presence means that a slide is running and redirects OnPaint. The lock is recursive
 * because these methods call one another, and view destructors call UnregisterView, while it is
 * held.
 */
#include "ui/Frame.h"

#include <algorithm>
#include <utility>

#include "core/QuitSignal.h"
#include "core/Settings.h"
#include "markup/MarkupFont.h"
#include "media/SkinManager.h"
#include "ui/MenuCommandItem.h"
#include "ui/MenuPainter.h"

namespace zavrik::ui {

using platform::Point;
using platform::Rect;

struct Frame::Transition {
    ScreenTransition slide;
    View* view;  // null once it is unregistered
    // Run by FinishTransition after this record has left transition_, so the callback may change
    // the current view or start another slide.
    std::function<void(bool)> done;
    // The new screen, painted at the first repaint after the start (painting needs the
    // window's device context to make a compatible buffer).
    std::unique_ptr<OffscreenBuffer> buffer;
    // Zero means that no timer has been started, so there is none to stop.
    int timer = 0;
};

Frame::Frame() = default;

// Stops the timer because its callback captures this frame. Unlike FinishTransition, it drops the
// record without running its callback.
Frame::~Frame() {
    std::lock_guard lock(lock_);
    if (transition_ != nullptr && transition_->timer != 0 && GetWindow() != nullptr) {
        GetWindow()->StopTimer(transition_->timer);
    }
    transition_.reset();
    // The view's destructor unregisters it from this frame, which must still be whole.
    std::unique_ptr<View> old = std::move(current_);
    old.reset();
}

void Frame::Attach(platform::Window* window) {
    window_.store(window);
}

void Frame::Start() {}

// The slide is ended while current_ is still set, so its callback can lift the freeze and still
// recognise the view it was started for.
void Frame::OnDestroy() {
    std::lock_guard lock(lock_);
    FinishTransition();
    pointerTarget_ = nullptr;
    // current_ is already null while the view's destructor runs, so UnregisterView finds no match
    // there and has nothing to release.
    std::unique_ptr<View> old = std::move(current_);
    old.reset();
}

// Without an attached window the command is dropped silently. The frame lock is not taken here.
void Frame::PostCommand(uint16_t id, bool synchronous) {
    platform::Window* window = GetWindow();
    if (window == nullptr) {
        return;
    }
    if (synchronous) {
        window->SendCommand(id);
    } else {
        window->PostCommand(id);
    }
}

// Serves both questions and execution: callers build the item with false to ask for a command's
// state and with true to carry it out. With no current view the item comes back as it was made.
void Frame::UpdateCommand(CommandItem& item) {
    std::lock_guard lock(lock_);
    if (current_ != nullptr) {
        current_->UpdateCommand(item);
    }
}

void Frame::OnPointer(int event, Point point) {
    std::lock_guard lock(lock_);
    View* root = current_.get();
    if (root == nullptr) {
        return;
    }
    View* target = nullptr;
    if (overlay_ != nullptr) {
        target = overlay_->HitTest(point);
    }
    if (target == nullptr) {
        target = root->HitTest(point);
    }
    if (target != pointerTarget_) {
        // pointerTarget_ already names the new target when the two handlers run, and the leave
        // goes out before the enter. Moving onto a spot that no view claims sends only the leave.
        View* previous = std::exchange(pointerTarget_, target);
        if (previous != nullptr) {
            previous->OnPointer(kPointerLeave, point);
        }
        if (target != nullptr) {
            target->OnPointer(kPointerEnter, point);
        }
    }
    // A null target counts as unhandled, so the root view still gets events that hit nothing. When
    // the target is the root itself, it is not asked a second time.
    const bool handled = target != nullptr && target->OnPointer(event, point);
    // A handler may have replaced the current view (a command sent at once): the old root
    // is gone then, and the event with it.
    if (!handled && root != target && current_.get() == root) {
        root->OnPointer(event, point);
    }
}

// Offers the key to the focused view, then to the current view, and uses it for moving the focus
// only when both decline. A view that handles the arrow keys itself therefore keeps the focus.
bool Frame::OnKey(int event, uint32_t key) {
    std::lock_guard lock(lock_);
    View* current = current_.get();
    bool handled = focused_ != nullptr && focused_->OnKey(event, key);
    // The focused view's handler may have replaced the current view, so the saved pointer is
    // compared with current_ before it is used.
    if (!handled && current != nullptr && current != focused_ && current_.get() == current) {
        handled = current->OnKey(event, key);
    }
    // Only the key-down event moves the focus, so other events for the same key do not move it
    // again. The key counts as handled even when nothing could take the focus.
    if (!handled && event == kKeyDown) {
        if (key == kKeyTab || key == kKeyDownArrow) {
            FocusNext();
            handled = true;
        } else if (key == kKeyUpArrow) {
            FocusPrevious();
            handled = true;
        }
    }
    return handled;
}

void Frame::OnActivate(bool active) {
    std::lock_guard lock(lock_);
    if (!active && focused_ != nullptr) {
        // focused_ is cleared before the view is told. Activation does not bring it back: the next
        // focus move starts from a focused native control, or else from an end of the view list.
        std::exchange(focused_, nullptr)->SetFocused(false);
    }
    if (current_ != nullptr) {
        current_->SetFocused(active);
    }
}

void Frame::OnTick() {}

void Frame::OnSize() {
    std::lock_guard lock(lock_);
    if (current_ != nullptr) {
        current_->OnResize();
    }
    // While the frame is frozen only the view hears of the new size; the layout flag is left alone
    // and no repaint is requested.
    if (!IsFrozen()) {
        needsLayout_.store(true);
        FitToWorkArea();
        if (GetWindow() != nullptr) {
            GetWindow()->InvalidateAll();
        }
    }
}

void Frame::UpdatePopupMenu(platform::Menu& menu) {
    std::lock_guard lock(lock_);
    UpdateMenuItems(menu.items);
    menu.ownerDrawn = GetSettings().IsOn(Setting::newMenu);
}

platform::Size Frame::MeasureMenuItem(platform::TextMeasurer& measurer,
                                      const platform::MenuItem& item) {
    return GetMenuPainter().MeasureItem(measurer, item, GetClientRect().Width());
}

void Frame::DrawMenuItem(platform::DeviceContext& dc, const platform::MenuItem& item,
                         const Rect& rect, bool selected) {
    GetMenuPainter().DrawItem(dc, item, rect, selected);
}

void Frame::UpdateMenuItems(std::vector<platform::MenuItem>& items) {
    // By position, reading the size again each time: a view may insert entries (the
    // dynamic submenus) while it fills an item.
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].separator) {
            continue;
        }
        // A popup entry is not put to the view itself; only the entries below it are.
        if (items[i].popup) {
            UpdateMenuItems(items[i].submenu);
            continue;
        }
        // The item carries the list it belongs to, which is how a view can insert entries next to
        // it.
        MenuCommandItem item(items[i].id, false, &items);
        UpdateCommand(item);
        // The call may also have shortened the list, so the position is checked again before it is
        // used.
        if (i >= items.size()) {
            break;
        }
        // Taken only after UpdateCommand, since an insertion can reallocate the vector and leave
        // an earlier reference dangling.
        platform::MenuItem& entry = items[i];
        entry.enabled = item.IsEnabled();
        entry.checked = item.IsChecked();
        // An item that comes back without text keeps the label the entry already has.
        if (!item.GetText().empty() && item.GetText() != entry.text) {
            entry.text = item.GetText();
        }
        GetMenuPainter().Record(item, entry.text);
    }
}

namespace {

// The soft keys' labels: the skin's button font, else its main font, else 10 points.
const platform::Font* SoftKeyFont(const Skin& skin, platform::TextMeasurer& measurer) {
    for (const SkinFont* font : {&skin.button.font, &skin.font}) {
        if (const platform::Font* resolved = font->Resolve()) {
            return resolved;
        }
    }
    return GetFont(&measurer, 100, 0, kSizeTenthsOfPoint);
}

}  // namespace

int Frame::SoftKeyBarHeight(platform::TextMeasurer& measurer) {
    // Holding the shared pointer keeps this skin alive to the end of the method, even if another
    // one becomes current meanwhile.
    const std::shared_ptr<const Skin> skin = CurrentSkin();
    const platform::Font* font = SoftKeyFont(*skin, measurer);
    // The measurer belongs to the caller, so its previous font is put back once the height has
    // been read.
    const platform::Font* old = font != nullptr ? measurer.SelectFont(font) : nullptr;
    // A text height of 20 gives 20 + 2 * 6 = 32. At a height of 8 a third would be only 2, so the
    // minimum of 3 applies and the bar is 14 high.
    const int text = measurer.Metrics().height;
    if (font != nullptr) {
        measurer.SelectFont(old);
    }
    // Room for the label with a third of its height above and below.
    return text + 2 * std::max(3, text / 3);
}

void Frame::PaintSoftKeyBar(platform::DeviceContext& dc, const Rect& bar,
                            const std::vector<platform::SoftKey>& keys, int pressed) {
    if (bar.Empty() || keys.empty()) {
        return;
    }
    const std::shared_ptr<const Skin> skin = CurrentSkin();
    const bool gradients = GetSettings().IsOn(Setting::gradient);
    platform::DeviceContextState keep(dc);
    const platform::Font* font = SoftKeyFont(*skin, dc);
    if (font != nullptr) {
        dc.SelectFont(font);
    }
    dc.SetBackgroundMode(platform::BackgroundMode::Transparent);
    // Under the button faces, for skins whose button fill is none.
    dc.FillSolid(bar, GetSkinSystemColors().menu);
    const int count = static_cast<int>(keys.size());
    for (int i = 0; i < count; ++i) {
        const platform::SoftKey& key = keys[static_cast<size_t>(i)];
        // Both edges come from the full width, so neighbours share an edge and rounding leaves no
        // gap: three keys over 100 pixels have edges at 0, 33, 66 and 100. Multiplying one rounded
        // key width would lose the last pixel.
        const Rect face{bar.left + bar.Width() * i / count, bar.top,
                        bar.left + bar.Width() * (i + 1) / count, bar.bottom};
        // A disabled key is drawn up even when it is the pressed one. An index that matches no
        // key, such as -1, draws them all up.
        const bool down = i == pressed && key.enabled;
        DrawButtonFace(dc, face, down, skin->button.background, skin->button.selectedBackground,
                       gradients);
        dc.SetTextColor(!key.enabled ? skin->menu.disabled
                        : down       ? skin->button.selected
                                     : skin->button.text);
        Rect text = face;
        dc.DrawText(key.text, text,
                    platform::kTextCenter | platform::kTextVCenter | platform::kTextSingleLine |
                        platform::kTextNoPrefix);
    }
}

void Frame::UpdateSoftKeys() {
    std::lock_guard lock(lock_);
    platform::Window* window = GetWindow();
    if (current_ != nullptr) {
        // Comes before the questions below, so the view has refreshed itself by the time it
        // answers them. It happens even without a window.
        current_->Refresh();
    }
    if (window == nullptr) {
        return;
    }
    for (int i = 0; i < window->SoftKeyCount(); ++i) {
        platform::SoftKey key = window->GetSoftKey(i);
        if (key.popup) {
            continue;  // opens its menu; the menu is brought up to date when it opens
        }
        CommandItem item(key.command, false);
        UpdateCommand(item);
        // Changes go into a copy, and the window is given it only if it differs from the key
        // already there.
        platform::SoftKey updated = key;
        if (!item.GetText().empty() && item.GetText() != key.text) {
            updated.text = item.GetText();
        }
        updated.enabled = item.IsEnabled();
        if (!(updated == key)) {
            window->SetSoftKey(i, updated);
        }
    }
}

// If there is no window or the menu cannot be loaded, the present soft keys stay as they are.
void Frame::SetMenuBar(uint16_t id) {
    std::lock_guard lock(lock_);
    platform::Window* window = GetWindow();
    platform::Menu bar;
    if (window == nullptr || !LoadMenu(id, bar)) {
        return;
    }
    std::vector<platform::SoftKey> keys;
    for (platform::MenuItem& entry : bar.items) {
        if (entry.separator) {
            continue;
        }
        platform::SoftKey key;
        key.text = entry.text;
        if (entry.popup) {
            key.popup = true;
            // The submenu can be moved out because bar is a local copy. Its entries are not put to
            // the view here.
            key.menu.items = std::move(entry.submenu);
        } else {
            key.command = entry.id;
        }
        keys.push_back(std::move(key));
    }
    window->SetSoftKeys(std::move(keys));
    FitToWorkArea();
}

// The lock covers only the reading of the pointer. The view remains the frame's and may be
// destroyed when it is replaced, so a caller that goes on using the pointer must hold Lock() for
// that time.
View* Frame::GetCurrentView() const {
    std::lock_guard lock(lock_);
    return current_.get();
}

View* Frame::GetPointerTarget() const {
    std::lock_guard lock(lock_);
    return pointerTarget_;
}

View* Frame::GetFocusedView() const {
    std::lock_guard lock(lock_);
    return focused_;
}

View* Frame::GetOverlay() const {
    std::lock_guard lock(lock_);
    return overlay_;
}

void Frame::SetAnimation(bool on) {
    std::lock_guard lock(lock_);
    animation_ = on;
}

bool Frame::Animation() const {
    std::lock_guard lock(lock_);
    return animation_;
}

// Takes ownership of the view; null leaves the frame empty. The old view is deactivated and
// destroyed before the new one becomes current, so the two are never current together.
void Frame::SetCurrentView(std::unique_ptr<View> view, bool animated) {
    std::lock_guard lock(lock_);
    // Must come first: the callback of the earlier slide lifts its own freeze and activates its
    // view while that view is still current.
    FinishTransition();
    pointerTarget_ = nullptr;
    platform::Window* window = GetWindow();
    // Decided before current_ is emptied below. The first view has no old screen to push out and
    // appears directly, as does any view while there is no window.
    const bool slide = animated && animation_ && current_ != nullptr && window != nullptr;
    const Rect client = GetClientRect();

    if (current_ != nullptr) {
        std::unique_ptr<View> old = std::move(current_);
        old->Activate(false);
        // Frozen before the old view dies, so that Invalidate calls made during its destruction
        // are ignored. Each of the three paths below lifts this freeze once: no view, no slide,
        // and the slide's callback.
        Freeze(true);
        old.reset();
    } else {
        Freeze(true);
    }
    current_ = std::move(view);
    View* shown = current_.get();
    if (shown == nullptr) {
        Freeze(false);
        Invalidate();
        if (window != nullptr) {
            window->Update();
        }
        return;
    }
    shown->SetTag(shown->GetTag());

    if (!slide) {
        shown->OnShown();
        FitToWorkArea();
        if (window != nullptr) {
            shown->Layout(window->Measurer(), client);
        }
        shown->Refresh();
        // Must precede Invalidate, which does nothing while the frame is frozen.
        Freeze(false);
        shown->Activate(true);
        Invalidate();
        if (window != nullptr) {
            window->Update();
        }
        return;
    }

    // The view is laid out and refreshed before the slide because the transition paints it into
    // its buffer just once. It stays inactive until the callback runs.
    shown->Layout(window->Measurer(), client);
    shown->Activate(false);
    shown->Refresh();
    RunTransition(client, shown, [this, shown](bool exists) {
        // Lifted even when the view is gone, because the freeze was taken for the frame and would
        // otherwise block painting from then on. After that, shown is only compared until it is
        // known to be still current.
        Freeze(false);
        // The view may have been replaced while it slid in.
        if (!exists || current_.get() != shown) {
            return;
        }
        shown->Activate(true);
        shown->OnShown();
        FitToWorkArea();
        if (GetWindow() != nullptr) {
            GetWindow()->Update();
        }
    });
}

Rect Frame::GetClientRect() const {
    platform::Window* window = GetWindow();
    return window == nullptr ? Rect{} : window->ClientRect();
}

void Frame::OnPaint(platform::DeviceContext& dc) {
    std::lock_guard lock(lock_);
    // Checked before the freeze, because a slide started by SetCurrentView runs while the frame is
    // frozen and still has to paint.
    if (transition_ != nullptr) {
        PaintTransition(dc);
        return;
    }
    if (IsFrozen()) {
        return;
    }
    const bool layout = needsLayout_.load();
    if (layout) {
        // Runs before the client rectangle is read, so the layout uses the size after any move.
        FitToWorkArea();
    }
    const Rect client = GetClientRect();
    const Rect clip = dc.ClipBox();
    OffscreenBuffer buffer(dc, clip);
    // If no buffer could be made, everything is painted straight to the window instead.
    platform::DeviceContext& target = buffer ? *buffer.Dc() : dc;
    PaintBackground(target, client);
    if (layout) {
        // Cleared before Layout, not after it: an Invalidate from another thread during the layout
        // then sets the flag again and is not lost.
        needsLayout_.store(false);
        if (current_ != nullptr) {
            current_->Layout(target, client);
        }
    }
    if (current_ != nullptr) {
        current_->Paint(target);
    }
    if (overlay_ != nullptr) {
        overlay_->Paint(target);
    }
    PaintDecorations(target, client);
    if (buffer) {
        BlitBuffer(buffer, dc, clip);
    }
}

void Frame::InvalidateView(View* view) {
    if (view != nullptr) {
        Invalidate(view->GetRect());
    }
}

void Frame::PaintBackground(platform::DeviceContext&, const Rect&) {}
void Frame::PaintDecorations(platform::DeviceContext&, const Rect&) {}

// The flag is set before the window is told, so the repaint that follows finds it. Even a small
// rectangle causes a layout of the whole current view.
void Frame::Invalidate(const Rect& rect) {
    platform::Window* window = GetWindow();
    if (IsFrozen() || window == nullptr) {
        return;
    }
    needsLayout_.store(true);
    window->Invalidate(rect);
}

void Frame::Invalidate() {
    platform::Window* window = GetWindow();
    if (IsFrozen() || window == nullptr) {
        return;
    }
    needsLayout_.store(true);
    window->InvalidateAll();
}

// Calls nest and must balance: after on, on, off the count is 1 and Invalidate is still ignored,
// although the window is enabled again. One "off" too many gives -1, which also counts as frozen.
// Lifting the last freeze repaints nothing, so callers ask for that themselves.
void Frame::Freeze(bool on) {
    freeze_.fetch_add(on ? 1 : -1);
    if (GetWindow() != nullptr) {
        GetWindow()->Enable(!on);
    }
}

bool Frame::FocusNext() {
    return MoveFocus(1);
}

bool Frame::FocusPrevious() {
    return MoveFocus(-1);
}

// Callers hold the lock, have checked the index and have already taken the focus from the previous
// view.
bool Frame::FocusView(size_t index) {
    focused_ = focusable_[index];
    if (GetWindow() != nullptr) {
        GetWindow()->SetFocusToWindow();
    }
    focused_->SetFocused(true);
    return true;
}

// Walks a ring made of the registered views followed by the usable native controls; direction is 1
// or -1. With three views and two controls, a step forward from the third view reaches the first
// control, and a step back from the first view reaches the last control. The result is false only
// when both lists are empty.
bool Frame::MoveFocus(int direction) {
    std::lock_guard lock(lock_);
    platform::Window* window = GetWindow();
    std::vector<platform::NativeControl> natives;
    if (window != nullptr) {
        for (const platform::NativeControl& control : window->NativeControls()) {
            if (control.visible && control.enabled && control.tabStop) {
                natives.push_back(control);
            }
        }
    }
    const bool forward = direction > 0;
    // The window needs no null check here: natives is filled only when there is one.
    auto focusNativeAtEnd = [&] {
        if (natives.empty()) {
            return false;
        }
        window->FocusNativeControl(forward ? natives.front().id : natives.back().id);
        return true;
    };
    auto focusViewAtEnd = [&] {
        if (focusable_.empty()) {
            return false;
        }
        return FocusView(forward ? 0 : focusable_.size() - 1);
    };

    if (focused_ != nullptr) {
        const auto found = std::find(focusable_.begin(), focusable_.end(), focused_);
        std::exchange(focused_, nullptr)->SetFocused(false);
        if (found != focusable_.end()) {
            // Signed, so that stepping back from index 0 gives a testable -1 and not a huge
            // unsigned number.
            const auto index = static_cast<std::ptrdiff_t>(found - focusable_.begin()) + direction;
            if (index >= 0 && static_cast<size_t>(index) < focusable_.size()) {
                return FocusView(static_cast<size_t>(index));
            }
        }
        // Past the end of the views: on to the native controls, or round the views again
        // when there are none.
        return focusNativeAtEnd() || focusViewAtEnd();
    }

    // No view has the focus, so the starting point is the native control that has it, if that
    // control is in the filtered list.
    const int nativeId = window == nullptr ? -1 : window->FocusedNativeControl();
    const auto native =
        std::find_if(natives.begin(), natives.end(),
                     [&](const platform::NativeControl& c) { return c.id == nativeId; });
    if (native != natives.end()) {
        const auto index = static_cast<std::ptrdiff_t>(native - natives.begin()) + direction;
        if (index >= 0 && static_cast<size_t>(index) < natives.size()) {
            window->FocusNativeControl(natives[static_cast<size_t>(index)].id);
            return true;
        }
        // Past either end of the controls the ring goes on with the views, and returns to the
        // controls only when there are no views.
        return focusViewAtEnd() || focusNativeAtEnd();
    }
    // Nothing known has the focus: forward starts at the first view, backward at the last.
    return focusViewAtEnd() || focusNativeAtEnd();
}

// The order of registration is the order in which the focus moves. Registering again keeps the
// view's old place. The list does not own its views, so each must be unregistered before it dies.
void Frame::RegisterView(View* view) {
    std::lock_guard lock(lock_);
    if (view != nullptr &&
        std::find(focusable_.begin(), focusable_.end(), view) == focusable_.end()) {
        focusable_.push_back(view);
    }
}

// The pointer is only compared and never followed, because the view may already be in its
// destructor.
void Frame::UnregisterView(View* view) {
    std::lock_guard lock(lock_);
    std::erase(focusable_, view);
    if (pointerTarget_ == view) {
        pointerTarget_ = nullptr;
    }
    if (focused_ == view) {
        focused_ = nullptr;
    }
    if (overlay_ == view) {
        overlay_ = nullptr;
    }
    if (transition_ != nullptr && transition_->view == view) {
        // The slide itself goes on; later steps no longer touch the view, and the callback is told
        // that it is gone.
        transition_->view = nullptr;
    }
    if (current_.get() == view) {
        // Someone else is destroying it: let go without deleting it twice.
        (void)current_.release();
    }
}

// Turning off a view that is not the present overlay does nothing, so a late "off" cannot remove
// the overlay that took its place.
void Frame::SetOverlay(View* view, bool on) {
    std::lock_guard lock(lock_);
    if (on) {
        overlay_ = view;
    } else if (overlay_ == view) {
        overlay_ = nullptr;
    } else {
        return;
    }
    if (pointerTarget_ != nullptr && !on && pointerTarget_ == view) {
        pointerTarget_ = nullptr;
    }
    Invalidate();
}

void Frame::FitToWorkArea() {
    platform::Window* window = GetWindow();
    if (window == nullptr) {
        return;
    }
    const Rect work = window->WorkArea();
    // OnSize and OnPaint call this repeatedly; once the window stands on the work area no further
    // move is made.
    if (window->WindowRect() != work) {
        window->MoveTo(work);
    }
}

void Frame::OnCommand(uint16_t id) {
    CommandItem item(id, true);
    UpdateCommand(item);
}

// The lock stays held while the menu is open. Being recursive, it lets this thread enter the frame
// again, while other threads wait for it.
uint16_t Frame::ShowContextMenu(Point point, uint16_t menuId) {
    std::lock_guard lock(lock_);
    platform::Window* window = GetWindow();
    platform::Menu resource;
    if (window == nullptr || !LoadMenu(menuId, resource) || resource.items.empty() ||
        !resource.items.front().popup) {
        return 0;
    }
    platform::Menu popup;
    popup.items = std::move(resource.items.front().submenu);
    UpdatePopupMenu(popup);
    const uint16_t chosen = window->TrackPopupMenu(popup, point);
    if (chosen != 0) {
        // Carries the list that UpdatePopupMenu filled, so entries inserted by the view are still
        // there when the chosen command is carried out.
        MenuCommandItem item(chosen, true, &popup.items);
        UpdateCommand(item);
    }
    return chosen;
}

// With this base version SetMenuBar and ShowContextMenu find no menu and do nothing.
bool Frame::LoadMenu(uint16_t, platform::Menu&) {
    return false;
}

void Frame::RunTransition(const Rect& area, View* view, std::function<void(bool)> done) {
    std::lock_guard lock(lock_);
    FinishTransition();
    platform::Window* window = GetWindow();
    // With nothing to slide, the callback runs before this method returns, so callers must have
    // their state ready before the call.
    if (window == nullptr || area.Empty()) {
        if (done) {
            done(true);
        }
        return;
    }
    // The side alternates only for slides that really start; the early return above leaves it
    // unchanged.
    const bool fromRight = std::exchange(nextFromRight_, !nextFromRight_);
    transition_ = std::make_unique<Transition>(
        Transition{ScreenTransition(area, fromRight), view, std::move(done), {}, 0});
    // Undoes the disabling done by Freeze, so the window is enabled during the slide. The freeze
    // count is untouched, and Invalidate stays ignored.
    window->Enable(true);
    if (pauseAnimations) {
        pauseAnimations(area);
    }
    // The first repaint fills the buffer; the screen still shows the old view until then.
    transition_->timer =
        window->StartTimer(ScreenTransition::kStepMs, [this] { StepTransition(); });
}

bool Frame::InTransition() const {
    std::lock_guard lock(lock_);
    return transition_ != nullptr;
}

void Frame::StepTransition() {
    std::lock_guard lock(lock_);
    // A tick that arrives after the slide has ended finds no record and does nothing.
    if (transition_ == nullptr) {
        return;
    }
    platform::Window* window = GetWindow();
    const int dx = transition_->slide.Step();
    // A program that is quitting does not wait for the remaining steps.
    if (transition_->slide.Done() || GetQuitSignal().IsQuitting()) {
        FinishTransition();
        return;
    }
    if (dx != 0) {
        // Shifts the pixels already on the window by this step; the Update below then lets OnPaint
        // fill in the part of the new screen that has come in.
        window->Scroll(transition_->slide.Area(), dx, 0);
    }
    window->Update();
}

void Frame::FinishTransition() {
    std::lock_guard lock(lock_);
    if (transition_ == nullptr) {
        return;
    }
    // Taken out of transition_ first, so the code called below sees no running slide and a nested
    // FinishTransition returns at once.
    std::unique_ptr<Transition> ended = std::move(transition_);
    // Set directly, and the window is invalidated directly below, because the frame's own
    // Invalidate would be ignored while the freeze is still on.
    needsLayout_.store(true);
    platform::Window* window = GetWindow();
    if (window != nullptr) {
        if (ended->timer != 0) {
            window->StopTimer(ended->timer);
        }
        // The new screen in full; the views paint it again as they are now.
        window->Invalidate(ended->slide.Area());
    }
    if (resumeAnimations) {
        resumeAnimations();
    }
    // Comes last, when the timer is stopped and the animations are resumed, since the callback may
    // start new work on the frame.
    if (ended->done) {
        ended->done(ended->view != nullptr);
    }
}

// Called by OnPaint with the lock held and a transition present. The new screen is painted once
// into a buffer for the whole area; later repaints only copy from it, so changes in the view show
// after the slide.
void Frame::PaintTransition(platform::DeviceContext& dc) {
    Transition& t = *transition_;
    const Rect area = t.slide.Area();
    if (t.buffer == nullptr) {
        t.buffer = std::make_unique<OffscreenBuffer>(dc, area);
        if (*t.buffer) {
            platform::DeviceContext& target = *t.buffer->Dc();
            const Rect client = GetClientRect();
            PaintBackground(target, client);
            if (t.view != nullptr) {
                t.view->Paint(target);
            }
            PaintDecorations(target, client);
        }
    }
    // A buffer that could not be made is kept and not tried again. The slide then paints nothing,
    // and the repaint requested at its end shows the new screen.
    if (!*t.buffer) {
        return;
    }
    // Only the part of the new screen that has come in; the old screen is the window's own
    // pixels, moved by the scrolling.
    const Rect part = dc.ClipBox().Intersect(t.slide.Visible());
    if (!part.Empty()) {
        // The buffer holds the screen at its final place, so the shift is subtracted to find the
        // source: with a shift of 60, window column 100 is copied from column 40.
        BlitBuffer(*t.buffer, dc, part, Point{part.left - t.slide.Shift(), part.top});
    }
}

}  // namespace zavrik::ui
