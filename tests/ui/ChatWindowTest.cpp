/*
 * Exercises the chat window on a recording window, with accounts that note what they were asked to
 * send. A test opens a chat in a small frame, types into the recorded edit control or sends
 * command items, then checks the account, the history, the contact and the window's log. Settings,
 * contact store, message editor and smiley table are reached through global functions, so changes
 * to them outlast a single view. That is why the view is taken off before the contacts, accounts
 * or window it uses go away.
 */
#include "ui/ChatWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "accounts/ContactListModel.h"
#include "accounts/ContactStore.h"
#include "core/Commands.h"
#include "core/Events.h"
#include "core/Settings.h"
#include "core/Strings.h"
#include "core/WorkerThread.h"
#include "history/HistoryStore.h"
#include "markup/ImageSources.h"
#include "media/Smileys.h"
#include "platform/headless/RecordingWindow.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/support/TestImage.h"
#include "ui/Frame.h"
#include "ui/MessageEditor.h"
#include "ui/MessageListView.h"
#include "ui/PagedView.h"
#include "ui/PictureGrid.h"
#include "ui/PushButton.h"
#include "ui/TextFieldCommands.h"

namespace zavrik::ui {
namespace {

using platform::Rect;

// The main window's part the chat window needs: its menu resources.
class ChatFrame final : public Frame {
public:
    bool LoadMenu(uint16_t id, platform::Menu& menu) override { return ChatMenuResource(id, menu); }
};

// An engine that refuses every send while it is online: the record must stay undelivered.
class RefusingAccount final : public testing::RecordingAccount {
public:
    int sendMessage(const WString& contact, const WString& text, uint32_t reference,
                    int flags) override {
        // Records the attempt before refusing it, so SentMessages counts refused sends as well.
        RecordingAccount::sendMessage(contact, text, reference, flags);
        return refuse ? 0 : 1;
    }
    // Listed in the contact list.
    bool isActive() const override { return true; }
    // Tests that need a send to succeed set this to false first.
    bool refuse = true;
};

// Supplies an online account with the contacts "200" and "300" and a frame attached to a recording
// window. No chat is open until a test calls Open.
class ChatWindowTest : public testing::HistoryFixture {
protected:
    void SetUp() override {
        HistoryFixture::SetUp();
        account_.online = true;
        shell_.foreground = true;
        // With animation off the tests can read the panel's page right after a command.
        GetSettings().Set(Setting::animation, 0);
        GetSettings().Set(Setting::typenotify, 1);
        // The send test relies on the chat still being open after a message has gone out.
        GetSettings().Set(Setting::sendclose, 0);
        window_.SetClient(&frame_);
        frame_.Attach(&window_);
        first_ = &AddContact(u"200");
        second_ = &AddContact(u"300");
    }
    void TearDown() override {
        // The order matters: first the view goes, then the editor drops its link to window_, which
        // dies with this object, and last the base fixture takes down what both relied on.
        frame_.SetCurrentView(nullptr, false);
        GetMessageEditor().Forget(&window_);
        HistoryFixture::TearDown();
    }

    // Opens the chat window on the Contact, as the main window does.
    ChatWindow& Open(Contact& contact) {
        // The window's constructor is given just the frame, so the contact has to be current
        // before it runs.
        GetContactStore().SetCurrent(Ref<Contact>(&contact));
        auto owned = std::make_unique<ChatWindow>(&frame_);
        ChatWindow* chat = owned.get();
        // Ownership passes to the frame here. The next Open replaces this view, so a reference
        // from an earlier call should not be used after it.
        frame_.SetCurrentView(std::move(owned), false);
        return *chat;
    }
    platform::RecordingEditControl& Editor() { return *window_.Editor(MessageEditor::kControlId); }
    // Types into the focused editor; the window reports the change (key event 3) to the
    // frame, which hands it to the chat window.
    void Type(const WString& text) {
        Editor().SetFocus();
        // Works like typing: the text goes in at the caret or takes the place of the selection.
        Editor().ReplaceSelection(text);
    }
    // Passes one command item through the chat window. With execute false this is a question about
    // the item's label, check mark and enabled state; with true the command is carried out. The
    // result says whether the item came back enabled.
    bool Command(ChatWindow& chat, uint16_t id, bool execute, WString* text = nullptr,
                 bool* checked = nullptr) {
        CommandItem item(id, execute);
        chat.UpdateCommand(item);
        if (text != nullptr) {
            *text = item.GetText();
        }
        if (checked != nullptr) {
            *checked = item.IsChecked();
        }
        return item.IsEnabled();
    }
    std::vector<Ref<MessageRecord>> Records(Contact& contact) {
        return HistoryOf(contact).Messages();
    }

    // Outlives the fixture's own tear-down, which saves every history.
    RefusingAccount refusing_;
    platform::RecordingWindow window_;
    // Declared after window_, so it is destroyed before the window it is attached to.
    ChatFrame frame_;
    Contact* first_ = nullptr;
    Contact* second_ = nullptr;
};

// Covers the four combinations of history order and send button, checking that header, editor,
// button and panel meet edge to edge.
TEST_F(ChatWindowTest, LaysOutHeaderEditorButtonAndPanelBothWays) {
    struct Case {
        bool historyinv;
        bool showenter;
    };
    for (const Case c :
         {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(::testing::Message()
                     << "historyinv " << c.historyinv << " showenter " << c.showenter);
        GetSettings().Set(Setting::historyinv, c.historyinv ? 1 : 0);
        GetSettings().Set(Setting::showenter, c.showenter ? 1 : 0);
        ChatWindow& chat = Open(*first_);
        const Rect client = frame_.GetClientRect();
        const Rect header = chat.HeaderRect();
        const Rect editor = chat.EditorRect();
        const Rect panel = chat.Panel().GetRect();
        platform::Size space{};
        window_.Measurer().TextExtent(u" ", space);
        EXPECT_EQ(header.top, client.top);
        EXPECT_GT(header.Height(), 0);
        // The editor is three text lines high, measured with the height of a blank.
        EXPECT_EQ(editor.Height(), 3 * space.cy);
        EXPECT_EQ(editor.left, client.left);
        // The button takes a fifth of the width: in a client area 240 wide it gets 48 and the
        // editor ends at 192.
        EXPECT_EQ(editor.right, client.right - (c.showenter ? client.Width() * 20 / 100 : 0));
        EXPECT_EQ(Editor().GetRect(), editor);
        EXPECT_TRUE(Editor().IsVisible());
        const Rect button = chat.SendButton().GetRect();
        // Without showenter the editor reaches the client's right edge, so this same formula
        // describes a button of zero width.
        EXPECT_EQ(button, (Rect{editor.right, editor.top, client.right, editor.bottom}));
        // historyinv moves the editor below the panel; otherwise it sits directly above it.
        if (c.historyinv) {
            EXPECT_EQ(editor.bottom, client.bottom);
            EXPECT_GE(panel.top, header.bottom);
            EXPECT_EQ(panel.bottom, editor.top);
        } else {
            EXPECT_GE(editor.top, header.bottom);
            EXPECT_EQ(panel.top, editor.bottom);
            EXPECT_EQ(panel.bottom, client.bottom);
        }
        // With the button shown the probe is left - 1 + 2, one pixel inside it. Without it the
        // probe is one pixel inside the editor's right edge, where the chat window itself answers
        // because the editor is a control and not a view.
        const platform::Point probe{
            (c.showenter ? button.left : editor.right) - 1 + 2 * c.showenter, editor.top + 1};
        EXPECT_EQ(chat.HitTest(probe),
                  c.showenter ? static_cast<View*>(&chat.SendButton()) : &chat);
    }
}

// Closing a chat hides and empties the control, and the next chat takes the same one over. The
// pointer comparison would fail if a second control were made.
TEST_F(ChatWindowTest, TheEditorIsMadeOnceAndHiddenBetweenChats) {
    ChatWindow& chat = Open(*first_);
    platform::RecordingEditControl* editor = &Editor();
    chat.CloseChat(false);
    EXPECT_FALSE(editor->IsVisible());
    EXPECT_TRUE(editor->GetText().empty());
    Open(*second_);
    EXPECT_EQ(&Editor(), editor);
    EXPECT_TRUE(editor->IsVisible());
}

TEST_F(ChatWindowTest, EnterAndTheSoftKeySendExactlyTheEditorsText) {
    const std::vector<WString> texts = {u"Привет, мир", u"🙂 smile 🙃", u"<b>not bold</b>",
                                        u"two\r\nlines"};
    for (const bool softKey : {false, true}) {
        for (const WString& text : texts) {
            GetSettings().Set(Setting::sendbyenter, 1);
            ChatWindow& chat = Open(*first_);
            // The account's list grows from round to round, so a send is recognised by the
            // difference.
            const size_t before = account_.SentMessages().size();
            // The two trailing blanks must be gone from what is sent, while line breaks inside the
            // text stay.
            Type(text + u"  ");
            if (softKey) {
                WString label;
                // Asks for the label first: with text in the editor the soft key offers to send.
                Command(chat, kCmdChatSend, false, &label);
                EXPECT_EQ(label, u"Отправить");
                Command(chat, kCmdChatSend, true);
            } else {
                EXPECT_TRUE(Editor().Press(kKeyChar, kKeyEnter));
            }
            const auto sent = account_.SentMessages();
            // Stops the test if nothing was sent, as back() needs an element.
            ASSERT_EQ(sent.size(), before + 1);
            EXPECT_EQ(sent.back().text, text);
            EXPECT_EQ(sent.back().contact, u"200");
            EXPECT_TRUE(Editor().GetText().empty());
            EXPECT_TRUE(first_->UnsentText().empty());
            const auto records = Records(*first_);
            ASSERT_FALSE(records.empty());
            EXPECT_EQ(records.back()->Type(), kMessageOutgoing);
            // The history keeps its text in UTF-8, so it is widened for the comparison.
            EXPECT_EQ(Utf8ToWide(records.back()->Text()), text);
            EXPECT_EQ(chat.Panel().CurrentPage(), 0);
            EXPECT_EQ(chat.GetContact().get(), first_);
        }
    }
}

TEST_F(ChatWindowTest, AnEmptyEditorClosesInsteadOfSending) {
    GetSettings().Set(Setting::sendbyenter, 1);
    ChatWindow& chat = Open(*first_);
    // Blanks alone count as an empty editor.
    Type(u"  ");
    WString label;
    Command(chat, kCmdChatSend, false, &label);
    EXPECT_EQ(label, u"Закрыть");
    // The same key has a third label when the editor is not focused: it then offers to write.
    window_.SetFocusToWindow();
    Command(chat, kCmdChatSend, false, &label);
    EXPECT_EQ(label, u"Написать");
    Editor().SetFocus();
    first_->SetFlags(kContactChatOpen);
    EXPECT_TRUE(Editor().Press(kKeyChar, kKeyEnter));
    EXPECT_TRUE(account_.SentMessages().empty());
    EXPECT_EQ(chat.GetContact(), nullptr);
    // Leaving through an empty Enter does not clear the contact's open-chat flag.
    EXPECT_NE(first_->Flags() & kContactChatOpen, 0u);
    // The window does not remove itself inside the key handler; it posts a command that closes the
    // page later.
    EXPECT_EQ(window_.Posted().back(), kCmdPageClose);
}

TEST_F(ChatWindowTest, DoubleEnterSendsOnlyWithinASecond) {
    GetSettings().Set(Setting::sendbyenter, 0);
    GetSettings().Set(Setting::sendbydbl, 1);
    Open(*first_);
    Type(u"hi");
    // The first Enter is typed as a line break; one a second later is again only that.
    EXPECT_FALSE(Editor().Press(kKeyChar, kKeyEnter));
    // Exactly 1000 ms is already too late, so this press counts as a new first Enter.
    clock_.Advance(1000);
    EXPECT_FALSE(Editor().Press(kKeyChar, kKeyEnter));
    EXPECT_EQ(Editor().GetText(), u"hi\r\n\r\n");
    EXPECT_TRUE(account_.SentMessages().empty());
    // Counted from the second press, 999 ms is still within the second, so the third press sends.
    clock_.Advance(999);
    EXPECT_TRUE(Editor().Press(kKeyChar, kKeyEnter));
    const auto sent = account_.SentMessages();
    ASSERT_EQ(sent.size(), 1u);
    // The two line breaks typed on the way are trimmed from the message.
    EXPECT_EQ(sent[0].text, u"hi");
    EXPECT_TRUE(Editor().GetText().empty());
}

TEST_F(ChatWindowTest, ArrowKeysLeaveTheEditorAtItsEdges) {
    struct Case {
        uint32_t key;
        int caret;
        bool leaves;
        int page;
    };
    // "one\r\ntwo": the caret at 2 is on the first line, at 7 on the last, 10 is the end.
    const Case cases[] = {
        {kKeyUpArrow, 2, true, 0},
        {kKeyUpArrow, 7, false, 0},
        {kKeyDownArrow, 7, true, 0},
        {kKeyDownArrow, 2, false, 0},
        {kKeyRightArrow, 10, true, ChatWindow::kSmileyPage},
        {kKeyRightArrow, 7, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << c.key << " caret " << c.caret);
        ChatWindow& chat = Open(*first_);
        Type(u"one\r\ntwo");
        Editor().SetSelection(c.caret, c.caret);
        // Press returns true when the key hook used up the key; otherwise the caret just moves
        // inside the text. Right at 7 stays, because one character still follows the caret.
        EXPECT_EQ(Editor().Press(kKeyDown, c.key), c.leaves);
        EXPECT_EQ(Editor().HasFocus(), !c.leaves);
        EXPECT_EQ(chat.Panel().CurrentPage(), c.page);
        // Emptied so that the next round, which opens the same contact, does not start with this
        // text as its unsent draft.
        Editor().SetText(u"");
    }
    // The hook belongs to the window shown: closing the chat takes it away.
    ChatWindow& chat = Open(*first_);
    EXPECT_TRUE(Editor().HasKeyHook());
    chat.CloseChat(true);
    frame_.SetCurrentView(nullptr, false);
    EXPECT_FALSE(Editor().HasKeyHook());
}

// A refused send must not lose the message: its record stays undelivered, and resending uses that
// same record.
TEST_F(ChatWindowTest, AFailedSendKeepsAnUndeliveredRecordThatResendSends) {
    RefusingAccount& refusing = refusing_;
    refusing.SetProfileName(u"ICQ://555");
    refusing.online = true;
    Contact& contact = *GetContactStore().FindOrAdd(u"900", &refusing, false);
    ChatWindow& chat = Open(contact);
    Type(u"lost?");
    Command(chat, kCmdChatSend, true);
    auto records = Records(contact);
    // A wrong count has to stop the test here, since records[0] is used from now on.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0]->Delivered());
    EXPECT_EQ(Utf8ToWide(records[0]->Text()), u"lost?");

    // Nothing selected, an incoming record, an offline account: no resend.
    EXPECT_FALSE(Command(chat, kCmdRecordResend, false));
    const Ref<MessageRecord> incoming = HistoryOf(contact).Add(kMessageIncoming, NowOle(), "in");
    chat.List().Select(incoming, false);
    EXPECT_FALSE(Command(chat, kCmdRecordResend, false));
    // The outgoing record is now selected, so the account being offline is the remaining reason
    // for a refusal.
    chat.List().Select(records[0], false);
    refusing.online = false;
    EXPECT_FALSE(Command(chat, kCmdRecordResend, false));
    refusing.online = true;
    EXPECT_TRUE(Command(chat, kCmdRecordResend, false));

    refusing.refuse = false;
    // This count already includes the refused first attempt.
    const size_t before = refusing.SentMessages().size();
    Command(chat, kCmdRecordResend, true);
    const auto sent = refusing.SentMessages();
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().text, u"lost?");
    // The reference given with the second send leads back to the original record, so no copy was
    // added to the history.
    EXPECT_EQ(ResolveReference(sent.back().reference).record.get(), records[0].get());
    // Plays the server's confirmation, which finds its record by the reference.
    EXPECT_TRUE(MarkDelivered(sent.back().reference));
    EXPECT_TRUE(records[0]->Delivered());
    // The view goes first, because removing the contact of an open chat makes the window close
    // itself.
    frame_.SetCurrentView(nullptr, false);
    GetContactStore().Remove(Ref<Contact>(&contact));
}

TEST_F(ChatWindowTest, TypingIsReportedThroughTheAccount) {
    Open(*first_);
    Type(u"h");
    Type(u"i");
    // Together with the two changes of the text, this focus event makes the three reports expected
    // below.
    Editor().Press(platform::EditControl::kHookFocus, 0);
    const auto actions = account_.Actions();
    ASSERT_EQ(actions.size(), 3u);
    for (const auto& [action, who] : actions) {
        EXPECT_EQ(action, 5);
        EXPECT_EQ(who, u"200");
    }
    // With the setting off another change adds no report, so the count stays at 3.
    GetSettings().Set(Setting::typenotify, 0);
    Type(u"!");
    EXPECT_EQ(account_.Actions().size(), 3u);
}

TEST_F(ChatWindowTest, UnsentTextStaysWithItsContactAcrossSwitchesAndARestart) {
    Open(*first_);
    // The line break is part of the test: it must come back as \r\n from memory and as \n after a
    // reload.
    Type(u"черновик\r\nвторая строка");
    Open(*second_);
    EXPECT_TRUE(Editor().GetText().empty());
    Type(u"other");
    Open(*first_);
    EXPECT_EQ(Editor().GetText(), u"черновик\r\nвторая строка");
    // Taking the view off stores the draft of the chat shown last, just as a switch does.
    frame_.SetCurrentView(nullptr, false);
    EXPECT_EQ(second_->UnsentText(), u"other");

    // The cache on disk is what a restart (or a crash after the switch) reads back.
    for (const Ref<Contact>& contact : GetContactStore().Contacts(&account_)) {
        GetContactStore().Remove(contact);
    }
    ASSERT_TRUE(GetContactStore().Load(account_.ProfileName(), account_));
    // first_ and second_ still point to the contacts removed above, so the reloaded ones are
    // looked up anew.
    const Ref<Contact> first = GetContactStore().Find(u"200", &account_, false);
    const Ref<Contact> second = GetContactStore().Find(u"300", &account_, false);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->UnsentText(), u"черновик\nвторая строка");
    EXPECT_EQ(second->UnsentText(), u"other");
    Open(*first);
    EXPECT_EQ(Editor().GetText(), u"черновик\nвторая строка");
}

// Quote, delete and resend need a selected record, while closing, the history page and choosing a
// smiley are offered without one.
TEST_F(ChatWindowTest, MenuItemsFollowTheSelectionAndTheFocus) {
    ChatWindow& chat = Open(*first_);
    const Ref<MessageRecord> outgoing =
        HistoryOf(*first_).Add(kMessageOutgoing, NowOle(), "out", true);
    struct Case {
        uint16_t id;
        bool withoutSelection;
        bool withSelection;
    };
    const Case cases[] = {
        {kCmdRecordQuote, false, true},  {kCmdRecordDelete, false, true},
        {kCmdRecordResend, false, true}, {kCmdCloseChat, true, true},
        {kCmdChatHistory, true, true},   {kCmdSmileyChosen, true, true},
    };
    // Keeps the focus out of the editor, which otherwise gets commands such as copy for itself.
    window_.SetFocusToWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        chat.List().Select(nullptr, false);
        EXPECT_EQ(Command(chat, c.id, false), c.withoutSelection);
        chat.List().Select(outgoing, false);
        EXPECT_EQ(Command(chat, c.id, false), c.withSelection);
    }
    // "История" is checked while the list has the focus on page 0, "Смайлики" is not.
    bool checked = false;
    Command(chat, kCmdChatHistory, false, nullptr, &checked);
    EXPECT_TRUE(checked);
    Command(chat, kCmdChatSmileys, false, nullptr, &checked);
    EXPECT_FALSE(checked);
    Command(chat, kCmdChatSmileys, true);
    EXPECT_EQ(chat.Panel().CurrentPage(), ChatWindow::kSmileyPage);

    // Quoting replaces the editor's text; deleting takes the record out of the history.
    chat.List().Select(outgoing, false);
    Command(chat, kCmdRecordQuote, true);
    EXPECT_EQ(Editor().GetText(), u">> out\r\n");
    int start = 0;
    int end = 0;
    Editor().GetSelection(start, end);
    // The quote ">> out" has 6 characters and its line break 2, so the caret at 8 stands behind
    // it, ready for the answer.
    EXPECT_EQ(start, 8);
    chat.List().Select(outgoing, false);
    // Selection and focus are set again, so that the delete does not depend on what quoting left
    // behind.
    window_.SetFocusToWindow();
    Command(chat, kCmdRecordDelete, true);
    EXPECT_TRUE(Records(*first_).empty());
}

// The keys move by age, not by screen direction, so both display orders must give the same
// sequence of records.
TEST_F(ChatWindowTest, ListKeysMoveTheSelectionAndEnterOpensItsMenu) {
    first_->SetHistoryState(kHistoryLoaded);
    std::vector<Ref<MessageRecord>> records;
    for (const char* text : {"m0", "m1", "m2"}) {
        records.push_back(HistoryOf(*first_).Add(kMessageIncoming, NowOle(), text, true));
    }
    for (const bool inverted : {false, true}) {
        SCOPED_TRACE(inverted ? "historyinv" : "newest on top");
        GetSettings().Set(Setting::historyinv, inverted ? 1 : 0);
        ChatWindow& chat = Open(*first_);
        // The keys start from the records shown, so the list is painted once before the first key.
        window_.InvalidateAll();
        window_.PaintInvalid();
        window_.SetFocusToWindow();
        // With the newest on top, Down leads to older records; historyinv turns the list over, and
        // Up does.
        const uint32_t older = inverted ? kKeyUpArrow : kKeyDownArrow;
        const uint32_t newer = inverted ? kKeyDownArrow : kKeyUpArrow;
        // Without a selection the key toward older records starts at the newest one shown.
        EXPECT_TRUE(chat.OnKey(kKeyDown, older));
        EXPECT_EQ(chat.List().Selected(), records[2]);
        EXPECT_TRUE(chat.OnKey(kKeyDown, older));
        EXPECT_EQ(chat.List().Selected(), records[1]);
        EXPECT_TRUE(chat.OnKey(kKeyDown, newer));
        EXPECT_EQ(chat.List().Selected(), records[2]);
        // At the newest record the key is still taken, but the selection stays where it is and
        // does not wrap.
        EXPECT_TRUE(chat.OnKey(kKeyDown, newer));
        EXPECT_EQ(chat.List().Selected(), records[2]);
        // Left clears the selection without moving it to another record.
        EXPECT_TRUE(chat.OnKey(kKeyDown, kKeyLeftArrow));
        EXPECT_EQ(chat.List().Selected(), nullptr);

        chat.List().Select(records[0], false);
        // The recording window answers the next popup with this choice, so Enter both opens the
        // menu and runs the command.
        window_.SetPopupChoice(kCmdRecordQuote);
        EXPECT_TRUE(chat.OnKey(kKeyDown, kKeyEnter));
        EXPECT_EQ(Editor().GetText(), u">> m0\r\n");
        // The second round opens the same contact and would otherwise find the quote as unsent
        // text.
        Editor().SetText(u"");
    }
}

TEST_F(ChatWindowTest, ChoosingASmileyInsertsItsCode) {
    ChatWindow& chat = Open(*first_);
    chat.Picker().AddItem(MakeRef<test::TestImage>(platform::Size{16, 16}), u":-)");
    // Done after the entry is added and before it is selected, so that cell {0, 0} exists.
    chat.Picker().Rebuild();
    chat.Picker().Select({0, 0}, false);
    Type(u"ok");
    Command(chat, kCmdChatSmileys, true);
    EXPECT_EQ(chat.Panel().CurrentPage(), ChatWindow::kSmileyPage);
    Command(chat, kCmdSmileyChosen, true);
    // The picker sets the code off with blanks: "ok" with the caret at its end becomes "ok :-) ".
    EXPECT_EQ(Editor().GetText(), u"ok :-) ");
    // Choosing a smiley also leads back from the smiley page to the messages.
    EXPECT_EQ(chat.Panel().CurrentPage(), 0);
}

TEST_F(ChatWindowTest, TheHeaderShowsTheUnreadCountAndATapSwitchesToTheFirstUnreadChat) {
    refusing_.SetProfileName(u"ICQ://555");
    refusing_.refuse = false;
    Contact* first = GetContactStore().FindOrAdd(u"201", &refusing_, false).get();
    Contact* second = GetContactStore().FindOrAdd(u"301", &refusing_, false).get();
    ChatWindow& chat = Open(*first);
    EXPECT_TRUE(chat.UnreadText().empty());
    EXPECT_NE(chat.HeaderText().find(u"201"), WString::npos);
    // A point just inside the header, used for both taps below.
    const platform::Point header{chat.HeaderRect().left + 2, chat.HeaderRect().top + 1};

    // No unread messages anywhere: the tap changes nothing.
    GetContactListModel().Rebuild();
    EXPECT_TRUE(chat.OnPointer(kPointerDown, header));
    EXPECT_EQ(chat.GetContact().get(), first);

    second->SetUnread(2);
    // The model has to know the new state before the event is posted, since the window's answer to
    // the event looks for unread chats.
    GetContactListModel().MarkChanged(*second);
    GetContactListModel().Rebuild();
    ContactEvents().Post(kContactChanged, Ref<Contact>(second));
    // The header counts chats and not messages: one contact with 2 unread messages shows 1.
    EXPECT_NE(chat.UnreadText().find(u"<b>1</b>"), WString::npos);
    Type(u"keep me");
    EXPECT_TRUE(chat.OnPointer(kPointerDown, header));
    // The same window object changes over to the other contact, so `chat` stays valid after the
    // tap.
    EXPECT_EQ(chat.GetContact().get(), second);
    // Showing a chat marks its messages as read.
    EXPECT_EQ(second->Unread(), 0u);
    // The text typed before the tap stays with the contact it was meant for.
    EXPECT_EQ(first->UnsentText(), u"keep me");
    EXPECT_NE(chat.HeaderText().find(u"301"), WString::npos);
    frame_.SetCurrentView(nullptr, false);
    GetContactStore().Remove(Ref<Contact>(first));
    GetContactStore().Remove(Ref<Contact>(second));
}

TEST_F(ChatWindowTest, AMessageForTheOpenChatIsNotCountedAsUnread) {
    refusing_.SetProfileName(u"ICQ://556");
    Contact* contact = GetContactStore().FindOrAdd(u"202", &refusing_, false).get();
    ChatWindow& chat = Open(*contact);
    // Stands for an incoming message: the count goes up first, then the event reaches the open
    // window, which clears it.
    contact->AddUnread();
    GetContactListModel().MarkChanged(*contact);
    GetContactListModel().Rebuild();
    ContactEvents().Post(kContactChanged, Ref<Contact>(contact));
    EXPECT_EQ(contact->Unread(), 0u);
    EXPECT_TRUE(chat.UnreadText().empty()) << WideToUtf8(chat.UnreadText());
    frame_.SetCurrentView(nullptr, false);
    GetContactStore().Remove(Ref<Contact>(contact));
}

// A message arrives on the connection thread while the window lays itself out: the
// listener repaints the rectangle the window was laid out in, and reads it only under the
// window's lock (the ThreadSanitizer build reports the unguarded read).
TEST_F(ChatWindowTest, AChangeOnAConnectionThreadRepaintsTheWindowWhileItIsLaidOut) {
    ChatWindow& chat = Open(*first_);
    const Rect client = frame_.GetClientRect();
    // A second size, 40 pixels narrower, makes the stored rectangle really change while the other
    // thread's events cause it to be read.
    const Rect narrow{client.left, client.top, client.right - 40, client.bottom};
    constexpr int kRounds = 200;
    FunctionWorker connection;
    ASSERT_TRUE(connection.Start([&] {
        for (int i = 0; i < kRounds; ++i) {
            ContactEvents().Post(kContactChanged, Ref<Contact>(first_));
        }
    }));
    for (int i = 0; i < kRounds; ++i) {
        // Even rounds use the narrow rectangle and odd ones the full one. The last round is 199,
        // so the window ends up laid out in the full client area, which the last check expects.
        chat.Layout(window_.Measurer(), i % 2 == 0 ? narrow : client);
    }
    // The thread has to be finished before the paint; a late event would mix its repaint with the
    // one checked below.
    connection.Join();
    // Clears the repaints collected so far, so that the area checked below comes from the single
    // event after it.
    window_.PaintInvalid();
    ContactEvents().Post(kContactChanged, Ref<Contact>(first_));
    EXPECT_EQ(window_.InvalidArea(), std::optional<Rect>(client));
}

TEST_F(ChatWindowTest, ARemovedContactClosesTheWindow) {
    ChatWindow& chat = Open(*second_);
    GetContactStore().Remove(Ref<Contact>(second_));
    // The window object still exists here: it lets go of the contact at once and leaves its own
    // closing to a posted command.
    EXPECT_EQ(chat.GetContact(), nullptr);
    EXPECT_EQ(window_.Posted().back(), kCmdPageClose);
}

TEST_F(ChatWindowTest, CopyPutsTheSelectedRecordsTextOnTheClipboardExactly) {
    ChatWindow& chat = Open(*first_);
    // A known content shows that copying without a selected record leaves the clipboard alone.
    window_.SetClipboardText(u"before");
    window_.SetFocusToWindow();
    EXPECT_FALSE(Command(chat, kCmdRecordCopy, false));
    Command(chat, kCmdRecordCopy, true);
    EXPECT_EQ(window_.ClipboardText(), u"before");
    // Not the line as drawn: no time, no smiley picture, no line-break tag.
    for (const char* text : {"Привет :-)", "🙂 <b>bold?</b>", "two\r\nlines\tand a tab"}) {
        SCOPED_TRACE(text);
        const Ref<MessageRecord> record =
            HistoryOf(*first_).Add(kMessageIncoming, NowOle(), text, true);
        chat.List().Select(record, false);
        EXPECT_TRUE(Command(chat, kCmdRecordCopy, false));
        Command(chat, kCmdRecordCopy, true);
        EXPECT_EQ(window_.ClipboardText(), Utf8ToWide(text));
    }
    // While the editor has the focus, copy and paste are the editor's own, through the
    // same clipboard.
    Type(u"mine");
    // Positions 1 to 3 of "mine" are "in". The last record is still selected in the list, so its
    // text on the clipboard would mean that the wrong side was copied.
    Editor().SetSelection(1, 3);
    Command(chat, kCmdRecordCopy, true);
    EXPECT_EQ(window_.ClipboardText(), u"in");
    // With the caret at the end, pasting "in" gives "minein".
    Editor().SetSelection(4, 4);
    EXPECT_TRUE(Command(chat, 40017, false));
    Command(chat, 40017, true);
    EXPECT_EQ(Editor().GetText(), u"minein");
    // An empty clipboard leaves nothing to paste, so the command is disabled.
    window_.SetClipboardText(u"");
    EXPECT_FALSE(Command(chat, 40017, false));
}

TEST_F(ChatWindowTest, HoldingARecordOpensItsMenuAtThePointAndAPressActsOnTheChat) {
    std::vector<Ref<MessageRecord>> records;
    // Forty records make the list longer than its area, which the drag at the end needs in order
    // to scroll by 120.
    for (int i = 0; i < 40; ++i) {
        records.push_back(HistoryOf(*first_).Add(kMessageIncoming, NowOle(),
                                                 "message " + std::to_string(i), true));
    }
    ChatWindow& chat = Open(*first_);
    window_.InvalidateAll();
    window_.PaintInvalid();
    const Rect list = chat.List().GetRect();
    // Two pixels below the list's top lies the newest record, as the newest is shown first.
    const platform::Point point{list.left + 20, list.top + 2};
    const Ref<MessageRecord> newest = records.back();

    // Held: the record is selected while the menu is open, the chosen command acts on it,
    // and the selection goes with the menu.
    window_.SetPopupChoice(kCmdRecordCopy);
    window_.ClearCalls();
    frame_.OnPointer(kPointerDown, point);
    EXPECT_EQ(chat.List().Selected(), newest);
    // Firing the timer stands for holding the pointer down, without a real wait. The 1 shows that
    // a single timer was pending.
    EXPECT_EQ(window_.FireTimers(), 1);
    const std::vector<std::string> calls = window_.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(),
                        "popup at " + std::to_string(point.x) + "," + std::to_string(point.y)),
              calls.end());
    const std::vector<platform::MenuItem>& items = window_.LastPopup().items;
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front().id, kCmdRecordCopy);
    EXPECT_TRUE(items.front().enabled);
    EXPECT_EQ(window_.ClipboardText(), u"message 39");
    EXPECT_EQ(chat.List().Selected(), nullptr);
    frame_.OnPointer(kPointerUp, point);
    // The release after a held press must not count as a plain press, which would have asked for
    // the history.
    EXPECT_EQ(first_->HistoryState(), kHistoryNotLoaded);

    // Plain presses: unread messages become read first, then the history is asked for.
    first_->SetUnread(3);
    for (const bool unread : {true, false}) {
        SCOPED_TRACE(unread ? "unread" : "read");
        // The first press uses itself up on marking the 3 messages as read; only the second, with
        // nothing unread, requests the history.
        frame_.OnPointer(kPointerDown, point);
        frame_.OnPointer(kPointerUp, point);
        // Letting go early cancels the hold, so no menu can open afterwards.
        EXPECT_EQ(window_.TimerCount(), 0u);
        EXPECT_EQ(chat.List().Selected(), nullptr);
        EXPECT_EQ(first_->Unread(), 0u);
        EXPECT_EQ(first_->HistoryState(), unread ? kHistoryNotLoaded : kHistoryRequested);
    }

    // A press that moves is a drag: no menu, and the list scrolls (twice the distance).
    GetSettings().Set(Setting::scroll2x, 1);
    window_.SetClipboardText(u"");
    EXPECT_EQ(chat.List().GetScroll(), 0);
    // The pointer goes up by 60 in two steps of 30, which scroll2x doubles to a scroll of 120.
    frame_.OnPointer(kPointerDown, {point.x, point.y + 60});
    frame_.OnPointer(kPointerMove, {point.x, point.y + 30});
    frame_.OnPointer(kPointerMove, {point.x, point.y});
    // The movement has already cancelled the hold timer.
    EXPECT_EQ(window_.FireTimers(), 0);
    frame_.OnPointer(kPointerUp, point);
    EXPECT_EQ(chat.List().GetScroll(), 120);
    // Copy is still set as the popup's answer, so an empty clipboard proves that no menu opened.
    EXPECT_TRUE(window_.ClipboardText().empty());
}

// The editor's right button opens 155 at the point with the editor's states, whatever had
// the focus before; its commands act on the editor (the list's "Копировать" shares an id).
TEST_F(ChatWindowTest, TheEditorsContextMenuOpensAtThePointAndActsOnTheEditor) {
    ChatWindow& chat = Open(*first_);
    // A selected record gives the list a claim to the shared command id, so the test can tell
    // which side the menu serves.
    chat.List().Select(HistoryOf(*first_).Add(kMessageIncoming, NowOle(), "record", true), false);
    Type(u"hello world");
    // Selects "world", the characters from 6 to 11.
    Editor().SetSelection(6, 11);
    // An empty clipboard is why Paste is expected to be disabled in the first menu.
    window_.SetClipboardText(u"");
    window_.SetFocusToWindow();
    window_.SetPopupChoice(kCmdEditCut);
    window_.ClearCalls();
    EXPECT_TRUE(Editor().ContextMenu({12, 34}));
    const std::vector<std::string> calls = window_.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "popup at 12,34"), calls.end());
    std::vector<std::tuple<uint16_t, bool, WString>> items;
    for (const platform::MenuItem& item : window_.LastPopup().items) {
        items.emplace_back(item.id, item.enabled, item.text);
    }
    EXPECT_EQ(items, (std::vector<std::tuple<uint16_t, bool, WString>>{
                         {kCmdEditPaste, false, u"Вставить"},
                         {kCmdEditCopy, true, u"Копировать"},
                         {kCmdEditCut, true, u"Вырезать"},
                         {kCmdEditClear, true, u"Стереть все"},
                         {0, true, u"Смайлы"},
                         {40207, true, u"Добавить цитату"}}));
    EXPECT_EQ(Editor().GetText(), u"hello ");
    EXPECT_EQ(window_.ClipboardText(), u"world");
    // Opening the menu brings the focus back to the editor, although it was taken away before.
    EXPECT_TRUE(Editor().HasFocus());

    // The cut has filled the clipboard, so Paste is now enabled; at caret 6 it restores the
    // original text.
    window_.SetPopupChoice(kCmdEditPaste);
    EXPECT_TRUE(Editor().ContextMenu({12, 34}));
    EXPECT_TRUE(window_.LastPopup().items.front().enabled);
    EXPECT_EQ(Editor().GetText(), u"hello world");
    window_.SetPopupChoice(kCmdEditClear);
    EXPECT_TRUE(Editor().ContextMenu({12, 34}));
    EXPECT_EQ(Editor().GetText(), u"");

    // Without a chat shown the editor keeps its own menu.
    frame_.SetCurrentView(nullptr, false);
    EXPECT_FALSE(Editor().ContextMenu({12, 34}));
}

TEST_F(ChatWindowTest, TheSmileySubmenuListsTheSmileyMenuAndInsertsACode) {
    // Kept to be put back at the end, since the table is shared with other tests.
    const std::shared_ptr<const SmileyTable> before = CurrentSmileys();
    auto table = std::make_shared<SmileyTable>();
    table->SetMenu({{u"Улыбка", u":-)"}, {u"Грусть", u":-("}});
    SetCurrentSmileys(table);
    Open(*first_);
    // The list has the focus: the menu is the editor's all the same.
    window_.SetFocusToWindow();
    for (const bool skinned : {false, true}) {
        SCOPED_TRACE(skinned ? "newMenu" : "native menu");
        GetSettings().Set(Setting::newMenu, skinned ? 1 : 0);
        platform::Menu resource;
        ASSERT_TRUE(ChatMenuResource(kMenuChat, resource));
        platform::Menu menu;
        // The popup is the submenu of the resource's first entry, not the resource's top level.
        menu.items = resource.items.front().submenu;
        // The smiley entries are not taken from the resource as it stands; this call fills them in
        // from the current table.
        frame_.UpdatePopupMenu(menu);
        const auto smileys = std::find_if(menu.items.begin(), menu.items.end(),
                                          [](const auto& item) { return item.text == u"Смайлы"; });
        ASSERT_NE(smileys, menu.items.end());
        std::vector<std::pair<uint16_t, WString>> got;
        for (const platform::MenuItem& item : smileys->submenu) {
            got.emplace_back(item.id, item.text);
            EXPECT_TRUE(item.enabled);
        }
        // Ids count up from 2324 in the table's order. The native menu shows the code after a tab,
        // the skinned one the name alone.
        EXPECT_EQ(got, (std::vector<std::pair<uint16_t, WString>>{
                           {2324, skinned ? u"Улыбка" : u"Улыбка\t:-)"},
                           {2325, skinned ? u"Грусть" : u"Грусть\t:-("}}));
    }
    GetSettings().Set(Setting::newMenu, 0);
    Editor().SetText(u"ab");
    Editor().SetSelection(1, 1);
    frame_.OnCommand(2325);
    // The second entry's code goes in at caret 1, between a and b, without the blanks that the
    // picker adds.
    EXPECT_EQ(Editor().GetText(), u"a:-(b");
    // An entry past the list's end does nothing.
    frame_.OnCommand(2330);
    EXPECT_EQ(Editor().GetText(), u"a:-(b");
    SetCurrentSmileys(before);
}

}  // namespace
}  // namespace zavrik::ui
