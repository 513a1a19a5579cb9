/*
 * Builds the screen from child views and runs a type-to-filter search over the contact list. A
 * printable key that neither the list nor the panel takes opens a native edit field in OnKey;
 * later kKeyEditChanged events carry the field's text into the model's filter. Closing has two
 * stages: search_ becomes null at once, while the native control lives on until closeTimer_ fires
 * or DestroySearchField is called directly. Opening and closing the field both run Layout again,
 * because the list gives up room only while search_ is set.
 */
#include "ui/MainScreen.h"

#include <algorithm>
#include <utility>

#include "accounts/ContactStore.h"
#include "core/Commands.h"
#include "core/Events.h"
#include "core/Settings.h"
#include "media/ContactStatusPicture.h"
#include "media/SkinManager.h"
#include "net/StatusBoard.h"
#include "ui/Frame.h"
#include "ui/MainMenus.h"
#include "ui/TextFieldCommands.h"

namespace zavrik::ui {

using platform::Rect;

namespace {

constexpr uint32_t kKeyEscape = 27;
// Shares of the laid-out height. They are lower bounds: Layout enlarges the panel for its content
// and the button row for its tallest picture.
constexpr int kPanelPercent = 25;
constexpr int kButtonPercent = 10;
constexpr int kButtonPercentWithInputPanel = 15;

// The picture is a pointer to member, so the table stays constant while the image is looked up in
// whichever skin is current.
struct ButtonSpec {
    uint16_t command;
    SkinPicture Skin::Icons::*picture;
};
// Left to right; the index here is also the index into buttons_ and Parts::buttons, so all three
// must keep the same order and length.
constexpr ButtonSpec kButtons[] = {
    {kCmdColumnBack, &Skin::Icons::buttonLeft},
    {kCmdOpenChat, &Skin::Icons::buttonSend},
    {kCmdColumnNext, &Skin::Icons::buttonRight},
};

// Encodes a code point as UTF-16. U+1F600 leaves v = 0xF600, giving 0xD800 + 0x3D = 0xD83D and
// 0xDC00 + 0x200 = 0xDE00. A value above 0x10FFFF appends nothing.
void AppendCharacter(WString& text, uint32_t key) {
    if (key >= 0x10000 && key <= 0x10FFFF) {
        const uint32_t v = key - 0x10000;
        text += static_cast<char16_t>(0xD800 + (v >> 10));
        text += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else if (key < 0x10000) {
        text += static_cast<char16_t>(key);
    }
}

}  // namespace

MainScreen::MainScreen(Frame* frame, ContactListModel& model)
    : MainScreen(frame, model, GetContactStore(), GetStatusBoard(), {}) {}

MainScreen::MainScreen(Frame* frame, ContactListModel& model, ContactStore& store,
                       StatusBoard& board, StatusLine::ConnectWanted wanted)
    : View(frame),
      model_(model),
      panel_(std::make_unique<HistoryPanel>(frame, store)),
      status_(std::make_unique<StatusLine>(frame, board, std::move(wanted))),
      list_(std::make_unique<ContactListView>(frame, model)) {
    for (auto& button : buttons_) {
        button = std::make_unique<PushButton>(frame);
    }
    // The destructor must unsubscribe with this same function and context pair.
    UiEvents().Subscribe(&MainScreen::OnUiEvent, this);
}

MainScreen::~MainScreen() {
    UiEvents().Unsubscribe(&MainScreen::OnUiEvent, this);
    platform::Window* window = Window();
    if (closeTimer_ != 0 && window != nullptr) {
        window->StopTimer(closeTimer_);
    }
    // Either condition means the native field still exists, open or waiting for its timer. Its
    // hooks capture this object, so it must go before the object does. The model is only
    // referenced here and would otherwise keep the narrowed list.
    if (search_ != nullptr || closeTimer_ != 0) {
        model_.SetFilter(u"");
        if (window != nullptr) {
            window->DestroyEditControl(kSearchFieldId);
        }
    }
}

platform::Window* MainScreen::Window() const {
    return GetFrame() != nullptr ? GetFrame()->GetWindow() : nullptr;
}

void MainScreen::OnUiEvent(int code, void* context) {
    auto* self = static_cast<MainScreen*>(context);
    if (code != kUiLayoutChanged || self->GetFrame() == nullptr ||
        !GetSettings().IsOn(Setting::automessage)) {
        return;
    }
    const Rect client = self->GetFrame()->GetClientRect();
    // A square client counts as portrait, so 480 by 480 posts nothing.
    if (client.Width() > client.Height()) {
        // Turning the device to landscape opens the chat with the selected contact.
        self->GetFrame()->PostCommand(kCmdOpenChat, false);
    }
}

void MainScreen::SetTag(uint32_t tag) {
    View::SetTag(tag);
    if (GetFrame() != nullptr) {
        GetFrame()->SetMenuBar(kMenuBar);
    }
    list_->SetTag(tag);
    panel_->SetTag(tag);
    status_->SetTag(tag);
    const std::shared_ptr<const Skin> skin = CurrentSkin();
    for (size_t i = 0; i < buttons_.size(); ++i) {
        // Stays empty when there is no skin; the button still gets its command.
        ImageRef picture;
        if (skin != nullptr) {
            picture = (skin->icons.*kButtons[i].picture).image;
        }
        buttons_[i]->SetCommand(kButtons[i].command, 0, picture);
        buttons_[i]->SetTag(tag);
    }
}

void MainScreen::OnShown() {
    // No on-screen keyboard for the list: it is asked for only while searching.
}

void MainScreen::Refresh() {
    for (auto& button : buttons_) {
        button->Refresh();
    }
}

// With the input panel up, a resize hands the focus back to the field; otherwise it ends the
// search. Without a query InputPanelShown() is false, so there any resize ends it.
void MainScreen::OnResize() {
    if (InputPanelShown()) {
        if (search_ != nullptr) {
            search_->SetFocus();
        }
    } else if (search_ != nullptr) {
        CloseSearch();
    }
}

void MainScreen::UpdateCommand(CommandItem& item) {
    // While searching, the field's edit commands come first.
    if (search_ != nullptr && UpdateTextFieldCommand(item, search_, Window())) {
        return;
    }
    // The list is asked before the panel, and the first to mark the item changed ends the chain.
    list_->UpdateCommand(item);
    if (item.IsChanged()) {
        return;
    }
    panel_->UpdateCommand(item);
}

bool MainScreen::OnKey(int event, uint32_t key) {
    if (search_ != nullptr) {
        // Esc in the field reaches the window as Back: both end the search here, so the
        // frame does not take them for leaving the screen while the field is open.
        if ((event == kKeyChar && (key == kKeyBack || key == kKeyEscape)) ||
            (event == kKeyDown && key == kKeyEscape)) {
            CloseSearchLater();
            return true;
        }
        // The key-down half of Back is kept from the list and the panel; the kKeyChar that carries
        // Back is what closes the search.
        if (event == kKeyDown && key == kKeyBack) {
            return false;
        }
    }
    if (list_->OnKey(event, key) || panel_->OnKey(event, key)) {
        return true;
    }
    if (event == kKeyEditChanged) {
        // For this event the key holds the control's id, so changes in another edit control of the
        // window do not touch the filter.
        if (search_ == nullptr || key != static_cast<uint32_t>(kSearchFieldId)) {
            return false;
        }
        model_.SetFilter(search_->GetText());
        return true;
    }
    // Control characters below 0x20 and Delete (0x7F) do not start a search.
    if (event == kKeyChar && key >= 0x20 && key != 0x7F) {
        OpenSearch();
        // There is no window, or the control could not be created.
        if (search_ == nullptr) {
            return false;
        }
        // The first typed character starts the search; digits too, since a desktop keyboard
        // does not type them into the field by itself.
        WString typed;
        AppendCharacter(typed, key);
        search_->ReplaceSelection(typed);
        return true;
    }
    return false;
}

int MainScreen::SearchFieldHeight(platform::TextMeasurer& measurer) const {
    const std::shared_ptr<const Skin> skin = CurrentSkin();
    const platform::Font* font = skin != nullptr ? skin->screen.font.Resolve() : nullptr;
    // The measurer is shared with the caller, so the font selected before is put back after
    // measuring.
    const platform::Font* before = font != nullptr ? measurer.SelectFont(font) : nullptr;
    platform::Size space;
    const int height = measurer.TextExtent(u" ", space) ? space.cy : 0;
    if (before != nullptr) {
        measurer.SelectFont(before);
    }
    // The field is a multi-line editor (it gets Enter and the arrows first): two lines.
    return height * 2;
}

void MainScreen::OpenSearch() {
    platform::Window* window = Window();
    if (window == nullptr) {
        return;
    }
    if (search_ == nullptr) {
        DestroySearchField();  // one still waiting to go: its id is taken again now
        // The window owns the control; search_ is a borrowed pointer and the control is destroyed
        // by its id.
        search_ = window->CreateEditControl(kSearchFieldId);
        if (search_ == nullptr) {
            return;
        }
        if (const std::shared_ptr<const Skin> skin = CurrentSkin()) {
            search_->SetFont(skin->screen.font.Resolve());
            const int margin = StatusIconSize(*skin) / 4;
            search_->SetMargins(margin, margin);
        }
        search_->SetKeyHook([this](int event, uint32_t key) { return SearchHook(event, key); });
        search_->SetMenuHook([this](platform::Point point) { return SearchMenu(point); });
        // search_ is already set, so this reserves the strip and positions the field before it
        // becomes visible.
        Layout(window->Measurer(), rect_);
        search_->Show(true);
        if (GetFrame() != nullptr) {
            GetFrame()->Invalidate();
        }
    }
    search_->SetFocus();
}

// True means the key is used up here; false lets the field process it as well.
bool MainScreen::SearchHook(int event, uint32_t key) {
    if (search_ == nullptr) {
        return false;  // closed, waiting to be destroyed
    }
    if (event == platform::EditControl::kHookFocus) {
        // A zero key means the field has lost the focus.
        if (key == 0) {
            CloseSearchLater();
        }
        return false;
    }
    if (event == platform::EditControl::kHookAccelerator) {
        return SearchAccelerator(key);
    }
    if (event != kKeyDown) {
        return false;
    }
    switch (key) {
        case kKeyEnter:
        case kKeyEscape:
            CloseSearchLater();
            return true;
        case kKeyUpArrow:
        case kKeyDownArrow:
            // The list's answer is ignored: the key is used up either way, so the caret does not
            // move between lines.
            list_->OnKey(kKeyDown, key);
            return true;
        case kKeyLeftArrow:
        case kKeyRightArrow:
            // The list moves by a column; the caret moves as well.
            list_->OnKey(kKeyDown, key);
            return false;
        default:
            return false;
    }
}

bool MainScreen::SearchMenu(platform::Point point) {
    if (search_ == nullptr || GetFrame() == nullptr) {
        return false;
    }
    GetFrame()->ShowContextMenu(point, kSearchMenu);
    return true;
}

bool MainScreen::SearchAccelerator(uint32_t letter) {
    // The range is checked before narrowing to 16 bits; otherwise 0x10041 would turn into 0x41 and
    // pass for the letter A.
    const uint16_t id = letter < 0x80 ? AcceleratorCommand(static_cast<char16_t>(letter)) : 0;
    if (id == 0 || search_ == nullptr) {
        return false;
    }
    CommandItem item(id, true);
    if (!UpdateTextFieldCommand(item, search_, Window()) && GetFrame() != nullptr) {
        GetFrame()->UpdateCommand(item);
    }
    // A letter with a command counts as used even if neither the field nor the frame acted on it.
    return true;
}

void MainScreen::CloseSearch() {
    if (search_ == nullptr) {
        return;
    }
    // The first call clears the filter and starts the timer; the second finds that timer, stops it
    // and destroys the field without waiting. Reversed, the second step would find nothing due.
    CloseSearchLater();
    DestroySearchField();
}

void MainScreen::CloseSearchLater() {
    if (search_ == nullptr) {
        return;
    }
    // The hook stays until the field is destroyed: it may be the caller, and with no field
    // left it lets every key pass.
    platform::EditControl* field = std::exchange(search_, nullptr);
    // search_ is null before the field is hidden and the focus moves, so a focus-loss event raised
    // by these steps stops at the first check in SearchHook instead of closing again.
    field->Show(false);
    model_.SetFilter(u"");
    platform::Window* window = Window();
    if (window != nullptr) {
        window->SetFocusToWindow();
        if (closeTimer_ == 0) {
            closeTimer_ = window->StartTimer(0, [this] { DestroySearchField(); });
        }
        // With search_ null this gives the field's strip back to the list.
        Layout(window->Measurer(), rect_);
    }
    if (GetFrame() != nullptr) {
        GetFrame()->Invalidate();
    }
}

// closeTimer_ doubles as the flag for a closed field not yet destroyed, so calls with nothing due
// are harmless. The timer is stopped here even when it is the caller, so it cannot fire later on a
// new field with the same id.
void MainScreen::DestroySearchField() {
    if (closeTimer_ == 0) {
        return;
    }
    platform::Window* window = Window();
    if (window != nullptr) {
        window->StopTimer(closeTimer_);
        window->DestroyEditControl(kSearchFieldId);
    }
    closeTimer_ = 0;
}

void MainScreen::Layout(platform::TextMeasurer& measurer, const Rect& r) {
    View::Layout(measurer, r);
    const Settings& settings = GetSettings();
    const bool inputPanel = InputPanelShown();
    Parts p;

    const int statusHeight = status_->MeasureHeight(measurer, r);
    p.status = Rect{r.left, r.bottom - statusHeight, r.right, r.bottom};

    // An empty panel at the bottom edge, so that what is stacked above it starts from r.bottom
    // when the panel is off.
    p.panel = Rect{r.left, r.bottom, r.right, r.bottom};
    if (settings.IsOn(Setting::showhistory) && !inputPanel) {
        // For a rectangle from 0 to 480 the top is 480 - 120 - 1 = 359, a height of 121. Content
        // 150 high then moves the top up to 330.
        int top = r.bottom - (r.Height() * kPanelPercent / 100) - 1;
        const platform::Size content =
            panel_->Info().Measure(measurer, Rect{r.left, top, r.right, r.bottom});
        if (r.bottom - top < content.cy) {
            top = r.bottom - content.cy;
        }
        p.panel.top = top;
    }

    int above = p.panel.top;
    for (Rect& button : p.buttons) {
        // Buttons that are switched off get empty rectangles rather than those of an earlier
        // layout.
        button = Rect{r.left, above, r.left, above};
    }
    if (settings.IsOn(Setting::showkeys)) {
        int tallest = 0;
        if (const std::shared_ptr<const Skin> skin = CurrentSkin()) {
            for (const ButtonSpec& spec : kButtons) {
                if (const ImageRef& picture = (skin->icons.*spec.picture).image) {
                    tallest = std::max(tallest, picture->GetSize(0).cy);
                }
            }
        }
        const int percent = inputPanel ? kButtonPercentWithInputPanel : kButtonPercent;
        const int height = std::max(tallest, r.Height() * percent / 100);
        // The middle button takes the remainder of the division: a width of 320 gives 106, 108 and
        // 106.
        const int third = r.Width() / 3;
        const int top = above - height;
        p.buttons[0] = Rect{r.left, top, r.left + third, above};
        p.buttons[1] = Rect{r.left + third, top, r.right - third, above};
        p.buttons[2] = Rect{r.right - third, top, r.right, above};
        above = top;
    }

    // The panel reaches down to r.bottom and so overlaps the status line. With panel and buttons
    // both off, above equals r.bottom and the status line's top becomes the limit.
    int listBottom = std::min(above, p.status.top);
    if (search_ != nullptr) {
        const int fieldHeight = SearchFieldHeight(measurer);
        listBottom -= fieldHeight;
        p.search = Rect{r.left, listBottom, r.right, listBottom + fieldHeight};
        search_->SetRect(p.search);
    }
    // In a very low window the parts below can need more than there is; the list then gets height
    // zero, not a negative one.
    p.list = Rect{r.left, r.top, r.right, std::max(r.top, listBottom)};
    parts_ = p;

    status_->Layout(measurer, p.status);
    panel_->Layout(measurer, p.panel);
    for (size_t i = 0; i < buttons_.size(); ++i) {
        buttons_[i]->Layout(measurer, p.buttons[i]);
    }
    list_->Layout(measurer, p.list);
}

// The status line is not painted here, being the frame's overlay, and the search field is a native
// control outside this painting.
void MainScreen::Paint(platform::DeviceContext& dc) {
    list_->Paint(dc);
    panel_->Paint(dc);
    if (GetSettings().IsOn(Setting::showkeys)) {
        for (auto& button : buttons_) {
            button->Paint(dc);
        }
    }
}

View* MainScreen::HitTest(platform::Point point) {
    if (View* hit = list_->HitTest(point)) {
        return hit;
    }
    if (View* hit = panel_->HitTest(point)) {
        return hit;
    }
    // The same setting gates painting, so hidden buttons cannot be hit.
    if (GetSettings().IsOn(Setting::showkeys)) {
        for (auto& button : buttons_) {
            if (View* hit = button->HitTest(point)) {
                return hit;
            }
        }
    }
    return rect_.Contains(point) ? this : nullptr;
}

}  // namespace zavrik::ui
