/*
 * Runs one conversation's window: a title line with an unread count, a shared edit control, a send
 * button, and a panel that switches between the message list and the smiley picker. SetTag takes
 * the store's current contact and loads its unsent text, Activate attaches the edit control, and
 * Layout places the parts. Keys reach the window through OnKey or through the control's hook, and
 * menu commands through UpdateCommand; both can end in Send or CloseChat. The unsent text is saved
 * before the control is emptied or given to another contact. lock_ guards the shown contact and
 * the two header texts.
 */
#include "ui/ChatWindow.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "accounts/Account.h"
#include "accounts/ContactListModel.h"
#include "accounts/ContactStore.h"
#include "core/Clock.h"
#include "core/Commands.h"
#include "core/Events.h"
#include "core/Settings.h"
#include "core/Strings.h"
#include "history/HistoryStore.h"
#include "history/MessagePipeline.h"
#include "history/Notifier.h"
#include "media/ContactStatusPicture.h"
#include "media/SkinManager.h"
#include "platform/Shell.h"
#include "ui/Frame.h"
#include "ui/MessageEditor.h"
#include "ui/MessageListView.h"
#include "ui/PagedView.h"
#include "ui/PictureGrid.h"
#include "ui/PushButton.h"

namespace zavrik::ui {
namespace {

using platform::Point;
using platform::Rect;

constexpr uint16_t kStringWrite = 32784;
constexpr uint16_t kStringSend = 15;
constexpr uint16_t kStringClose = 16;
constexpr uint16_t kStringAuthorized = 27;
constexpr uint16_t kStringDeclined = 28;
constexpr uint32_t kContactActionAuthorize = 1;
constexpr uint32_t kContactActionDecline = 2;
constexpr int kSendButtonPercent = 20;
constexpr uint16_t kUnreadSize = 120;  // tenths of a point

// The Enter rules' memory: the last character typed into the editor and when.
struct LastCharacter {
    // Empty before the first character, after a pause of a second and after a send, so an old
    // Enter does not count as the first of a pair.
    std::optional<uint32_t> character;
    double time = 0;
};
LastCharacter gLast;

platform::MenuItem Command(uint16_t id, WStringView text) {
    platform::MenuItem item;
    item.id = id;
    item.text = WString(text);
    return item;
}

platform::MenuItem Popup(WStringView text, std::vector<platform::MenuItem> items) {
    platform::MenuItem item;
    item.text = WString(text);
    item.popup = true;
    item.submenu = std::move(items);
    return item;
}

// Builds a new vector for each call, so callers may move the items out of it.
std::vector<platform::MenuItem> EditorItems() {
    return {Command(40017, u"Вставить"), Command(40016, u"Копировать"), Command(40015, u"Вырезать"),
            Command(40018, u"Стереть все")};
}

// Asked before most moves of the focus, so that a window in the background does not take the
// keyboard.
bool InFront() {
    return platform::GetShell().WindowInForeground();
}

}  // namespace

// Fills the menu for a known id and returns true. For another id it returns false and leaves the
// menu empty, since the old items are cleared first.
bool ChatMenuResource(uint16_t id, platform::Menu& menu) {
    menu.items.clear();
    switch (id) {
        case kMenuChat: {
            std::vector<platform::MenuItem> chatting = {Command(40022, u"Цитировать"),
                                                        Command(40093, u"Выслать повторно"),
                                                        Command(40045, u"Удалить это сообщение")};
            for (platform::MenuItem& item : EditorItems()) {
                chatting.push_back(std::move(item));
            }
            chatting.push_back(Command(40207, u"Добавить цитату"));
            menu.items = {
                Popup(u"Меню",
                      {Command(kCmdChatSmileys, u"Смайлики"), Command(kCmdChatHistory, u"История"),
                       Popup(u"Смайлы", {Command(40210, u"Выбрать смайл")}),
                       Command(kCmdHistoryLoad, u"Загрузить переписку"),
                       Popup(u"Переписка", std::move(chatting)),
                       Popup(u"Настройки", {Command(40178, u"Юникод"),
                                            Command(kCmdTypenotify, u"Уведомлять о наборе"),
                                            Command(32800, u"Удалить переписку")}),
                       Command(40140, u"Контакты"), Command(40157, u"Свернуть"),
                       Command(kCmdCloseChat, u"Закрыть переписку")}),
                Command(kCmdChatSend, u"Закрыть")};
            return true;
        }
        case MessageEditor::kContextMenu: {
            std::vector<platform::MenuItem> items = EditorItems();
            items.push_back(Popup(u"Смайлы", {Command(40210, u"Выбрать смайл")}));
            items.push_back(Command(40207, u"Добавить цитату"));
            menu.items = {Popup(u"", std::move(items))};
            return true;
        }
        case kMenuMessageList:
            menu.items = {Popup(
                u"Контекстное меню",
                {Command(kCmdRecordCopy, u"Копировать"), Command(kCmdRecordQuote, u"Цитировать"),
                 Command(kCmdRecordResend, u"Выслать повторно"),
                 Command(kCmdRecordDelete, u"Удалить это сообщение"),
                 Command(32858, u"Информация о контакте"),
                 Command(kCmdChatCloseList, u"Закрыть переписку"),
                 Command(32800, u"Удалить переписку"), Command(32801, u"Удалить контакт")})};
            return true;
        default:
            return false;
    }
}

// Ownership of the list and the picker moves to the panel, and that of the button to
// sendButtonOwner_; list_, picker_ and sendButton_ are plain pointers that live as long as those
// owners.
ChatWindow::ChatWindow(Frame* frame) : View(frame) {
    sendButtonOwner_ = std::make_unique<PushButton>(frame);
    sendButton_ = sendButtonOwner_.get();
    auto list = std::make_unique<MessageListView>(frame, MessageListView::kModeChat);
    list_ = list.get();
    auto picker = std::make_unique<PictureGrid>(frame);
    picker_ = picker.get();
    panel_ = std::make_unique<PagedView>(frame);
    // The order of adding fixes the page numbers: page 0, which ShowPage(0) brings up throughout,
    // is the message list, and the picker follows it.
    panel_->AddPage(std::move(list));
    panel_->AddPage(std::move(picker));
    // The handlers are static and get this object back as their context, so the destructor must
    // unsubscribe the same pairs.
    ContactEvents().Subscribe(&ChatWindow::OnContactEvent, this);
    UiEvents().Subscribe(&ChatWindow::OnUiEvent, this);
}

// Events stop first, so no handler meets a half-destroyed window. The text is then saved while the
// edit control still holds it, and only after that is the control cleared.
ChatWindow::~ChatWindow() {
    ContactEvents().Unsubscribe(&ChatWindow::OnContactEvent, this);
    UiEvents().Unsubscribe(&ChatWindow::OnUiEvent, this);
    MessageEditor& editor = GetMessageEditor();
    if (Ref<Contact> contact = ContactInStore()) {
        KeepUnsent(*contact, editor.TrimmedText());
    }
    if (editor.Exists()) {
        // The hooks capture this window, while the control belongs to the shared editor and may
        // outlive it. Left in place, they would call into a destroyed object.
        editor.Control()->SetKeyHook(nullptr);
        editor.Control()->SetMenuHook(nullptr);
        editor.Control()->SetText(u"");
    }
    panel_.reset();
    sendButtonOwner_.reset();
}

platform::Window* ChatWindow::Window() const {
    return GetFrame() == nullptr ? nullptr : GetFrame()->GetWindow();
}

// Hands out a counted reference taken under the lock, so the contact stays alive for the caller
// even if SetShown replaces it meanwhile.
Ref<Contact> ChatWindow::Shown() const {
    std::lock_guard lock(lock_);
    return contact_;
}

void ChatWindow::SetShown(Ref<Contact> contact) {
    std::lock_guard lock(lock_);
    contact_ = std::move(contact);
}

// Gives nothing for a contact already marked removed, so that callers neither save text for it nor
// send to it. It takes no lock itself.
Ref<Contact> ChatWindow::ContactInStore() const {
    return contact_ && !contact_->IsRemoved() ? contact_ : Ref<Contact>();
}

// Uses the height found by the last Layout and takes no lock, so Paint can call it while holding
// lock_.
Rect ChatWindow::HeaderRect() const {
    return {rect_.left, rect_.top, rect_.right, rect_.top + headerHeight_};
}

WString ChatWindow::HeaderText() const {
    std::lock_guard lock(lock_);
    return WString(header_.Text());
}

WString ChatWindow::UnreadText() const {
    std::lock_guard lock(lock_);
    return WString(unread_.Text());
}

// Shown takes and releases lock_ before the model is asked for the title, and lock_ is taken again
// only to change the header. The model is thus not called with lock_ held, the same order as in
// RebuildUnread.
void ChatWindow::RebuildHeader() {
    const Ref<Contact> contact = Shown();
    WString title = contact ? GetContactListModel().ChatTitle(*contact) : WString();
    const std::shared_ptr<const Skin> skin = CurrentSkin();
    std::lock_guard lock(lock_);
    if (skin) {
        header_.DefaultStyle().textColor = skin->screen.text;
    }
    header_.SetText(title);
}

void ChatWindow::RebuildUnread() {
    // The model's lock first, then the view's.
    const WString markup = GetContactListModel().UnreadTabMarkup();
    const std::shared_ptr<const Skin> skin = CurrentSkin();
    std::lock_guard lock(lock_);
    MarkupStyle& style = unread_.DefaultStyle();
    if (skin) {
        style.textColor = skin->screen.text;
    }
    // 120 tenths make 12 points, independent of the size of the skin's own font.
    style.size = kUnreadSize;
    style.unit = kSizeTenthsOfPoint;
    unread_.SetText(markup);
}

// A change or removal of any contact rebuilds the unread text; the rest applies only when the
// event's contact is the very object shown here.
void ChatWindow::OnContactEvent(int code, const Ref<Contact>& contact, void* context) {
    auto* self = static_cast<ChatWindow*>(context);
    if (code != kContactChanged && code != kContactRemoving) {
        return;
    }
    self->RebuildUnread();
    const bool ours = contact && contact.get() == self->Shown().get();
    if (!ours) {
        return;
    }
    if (code == kContactChanged) {
        // A message for the open chat is read at once, and the count must say so.
        contact->SetUnread(0);
        GetNotifier().SetBlink(0);
        self->RebuildHeader();
        self->RebuildUnread();
        self->Invalidate();
    } else if (self->GetFrame() != nullptr) {
        // The Contact is marked removed, so the window treats it as gone from now on.
        self->GetFrame()->PostCommand(kCmdPageClose, false);
    }
}

// Both the list change and the repaint event rebuild the two texts, but only the former asks for a
// redraw here. A layout change to a client area no wider than high, such as 240 by 320, posts the
// send command if the setting is on; 320 by 240 does not.
void ChatWindow::OnUiEvent(int code, void* context) {
    auto* self = static_cast<ChatWindow*>(context);
    if (code == kUiContactListChanged || code == kUiRepaint) {
        self->RebuildHeader();
        self->RebuildUnread();
        if (code == kUiContactListChanged) {
            self->Invalidate();
        }
    } else if (code == kUiLayoutChanged && self->GetFrame() != nullptr) {
        platform::Window* window = self->Window();
        const Rect client = window ? window->ClientRect() : Rect{};
        if (client.Width() <= client.Height() && GetSettings().IsOn(Setting::automessage)) {
            self->GetFrame()->PostCommand(kCmdChatSend, false);
        }
    }
}

// Also used to switch chats within the same window: it reads the contact from the store, so
// SetCurrent must come before it. Any text of the previous contact has to be saved by then too,
// because PutText replaces it.
void ChatWindow::SetTag(uint32_t tag) {
    View::SetTag(tag);
    SetShown(GetContactStore().Current());
    if (Frame* frame = GetFrame()) {
        frame->SetMenuBar(kMenuChat);
    }
    sendButton_->SetCommand(kCmdChatSend, kStringSend);
    // Setting the same contact again is skipped, which leaves the list as it is when the tag is
    // merely set once more.
    if (list_->GetContact().get() != contact_.get()) {
        list_->SetContact(contact_);
    }
    if (contact_) {
        contact_->SetUnread(0);
        GetNotifier().SetBlink(0);
        // Called for an empty text as well, which clears what the previous chat left in the
        // editor.
        PutText(contact_->UnsentText());
    }
    RebuildHeader();
    RebuildUnread();
}

// Without an edit control the text waits in pending_ until Activate creates one. With a control it
// goes in directly, and anything still waiting is dropped as outdated.
void ChatWindow::PutText(const WString& text) {
    MessageEditor& editor = GetMessageEditor();
    if (!editor.Exists()) {
        pending_ = text;
        return;
    }
    editor.SetText(text);
    pending_.clear();
    if (InFront()) {
        editor.Control()->SetFocus();
    }
}

// Switching on creates or reuses the control, then fits, hooks and shows it. Switching off only
// unhooks and hides it, so its text stays for whoever reads it next. Without a platform window
// there is nothing to attach to, and switching on does nothing.
void ChatWindow::Activate(bool on) {
    platform::Window* window = Window();
    MessageEditor& editor = GetMessageEditor();
    if (on) {
        if (window == nullptr) {
            return;
        }
        platform::EditControl* control = editor.Ensure(*window);
        if (const std::shared_ptr<const Skin> skin = CurrentSkin()) {
            control->SetFont(skin->screen.font.Resolve());
            const int margin = StatusIconSize(*skin) / 4;
            control->SetMargins(margin, margin);
        }
        // Layout works out editorRect_, so it has to run before the rectangle is given to the
        // control and the control is shown.
        Layout(window->Measurer(), rect_);
        control->SetRect(editorRect_);
        control->SetKeyHook([this](int event, uint32_t key) { return EditorHook(event, key); });
        control->SetMenuHook([this](Point point) { return EditorMenu(point); });
        control->Show(true);
        // Text that PutText could not place earlier goes in now. An empty pending_ means nothing
        // waits, and the control's own text is left alone.
        if (!pending_.empty()) {
            editor.SetText(pending_);
            pending_.clear();
        }
        control->SetFocus();
    } else {
        if (editor.Exists()) {
            editor.Control()->SetKeyHook(nullptr);
            editor.Control()->SetMenuHook(nullptr);
            editor.Control()->Show(false);
        }
        if (window != nullptr) {
            window->SetFocusToWindow();
        }
        if (Ref<Contact> contact = ContactInStore()) {
            contact->SetUnread(0);
            GetNotifier().SetBlink(0);
        }
    }
}

void ChatWindow::OnShown() {
    MessageEditor& editor = GetMessageEditor();
    if (editor.Exists() && InFront()) {
        editor.Control()->SetFocus();
    }
}

// Passes the focus on to the edit control, unless focusGuard_ is raised. FocusWindow raises it
// because giving the focus to the platform window may lead back here, and the editor would then
// take the focus straight back.
void ChatWindow::SetFocused(bool on) {
    if (!on) {
        panel_->SetFocused(false);
        return;
    }
    MessageEditor& editor = GetMessageEditor();
    if (editor.IsVisible() && focusGuard_ <= 0 && InFront()) {
        editor.Control()->SetFocus();
    }
}

void ChatWindow::OnResize() {
    panel_->OnResize();
}

// Stacks the header, the editor with its button, and the panel. With a header 20 high, icons of 16
// and a space 15 high, a window starting at 0 has its zone end at 24 and an editor 45 high, from
// 24 to 69, with the panel below it.
void ChatWindow::Layout(platform::TextMeasurer& measurer, const Rect& rect) {
    rect_ = rect;
    const std::shared_ptr<const Skin> skin = CurrentSkin();
    const int s = skin ? StatusIconSize(*skin) : 0;
    // The measurer is shared with the caller, so its former font is selected again once the space
    // has been measured.
    const platform::Font* old = measurer.SelectFont(skin ? skin->screen.font.Resolve() : nullptr);
    platform::Size space{};
    measurer.TextExtent(u" ", space);
    measurer.SelectFont(old);
    {
        std::lock_guard lock(lock_);
        // A second copy of the rectangle, written under the lock for GetRect; the layout and
        // painting code uses rect_.
        laidOut_ = rect;
        header_.Reparse();
        // The measuring height is kept at 1 or more, so an empty or collapsed window still gives
        // the header a valid area.
        headerHeight_ =
            header_.Measure(measurer, {0, 0, rect.Width(), rect.Height() > 0 ? rect.Height() : 1})
                .cy;
    }
    const int zoneBottom = rect.top + headerHeight_ + s / 4;
    zoneBottom_ = zoneBottom;
    const int editorHeight = 3 * space.cy;
    const bool showEnter = GetSettings().IsOn(Setting::showenter);
    // The button's share comes off the right side: a width of 400 leaves 320 for the editor and 80
    // for the button. With the setting off the button's rectangle has no width.
    const int editorRight = rect.right - (showEnter ? rect.Width() * kSendButtonPercent / 100 : 0);
    // Inverted, the editor sits at the bottom and the panel fills the space above it. In a window
    // ending at 300 with a zone end of 24 and an editor 45 high, the panel runs from 24 to 255 and
    // the editor from 255 to 300.
    if (GetSettings().IsOn(Setting::historyinv)) {
        editorRect_ = {rect.left, rect.bottom - editorHeight, editorRight, rect.bottom};
        panelRect_ = {rect.left, zoneBottom, rect.right, editorRect_.top};
    } else {
        editorRect_ = {rect.left, zoneBottom, editorRight, zoneBottom + editorHeight};
        panelRect_ = {rect.left, editorRect_.bottom, rect.right, rect.bottom};
    }
    buttonRect_ = {editorRight, editorRect_.top, rect.right, editorRect_.bottom};
    sendButton_->Layout(measurer, buttonRect_);
    panel_->Layout(measurer, panelRect_);
    MessageEditor& editor = GetMessageEditor();
    if (editor.Exists()) {
        editor.Control()->SetRect(editorRect_);
    }
}

Rect ChatWindow::GetRect() const {
    std::lock_guard lock(lock_);
    return laidOut_;
}

void ChatWindow::Paint(platform::DeviceContext& dc) {
    const std::shared_ptr<const Skin> skin = CurrentSkin();
    // A visible edit control paints its own area; the background is filled in here only while it
    // is hidden or absent.
    if (!GetMessageEditor().IsVisible() && skin) {
        dc.FillSolid(editorRect_, skin->screen.background);
    }
    if (GetSettings().IsOn(Setting::showenter)) {
        sendButton_->Paint(dc);
    }
    {
        std::lock_guard lock(lock_);
        const Rect line = HeaderRect();
        // The count is measured first because it decides where the title must end. A count 30 wide
        // in a window from 0 to 400 leaves the title 0 to 370.
        const platform::Size count = unread_.Measure(dc, rect_);
        const int unreadLeft = rect_.right - count.cx;
        if (unread_.HasText()) {
            unread_.Draw(dc, {unreadLeft, line.top, rect_.right, line.bottom}, std::nullopt,
                         kDrawMiddle);
        }
        header_.Draw(dc, {rect_.left, line.top, unreadLeft, line.bottom});
    }
    panel_->Paint(dc);
}

// Names the button as a target of its own but not the panel: points over the panel yield this
// window, and OnPointer passes them on.
View* ChatWindow::HitTest(Point point) {
    if (GetSettings().IsOn(Setting::showenter)) {
        if (View* button = sendButton_->HitTest(point)) {
            return button;
        }
    }
    return rect_.Contains(point) ? this : nullptr;
}

void ChatWindow::FocusEditor() {
    MessageEditor& editor = GetMessageEditor();
    if (editor.Exists() && InFront()) {
        editor.Control()->SetFocus();
    }
}

void ChatWindow::FocusWindow() {
    // A counter rather than a flag, because PageCommand raises it too and then calls this method;
    // the inner decrement must not lift the outer guard.
    ++focusGuard_;
    if (platform::Window* window = Window(); window != nullptr && InFront()) {
        window->SetFocusToWindow();
    }
    --focusGuard_;
}

void ChatWindow::ShowPage(int page) {
    panel_->ShowPage(page);
}

bool ChatWindow::OnPointer(int event, Point point) {
    // A press anywhere in the window takes the focus from the editor, so that the list's
    // menu commands (copy above all) act on the list and not on the editor.
    if (event == kPointerDown) {
        FocusWindow();
    }
    const Rect zone{rect_.left, rect_.top, rect_.right, editorRect_.top};
    // With the editor on top, the zone is the strip above it. Inverted, it would reach down over
    // the whole panel and swallow the list's presses, so the shortcut is off there.
    if (event == kPointerDown && zone.Contains(point) && !GetSettings().IsOn(Setting::historyinv)) {
        const Ref<Contact> first = GetContactListModel().RowAt(0);
        // Jumps to the first row of the contact list when it has unread messages and is not the
        // chat already open. The press is used up either way.
        if (first && first->Unread() > 0 && first.get() != contact_.get()) {
            // The old contact's text must be saved before SetTag, which overwrites the editor with
            // the new contact's.
            if (Ref<Contact> old = ContactInStore()) {
                KeepUnsent(*old, GetMessageEditor().TrimmedText());
            }
            GetContactStore().SetCurrent(first);
            SetTag(GetTag());
            Invalidate();
        }
        return true;
    }
    // A press that began in the panel is the panel's to its end, wherever the pointer went.
    const bool inPanel = panel_->HitTest(point) != nullptr;
    // Worked out before panelPressed_ is cleared below, so the release still reaches the panel.
    // After a press inside, a move outside has inPanel false but panelPressed_ true, and goes to
    // the panel as well.
    const bool toPanel = event == kPointerDown ? inPanel : inPanel || panelPressed_;
    if (event == kPointerDown) {
        panelPressed_ = inPanel;
    } else if (event == kPointerUp || event == kPointerLeave) {
        panelPressed_ = false;
    }
    if (toPanel && panel_->OnPointer(event, point)) {
        return true;
    }
    return View::OnPointer(event, point);
}

// Moves through the list from the keyboard and returns true for each key it uses, even when there
// was nothing to move to. Enter opens the record's menu, or returns to the editor when no record
// is selected.
bool ChatWindow::ListKey(uint32_t key) {
    const Ref<MessageRecord> selected = list_->Selected();
    const Rect view = list_->GetRect();
    const bool inverted = GetSettings().IsOn(Setting::historyinv);
    // A page step is 80 percent of the view, so a view 300 high scrolls by 240 and keeps some
    // lines in sight. Inverted, the step is -240, which turns the direction of both keys.
    const int step = view.Height() * 80 / 100 * (inverted ? -1 : 1);
    // The arrows follow the screen: Down leads to older records in the normal order, and Up does
    // when the list is inverted.
    const uint32_t older = inverted ? kKeyUpArrow : kKeyDownArrow;
    const uint32_t newer = inverted ? kKeyDownArrow : kKeyUpArrow;
    switch (key) {
        case kKeyEnter:
            if (selected && GetFrame() != nullptr) {
                GetFrame()->ShowContextMenu({view.left, view.top}, kMenuMessageList);
            } else {
                SetFocused(true);
            }
            return true;
        case kKeyLeftArrow:
        case kKeyRightArrow:
            // With a record selected, Left and Right only drop the selection; the next press
            // scrolls.
            if (selected) {
                list_->Select(nullptr, false);
            } else {
                list_->ScrollTo(list_->GetScroll() + (key == kKeyLeftArrow ? -step : step));
            }
            return true;
        default:
            break;
    }
    if (key != older && key != newer) {
        return false;
    }
    Ref<MessageRecord> next;
    if (!selected) {
        // The record at the edge the key moves away from: the newest are at the top.
        const bool top = (key == older) != inverted;
        // Normally Down gives true and picks the top record. Inverted, Up is the older key and
        // gives false, which picks the bottom one. The offset of 1 puts the point just inside the
        // view.
        next = list_->RecordAt({view.left + 1, top ? view.top + 1 : view.bottom - 1});
    } else if (const Ref<Contact> contact = list_->GetContact()) {
        // The records are taken as running from oldest to newest, so older is one step back. At
        // either end, or if the selected record is no longer in the history, next stays empty and
        // the selection does not move.
        const std::vector<Ref<MessageRecord>> records = HistoryOf(*contact).Messages();
        const auto at = std::find(records.begin(), records.end(), selected);
        if (at != records.end()) {
            if (key == older && at != records.begin()) {
                next = *(at - 1);
            } else if (key == newer && at + 1 != records.end()) {
                next = *(at + 1);
            }
        }
    }
    if (next) {
        list_->Select(next, false);
        list_->EnsureVisible();
        list_->Invalidate();
    }
    return true;
}

// Offers the key to the panel first, then to the list if that page is up and the editor lacks the
// focus. Edit notifications and typed characters come after these.
bool ChatWindow::OnKey(int event, uint32_t key) {
    if (panel_->OnKey(event, key)) {
        return true;
    }
    if (event == kKeyDown && panel_->CurrentPage() == 0 && !GetMessageEditor().HasFocus() &&
        ListKey(key)) {
        return true;
    }
    if (event == kKeyEditChanged) {
        const WString text = GetMessageEditor().TrimmedText();
        // Kept in memory at once and written with the next lazy cache save, so a crash
        // loses at most what was typed since that save.
        if (Ref<Contact> contact = ContactInStore(); contact && contact->UnsentText() != text) {
            contact->SetUnsentText(text);
            GetContactStore().SetDirty();
        }
        TypingNotify(!text.empty());
        // Reported as not handled, although the text has been stored.
        return false;
    }
    MessageEditor& editor = GetMessageEditor();
    // Typing while the list has the keyboard goes to the editor: it gets the focus, the list page
    // comes up and the character is inserted. Codes below 32 bring the focus but insert nothing,
    // and Enter is left to the base class.
    if (event == kKeyChar && key != kKeyEnter && editor.Exists() && !editor.HasFocus()) {
        editor.Control()->SetFocus();
        ShowPage(0);
        if (key >= 32) {
            editor.Control()->ReplaceSelection(WString(1, static_cast<char16_t>(key)));
        }
        return true;
    }
    return View::OnKey(event, key);
}

// Does nothing without a usable contact, with the setting off or without an account, so callers
// need no checks. Typing is reported as the text 1, and its end as an empty text.
void ChatWindow::TypingNotify(bool typing) {
    const Ref<Contact> contact = ContactInStore();
    if (!contact || !GetSettings().IsOn(Setting::typenotify)) {
        return;
    }
    if (Account* account = contact->GetAccount()) {
        account->contactAction(kTypingAction, contact->Identifier(), typing ? u"1" : u"");
    }
}

// Stores the text in the contact in any case; a contact without an account has no cache to write,
// so its text stays in memory only.
void ChatWindow::KeepUnsent(Contact& contact, const WString& text) {
    contact.SetUnsentText(text);
    // Written now, atomically like every cache write, so a switch, a close or a crash
    // right after it never loses the text.
    if (Account* account = contact.GetAccount()) {
        GetContactStore().Save(account->ProfileName(), *account);
    }
}

// Sends the editor's whole text and stays in the chat if that worked and the setting does not ask
// to close. If nothing was sent, the chat closes and CloseChat keeps the text as unsent.
void ChatWindow::Send() {
    MessageEditor& editor = GetMessageEditor();
    const Ref<Contact> contact = ContactInStore();
    bool sent = false;
    if (contact) {
        sent = SendFromChat(*contact, editor.Text());
        if (sent) {
            // Cleared before any CloseChat below, which would otherwise store the message just
            // sent as unsent text.
            editor.SetText(u"");
            GetContactStore().SetDirty();
        }
    }
    if (sent && !GetSettings().IsOn(Setting::sendclose)) {
        ShowPage(0);
    } else {
        CloseChat(false);
    }
    TypingNotify(false);
}

// Leaves the chat but keeps its unsent text. With forGood the contact also loses its open-chat
// flag; Send passes false, the close commands true.
void ChatWindow::CloseChat(bool forGood) {
    MessageEditor& editor = GetMessageEditor();
    if (editor.Exists()) {
        editor.Control()->Show(false);
    }
    // Taken before SetShown, after which ContactInStore would find nothing. The window must show
    // no contact by the time the change event is posted, so that OnContactEvent does not treat it
    // as its own.
    const Ref<Contact> contact = ContactInStore();
    SetShown(nullptr);
    if (list_->GetContact()) {
        list_->SetContact(nullptr);
    }
    if (contact) {
        KeepUnsent(*contact, editor.TrimmedText());
        contact->SetUnread(0);
        GetNotifier().SetBlink(0);
        if (forGood) {
            contact->ClearFlags(kContactChatOpen);
        }
        ContactEvents().Post(kContactChanged, contact);
    }
    // Only now, after KeepUnsent has read the text, may the control be emptied.
    if (editor.Exists()) {
        editor.Control()->SetText(u"");
    }
    if (GetFrame() != nullptr) {
        GetFrame()->PostCommand(kCmdPageClose, false);
    }
}

// Sees the control's keys before the control does: true swallows the key, false lets the control
// handle it as usual.
bool ChatWindow::EditorHook(int event, uint32_t key) {
    MessageEditor& editor = GetMessageEditor();
    platform::EditControl* control = editor.Control();
    if (control == nullptr) {
        return false;
    }
    // A focus event with key 0 ends the typing notice; none of these events is swallowed.
    if (event == platform::EditControl::kHookFocus) {
        if (key == 0) {
            TypingNotify(false);
        }
        return false;
    }
    if (event == kKeyDown &&
        (key == kKeyUpArrow || key == kKeyDownArrow || key == kKeyRightArrow)) {
        int start = 0;
        int end = 0;
        control->GetSelection(start, end);
        const WString text = control->GetText();
        // The end of the selection counts as the caret and is clamped to the text, so the
        // substrings below stay in range.
        const auto caret = std::min(text.size(), static_cast<size_t>(std::max(end, 0)));
        const WStringView view(text);
        // Up on the first line, Down on the last, Right at the very end leave the editor.
        bool leave = false;
        int page = 0;
        // In a text of ab, a line feed and cd, a caret at 1 has no break before it, so Up leaves
        // for the list; at 4 it has one, and Up stays in the editor. From 4, Down leaves, since no
        // break follows.
        if (key == kKeyUpArrow) {
            leave = view.substr(0, caret).find_first_of(u"\r\n") == WStringView::npos;
        } else if (key == kKeyDownArrow) {
            leave = view.substr(caret).find_first_of(u"\r\n") == WStringView::npos;
        } else {
            // Right leads to the smiley page, while the vertical arrows lead to the list on page
            // 0.
            leave = caret >= text.size();
            page = kSmileyPage;
        }
        if (leave) {
            ShowPage(page);
            FocusWindow();
        }
        return leave;
    }
    if (event != kKeyChar || key == 0x86) {
        return false;
    }
    const double now = NowOle();
    // The clock counts in days, so one second is 1/86400.
    constexpr double kSecond = 1.0 / 86400;
    if (gLast.character && now - gLast.time >= kSecond) {
        gLast.character.reset();
    }
    // An empty memory compares unequal to any key, so after a pause or a send this is false.
    const bool lastWasEnter = gLast.character == kKeyEnter;
    const bool doubleEnter =
        key == kKeyEnter && lastWasEnter && GetSettings().IsOn(Setting::sendbydbl);
    // With this setting one Enter sends. With only the double rule, the first Enter types a line
    // break and a second one less than a second later sends.
    const bool singleEnter = key == kKeyEnter && GetSettings().IsOn(Setting::sendbyenter);
    if (doubleEnter || singleEnter) {
        if (lastWasEnter) {
            // Takes back the line break the first Enter typed.
            int start = 0;
            int end = 0;
            control->GetSelection(start, end);
            // With hi, CR and LF in the control and the caret at 4, from goes to 3 and then,
            // because of the CR, to 2, and both characters are removed. If a range is selected or
            // the caret is at 0, nothing is taken back.
            if (start == end && start > 0) {
                const WString current = control->GetText();
                int from = start - 1;
                if (from > 0 && current[static_cast<size_t>(from)] == u'\n' &&
                    current[static_cast<size_t>(from - 1)] == u'\r') {
                    --from;
                }
                control->SetSelection(from, start);
                control->ReplaceSelection(u"");
            }
        }
        // Forgotten before sending, so a third quick Enter does not pair with the second. The
        // Enter itself is swallowed below and leaves no break in the emptied editor.
        gLast.character.reset();
        Send();
        return true;
    }
    gLast.character = key;
    gLast.time = now;
    return false;
}

bool ChatWindow::EditorMenu(Point point) {
    platform::EditControl* control = GetMessageEditor().Control();
    if (control == nullptr || GetFrame() == nullptr) {
        return false;
    }
    // The menu's commands act on the editor while it has the focus; the click asking for
    // the menu was the user's choice of it.
    if (!control->HasFocus()) {
        control->SetFocus();
    }
    GetFrame()->ShowContextMenu(point, MessageEditor::kContextMenu);
    return true;
}

// Works as a switch: the item is checked while this page is up and the editor lacks the focus.
// Executing it then returns to the editor; otherwise it shows the page and takes the focus away.
bool ChatWindow::PageCommand(CommandItem& item, int page) {
    platform::Window* window = Window();
    MessageEditor& editor = GetMessageEditor();
    const bool windowFocused = window != nullptr && !editor.HasFocus();
    const bool checked = windowFocused && panel_->CurrentPage() == page;
    item.SetChecked(checked);
    item.SetEnabled(true);
    if (item.IsExecute()) {
        // Held over both branches, so that a focus change they cause cannot make SetFocused move
        // the keyboard again. FocusEditor does not consult the guard and still works.
        ++focusGuard_;
        if (!checked) {
            FocusWindow();
            ShowPage(page);
        } else {
            FocusEditor();
        }
        --focusGuard_;
    }
    item.SetChanged(true);
    return true;
}

// Serves two purposes: it refreshes an item's text and state at each call, and acts only when the
// item is being executed. SetChanged marks the item as dealt with.
void ChatWindow::UpdateCommand(CommandItem& item) {
    MessageEditor& editor = GetMessageEditor();
    const bool execute = item.IsExecute();
    switch (item.GetId()) {
        case kCmdChatSend:
            item.SetEnabled(true);
            // One key with three labels. Away from the editor it offers to write and only brings
            // the focus back; in the editor it reads close for blank text and send otherwise, and
            // both run Send.
            if (!editor.HasFocus()) {
                item.SetTextFromResource(kStringWrite);
                if (execute) {
                    ShowPage(0);
                    FocusEditor();
                }
            } else {
                item.SetTextFromResource(editor.TrimmedText().empty() ? kStringClose : kStringSend);
                if (execute) {
                    Send();
                }
            }
            item.SetChanged(true);
            return;
        case kCmdSmileyChosen: {
            item.SetEnabled(true);
            const WString code = picker_->SelectedCaption();
            if (execute && !code.empty() && editor.Exists()) {
                // Replaces the selection, if there is one, and sets the code off with blanks so
                // that it does not run into the words beside it.
                editor.Control()->ReplaceSelection(u" " + code + u" ");
                FocusEditor();
                ShowPage(0);
            }
            item.SetChanged(true);
            return;
        }
        case kCmdChatHistory:
            PageCommand(item, 0);
            return;
        case kCmdChatSmileys:
            PageCommand(item, kSmileyPage);
            return;
        case kCmdCloseChat:
        case kCmdChatCloseList:
            item.SetEnabled(true);
            if (execute) {
                CloseChat(true);
            }
            item.SetChanged(true);
            return;
        default:
            break;
    }
    // The editor gets the remaining commands first; those it leaves unmarked go to the list.
    editor.UpdateCommand(item);
    if (!item.IsChanged()) {
        ListCommand(item);
    }
}

// Handles the commands for the selected record and for the contact. An unknown id returns false
// with the item untouched.
bool ChatWindow::ListCommand(CommandItem& item) {
    const Ref<MessageRecord> record = list_->Selected();
    const Ref<Contact> contact = ContactInStore();
    Account* account = contact ? contact->GetAccount() : nullptr;
    // True only with both a contact and an account, so the branches below that require it may use
    // the two without testing them again.
    const bool online = account != nullptr && account->isOnline();
    const bool execute = item.IsExecute();
    switch (item.GetId()) {
        case kCmdRecordCopy:
            item.SetEnabled(bool(record));
            if (execute && record) {
                if (platform::Window* window = Window()) {
                    window->SetClipboardText(Utf8ToWide(record->Text()));
                }
            }
            break;
        case kCmdRecordQuote:
            item.SetEnabled(bool(record));
            if (execute && record) {
                // Goes through PutText, so a quote made before the edit control exists waits for
                // it.
                PutText(QuoteOfMessage(*record));
                if (GetFrame() != nullptr) {
                    GetFrame()->Invalidate();
                }
            }
            break;
        case kCmdRecordDelete:
            item.SetEnabled(record && contact);
            if (execute && record && contact) {
                // The change is announced only if a record was really removed.
                if (HistoryOf(*contact).RemoveRecord(record.get())) {
                    ContactEvents().Post(kContactMessagesChanged, contact);
                }
            }
            break;
        case kCmdRecordResend: {
            // Only an outgoing message can be sent again, and only while the account is online.
            const bool enabled = record && record->Type() == kMessageOutgoing && online;
            item.SetEnabled(enabled);
            if (execute && enabled) {
                // Marked before it is sent, so that a delivery report for this sending cannot come
                // ahead of the mark.
                MarkUndelivered(*contact, record);
                account->sendMessage(contact->Identifier(), Utf8ToWide(record->Text()),
                                     RegisterReference(*contact, *record), 0);
                GetNotifier().RaiseEvent(kEventMessageSending);
            }
            break;
        }
        case kCmdAuthorize:
        case kCmdDecline: {
            // One flag selects both the action code and the text that goes with it: 1 with string
            // 27 for yes, 2 with string 28 for no.
            const bool yes = item.GetId() == kCmdAuthorize;
            item.SetEnabled(online);
            if (execute && online) {
                account->contactAction(yes ? kContactActionAuthorize : kContactActionDecline,
                                       contact->Identifier(),
                                       GetString(yes ? kStringAuthorized : kStringDeclined));
                GetNotifier().RaiseEvent(kEventMessageSending);
            }
            break;
        }
        default:
            return false;
    }
    item.SetChanged(true);
    return true;
}

}  // namespace zavrik::ui
