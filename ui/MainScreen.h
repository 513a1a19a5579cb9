#pragma once
// The main screen: from the bottom of the window upwards the status line (the frame's
// overlay), the mini history panel (with "showhistory"), a row of three on-screen buttons
// (with "showkeys") and the contact list filling the rest. Typing a character opens a
// search field just below the list, whose text filters the list; Enter, Esc, leaving the
// field or the input panel closing end the search. The field has the text-field commands
// (menu 156, also on its right button, and the Ctrl accelerators). Turning the screen to landscape
// with "automessage" on opens the chat with the selected contact.
//
// Threads: user-interface thread, except the UiEvents callback (any thread), which only
// posts a command. The children guard what other threads change themselves.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "accounts/ContactListModel.h"
#include "platform/EditControl.h"
#include "ui/ContactListView.h"
#include "ui/HistoryPanel.h"
#include "ui/PushButton.h"
#include "ui/StatusLine.h"
#include "ui/View.h"

namespace zavrik {
class ContactStore;
class StatusBoard;
}  // namespace zavrik

namespace zavrik::ui {

class MainScreen : public View {
public:
    // The message editor of the chats has id 1 and stays in the window between chats, so
    // the search field takes the next one.
    static constexpr int kSearchFieldId = 2;
    static constexpr uint16_t kSearchMenu = 156;
    static constexpr uint16_t kMenuBar = 102;

    // Where the last layout put each part.
    struct Parts {
        platform::Rect status;
        platform::Rect panel;
        std::array<platform::Rect, 3> buttons;
        platform::Rect list;
        platform::Rect search;
    };

    explicit MainScreen(Frame* frame, ContactListModel& model = GetContactListModel());
    MainScreen(Frame* frame, ContactListModel& model, ContactStore& store, StatusBoard& board,
               StatusLine::ConnectWanted wanted);
    ~MainScreen() override;

    const char* ViewName() const override { return "main"; }
    void SetTag(uint32_t tag) override;
    bool OnKey(int event, uint32_t key) override;
    void UpdateCommand(CommandItem& item) override;
    void OnShown() override;
    void Refresh() override;
    void OnResize() override;
    void Layout(platform::TextMeasurer& measurer, const platform::Rect& rect) override;
    void Paint(platform::DeviceContext& dc) override;
    View* HitTest(platform::Point point) override;

    // Whether the platform's on-screen keyboard is up; a desktop has none, so it is never
    // shown unless a query is given.
    void SetInputPanelQuery(std::function<bool()> shown) { inputPanel_ = std::move(shown); }
    bool InputPanelShown() const { return inputPanel_ && inputPanel_(); }

    // Opens the search field (when there is none) and gives it the focus.
    void OpenSearch();
    // The filter becomes empty and the field goes away (at once, or on the window's next
    // timer turn when the field's own event handler asked: a native control must not be
    // destroyed inside its own event).
    void CloseSearch();
    // The field while searching; null otherwise.
    platform::EditControl* SearchField() const { return search_; }

    const Parts& LaidOut() const { return parts_; }
    ContactListView& List() const { return *list_; }
    HistoryPanel& Panel() const { return *panel_; }
    StatusLine& Status() const { return *status_; }
    PushButton& Button(size_t index) const { return *buttons_.at(index); }

private:
    static void OnUiEvent(int code, void* context);
    bool SearchHook(int event, uint32_t key);
    // The field's context menu (156) at the client point.
    bool SearchMenu(platform::Point point);
    // A Ctrl accelerator typed in the field: its command for the field, else for the frame.
    bool SearchAccelerator(uint32_t letter);
    // Closing from inside the field's event: hide it now, destroy it later.
    void CloseSearchLater();
    void DestroySearchField();
    platform::Window* Window() const;
    int SearchFieldHeight(platform::TextMeasurer& measurer) const;

    ContactListModel& model_;
    std::unique_ptr<HistoryPanel> panel_;
    std::unique_ptr<StatusLine> status_;
    std::array<std::unique_ptr<PushButton>, 3> buttons_;
    std::unique_ptr<ContactListView> list_;
    std::function<bool()> inputPanel_;

    platform::EditControl* search_ = nullptr;
    int closeTimer_ = 0;  // the field's destruction is due
    Parts parts_;
};

}  // namespace zavrik::ui
