/*
 * Acts as a window held in memory: requests are logged and their effects kept in plain members.
 * Work that would arrive later waits for an explicit call: the invalid area for PaintInvalid or
 * Update, posted commands for DeliverPosted, timers for FireTimers. The mutex is taken around the
 * log and the invalid area, and is free again before the client is called. The edit controls keep
 * their own text and selection but go through the window for focus, clipboard and the client.
 */
#include "platform/headless/RecordingWindow.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/Text.h"

namespace zavrik::platform {
namespace {

std::string RectText(const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

// The smallest box around both, so it can cover space in neither: 0,0,10,10 and 20,20,30,30 give
// 0,0,30,30. Callers leave out an empty addition, which would still stretch the box.
Rect Union(const Rect& a, const Rect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

}  // namespace

// Both contexts ask fonts_ for a font while being built, so fonts_ must be declared ahead of them.
RecordingWindow::RecordingWindow(Size size)
    : screen_(size, fonts_),
      measurer_({1, 1}, fonts_),
      workArea_(Rect::At({}, size)),
      windowRect_(Rect::At({}, size)) {}

void RecordingWindow::Record(std::string line) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(line));
}

std::vector<std::string> RecordingWindow::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void RecordingWindow::ClearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

std::optional<Rect> RecordingWindow::InvalidArea() const {
    std::lock_guard lock(mutex_);
    return invalid_;
}

void RecordingWindow::Invalidate(const Rect& rect) {
    const Rect part = rect.Intersect(ClientRect());
    std::lock_guard lock(mutex_);
    // The log gets the rectangle as asked for, even when no part of it lies in the client area.
    calls_.push_back("invalidate " + RectText(rect));
    if (!part.Empty()) {
        invalid_ = invalid_ ? Union(*invalid_, part) : part;
    }
}

void RecordingWindow::InvalidateAll() {
    std::lock_guard lock(mutex_);
    calls_.push_back("invalidate all");
    invalid_ = ClientRect();
}

bool RecordingWindow::PaintInvalid() {
    std::optional<Rect> area;
    {
        std::lock_guard lock(mutex_);
        // Emptied before painting, so whatever OnPaint invalidates is kept for the next paint.
        // Without a client the area is dropped.
        area = std::exchange(invalid_, std::nullopt);
    }
    if (!area || client_ == nullptr) {
        return false;
    }
    // Save and Restore keep the clip and any colours or font the client sets from leaking into the
    // next paint.
    screen_.Save();
    screen_.SetClip(*area);
    client_->OnPaint(screen_);
    screen_.Restore();
    return true;
}

void RecordingWindow::Update() {
    Record("update");
    PaintInvalid();
}

void RecordingWindow::Scroll(const Rect& area, int dx, int dy) {
    Record("scroll " + RectText(area) + " by " + std::to_string(dx) + "," + std::to_string(dy));
    const Rect uncovered = screen_.Scroll(area, dx, dy);
    // The strip laid bare is only marked here; it is painted by a later PaintInvalid.
    if (!uncovered.Empty()) {
        std::lock_guard lock(mutex_);
        invalid_ = invalid_ ? Union(*invalid_, uncovered) : uncovered;
    }
}

void RecordingWindow::PostCommand(uint16_t id) {
    Record("post " + std::to_string(id));
    posted_.push_back(id);
}

void RecordingWindow::SendCommand(uint16_t id) {
    Record("send " + std::to_string(id));
    if (client_ != nullptr) {
        client_->OnCommand(id);
    }
}

void RecordingWindow::DeliverPosted() {
    // Taken out first, so a command posted by a handler waits for the next delivery and does not
    // disturb this loop.
    std::vector<uint16_t> posted = std::move(posted_);
    posted_.clear();
    for (uint16_t id : posted) {
        if (client_ != nullptr) {
            client_->OnCommand(id);
        }
    }
}

void RecordingWindow::MoveTo(const Rect& rect) {
    Record("move " + RectText(rect));
    windowRect_ = rect;
}

void RecordingWindow::Enable(bool on) {
    Record(on ? "enable" : "disable");
    enabled_ = on;
}

void RecordingWindow::SetFocusToWindow() {
    Record("focus window");
    // -1 stands for the window itself having the focus.
    focusedNative_ = -1;
}

void RecordingWindow::FocusNativeControl(int id) {
    Record("focus control " + std::to_string(id));
    focusedNative_ = id;
}

void RecordingWindow::SetSoftKeys(std::vector<SoftKey> keys) {
    Record("soft keys " + std::to_string(keys.size()));
    softKeys_ = std::move(keys);
}

SoftKey RecordingWindow::GetSoftKey(int index) const {
    // An index out of range reads as a default key; SetSoftKey ignores one without logging it.
    return index < 0 || index >= SoftKeyCount() ? SoftKey{} : softKeys_[static_cast<size_t>(index)];
}

void RecordingWindow::SetSoftKey(int index, const SoftKey& key) {
    if (index < 0 || index >= SoftKeyCount()) {
        return;
    }
    Record("soft key " + std::to_string(index) + " " + WideToUtf8(key.text) +
           (key.enabled ? "" : " (greyed)"));
    softKeys_[static_cast<size_t>(index)] = key;
}

uint16_t RecordingWindow::TrackPopupMenu(Menu& menu, Point point) {
    Record("popup at " + std::to_string(point.x) + "," + std::to_string(point.y));
    lastPopup_ = menu;
    // The answer is set beforehand and is not checked against the menu.
    return popupChoice_;
}

int RecordingWindow::StartTimer(uint32_t periodMs, std::function<void()> onExpiry) {
    const int id = nextTimer_++;
    Record("timer " + std::to_string(id) + " every " + std::to_string(periodMs) + " ms");
    timers_[id] = std::move(onExpiry);
    return id;
}

void RecordingWindow::StopTimer(int id) {
    Record("stop timer " + std::to_string(id));
    timers_.erase(id);
}

// Runs each timer once, whatever its period, which is only logged. Returns how many ran.
int RecordingWindow::FireTimers() {
    // The ids are gathered first because callbacks may change timers_. A timer started meanwhile
    // waits for the next call, and one stopped by an earlier callback is skipped.
    std::vector<int> ids;
    for (const auto& [id, fn] : timers_) {
        ids.push_back(id);
    }
    int ran = 0;
    for (int id : ids) {
        auto found = timers_.find(id);
        if (found != timers_.end()) {
            // A copy: the timer may stop itself while it runs.
            std::function<void()> fn = found->second;
            fn();
            ++ran;
        }
    }
    return ran;
}

std::vector<NativeControl> RecordingWindow::NativeControls() const {
    std::vector<NativeControl> controls = natives_;
    for (const auto& editor : editors_) {
        controls.push_back({editor->Id(), editor->IsVisible(), true, true});
    }
    return controls;
}

// The window owns the editor. The pointer stays good while other editors are added, until
// DestroyEditControl is called with its id.
EditControl* RecordingWindow::CreateEditControl(int id) {
    Record("create editor " + std::to_string(id));
    editors_.push_back(std::make_unique<RecordingEditControl>(*this, id));
    return editors_.back().get();
}

void RecordingWindow::DestroyEditControl(int id) {
    const auto erased =
        std::erase_if(editors_, [id](const auto& editor) { return editor->Id() == id; });
    if (erased == 0) {
        return;
    }
    Record("destroy editor " + std::to_string(id));
    // Focus falls back to the window, so it never names an editor that is gone.
    if (focusedNative_ == id) {
        focusedNative_ = -1;
    }
}

void RecordingWindow::Minimize() {
    Record("minimize");
}

void RecordingWindow::Raise() {
    Record("raise");
}

void RecordingWindow::SetFullScreen(bool on) {
    Record(on ? "full screen" : "normal screen");
}

RecordingEditControl* RecordingWindow::Editor(int id) const {
    for (const auto& editor : editors_) {
        if (editor->Id() == id) {
            return editor.get();
        }
    }
    return nullptr;
}

void RecordingEditControl::SetText(const WString& text) {
    text_ = text;
    selStart_ = selEnd_ = static_cast<int>(text_.size());
    Changed();
}

void RecordingEditControl::GetSelection(int& start, int& end) const {
    start = selStart_;
    end = selEnd_;
}

// Start may end up greater than end; the methods that use the selection sort the two first.
void RecordingEditControl::SetSelection(int start, int end) {
    const int size = static_cast<int>(text_.size());
    // -1 (or anything past the end) stands for the end, as in the native editors.
    selStart_ = start < 0 || start > size ? size : start;
    selEnd_ = end < 0 || end > size ? size : end;
}

void RecordingEditControl::ReplaceSelection(const WString& text) {
    const auto from = static_cast<size_t>(std::min(selStart_, selEnd_));
    const auto to = static_cast<size_t>(std::max(selStart_, selEnd_));
    // With "abcdef", a selection from 4 to 1 and "X", the text becomes "aXef" and the caret goes
    // to 2. An empty selection makes this a plain insert.
    text_.replace(from, to - from, text);
    selStart_ = selEnd_ = static_cast<int>(from + text.size());
    Changed();
}

void RecordingEditControl::SetMargins(int left, int right) {
    leftMargin_ = left;
    rightMargin_ = right;
}

bool RecordingEditControl::Press(int event, uint32_t key) {
    // The hook sees every event first, and its true stops the edit. Press returns true in no other
    // case.
    if (hook_ && hook_(event, key)) {
        return true;
    }
    if (event != 2) {
        return false;
    }
    if (key == 13) {
        ReplaceSelection(u"\r\n");
    } else if (key == 8) {
        if (selStart_ == selEnd_ && selStart_ > 0) {
            const size_t at = static_cast<size_t>(selStart_);
            // Key 13 inserts two characters, so key 8 removes such a pair as one. With the caret
            // at 3 behind "a\r\n", the start moves to 1 and "a" is left.
            const bool pair = at >= 2 && text_[at - 1] == u'\n' && text_[at - 2] == u'\r';
            selStart_ -= pair ? 2 : 1;
        }
        ReplaceSelection(u"");
    } else if (key >= 32) {
        ReplaceSelection(WString(1, static_cast<char16_t>(key)));
    }
    return false;
}

void RecordingEditControl::SetFocus() {
    window_.FocusNativeControl(id_);
}

bool RecordingEditControl::HasFocus() const {
    return window_.FocusedNativeControl() == id_;
}

void RecordingEditControl::Copy() {
    const auto from = static_cast<size_t>(std::min(selStart_, selEnd_));
    const auto to = static_cast<size_t>(std::max(selStart_, selEnd_));
    // Without a selection the clipboard keeps what it had.
    if (to > from) {
        window_.SetClipboardText(text_.substr(from, to - from));
    }
}

void RecordingEditControl::Paste() {
    ReplaceSelection(window_.ClipboardText());
}

void RecordingEditControl::Cut() {
    if (selStart_ != selEnd_) {
        // Copy has to come first, since the replacement destroys the selected text.
        Copy();
        ReplaceSelection({});
    }
}

// Runs after every edit, even one that leaves the text the same: first the editor's own callback,
// then the client with event 3 and the editor's id. A handler that sets the text each time would
// come back here without end.
void RecordingEditControl::Changed() {
    if (onChange_) {
        onChange_();
    }
    if (window_.client_ != nullptr) {
        window_.client_->OnKey(3, static_cast<uint32_t>(id_));
    }
}

}  // namespace zavrik::platform
