#pragma once
// The conversation screen: a header with the chat contact's title and the unread tab count,
// the process-wide message editor with an optional send button beside it, and a lower panel
// that shows the message list (page 0) or the smiley picker (page 1). With "historyinv" the
// editor sits at the bottom and the panel between header and editor. The window turns keys,
// taps and commands into sending, typing notifications, quoting, resending, deleting
// records, switching chats and closing the chat, and keeps what was typed and not sent with
// the contact (and in its profile's contact cache) from one chat to the next.
//
// Threads: the user-interface thread, except the model's listeners, which may run on a
// connection thread: they change Contact fields, rebuild the two header documents under
// lock_, invalidate and post commands, nothing more. Paint reads the documents under lock_;
// Layout copies the window's rectangle under lock_ for the listeners' invalidation.

#include <cstdint>
#include <mutex>

#include "accounts/Contact.h"
#include "core/RefCounted.h"
#include "markup/MarkupDocument.h"
#include "platform/Window.h"
#include "ui/View.h"

namespace zavrik::ui {

class MessageListView;
class PagedView;
class PictureGrid;
class PushButton;

// The commands of the chat window.
inline constexpr uint16_t kCmdChatSend = 32780;       // right soft key and send button
inline constexpr uint16_t kCmdChatCloseList = 40107;  // the same from the list's menu
inline constexpr uint16_t kCmdChatHistory = 40043;    // "История": page 0
inline constexpr uint16_t kCmdChatSmileys = 40172;    // "Смайлики": page 1
inline constexpr uint16_t kCmdRecordCopy = 40016;
inline constexpr uint16_t kCmdRecordQuote = 40022;
inline constexpr uint16_t kCmdRecordDelete = 40045;
inline constexpr uint16_t kCmdRecordResend = 40093;
inline constexpr uint16_t kCmdAuthorize = 40098;
inline constexpr uint16_t kCmdDecline = 40099;
// Menus: the chat's soft keys and menu, the message list's context menu.
inline constexpr uint16_t kMenuChat = 129;
inline constexpr uint16_t kMenuMessageList = 157;

// The menu resources of the chat window (129, 155, 157); false for any other id. The main
// window's LoadMenu answers with these.
bool ChatMenuResource(uint16_t id, platform::Menu& menu);

class ChatWindow : public View {
public:
    static constexpr uint32_t kTypingAction = 5;
    static constexpr int kSmileyPage = 1;

    explicit ChatWindow(Frame* frame);
    ~ChatWindow() override;

    void SetTag(uint32_t tag) override;
    int Query() override { return 1; }
    bool OnPointer(int event, platform::Point point) override;
    bool OnKey(int event, uint32_t key) override;
    void UpdateCommand(CommandItem& item) override;
    void OnShown() override;
    void SetFocused(bool on) override;
    void OnResize() override;
    void Activate(bool on) override;
    void Layout(platform::TextMeasurer& measurer, const platform::Rect& rect) override;
    // The rectangle of the last Layout, on any thread.
    platform::Rect GetRect() const override;
    void Paint(platform::DeviceContext& dc) override;
    View* HitTest(platform::Point point) override;
    const char* ViewName() const override { return "chat"; }

    // The editor's key hook while the window is shown (platform::EditControl::KeyHook).
    bool EditorHook(int event, uint32_t key);
    // The editor's context menu (155) at the client point (platform::EditControl::MenuHook).
    bool EditorMenu(platform::Point point);

    void CloseChat(bool forGood);
    void TypingNotify(bool typing);
    // The quote command's way in: the text replaces the editor's (or waits for it).
    void PutText(const WString& text);

    // None once the chat was closed or its Contact left the store.
    Ref<Contact> GetContact() const { return ContactInStore(); }
    MessageListView& List() const { return *list_; }
    PictureGrid& Picker() const { return *picker_; }
    PagedView& Panel() const { return *panel_; }
    PushButton& SendButton() const { return *sendButton_; }
    platform::Rect EditorRect() const { return editorRect_; }
    platform::Rect HeaderRect() const;
    const WString& PendingText() const { return pending_; }
    WString HeaderText() const;
    WString UnreadText() const;

private:
    static void OnContactEvent(int code, const Ref<Contact>& contact, void* context);
    static void OnUiEvent(int code, void* context);

    platform::Window* Window() const;
    void RebuildHeader();
    void RebuildUnread();
    void ShowPage(int page);
    void FocusEditor();
    void FocusWindow();
    // Sends the editor's text; false when nothing went (empty) or the chat closed.
    void Send();
    // The editor's text goes into the Contact as its unsent text, kept on disk too.
    void KeepUnsent(Contact& contact, const WString& text);
    bool ListCommand(CommandItem& item);
    // The message list's keys (key down), while it has the focus.
    bool ListKey(uint32_t key);
    bool PageCommand(CommandItem& item, int page);
    // The Contact shown, read under lock_ (the listeners read it on other threads); only
    // the user-interface thread changes it.
    Ref<Contact> Shown() const;
    void SetShown(Ref<Contact> contact);
    Ref<Contact> ContactInStore() const;

    Ref<Contact> contact_;  // guarded by lock_
    PushButton* sendButton_ = nullptr;
    std::unique_ptr<PushButton> sendButtonOwner_;
    WString pending_;
    mutable std::mutex lock_;  // the shown Contact, the header documents and laidOut_
    platform::Rect laidOut_;   // rect_ as the last Layout set it
    MarkupDocument header_;
    MarkupDocument unread_;
    int headerHeight_ = 0;
    int zoneBottom_ = 0;  // the header zone: the title line and a little space
    int focusGuard_ = 0;
    bool panelPressed_ = false;  // the press under way began in the lower panel
    MessageListView* list_ = nullptr;
    PictureGrid* picker_ = nullptr;
    std::unique_ptr<PagedView> panel_;
    platform::Rect editorRect_;
    platform::Rect panelRect_;
    platform::Rect buttonRect_;
};

}  // namespace zavrik::ui
