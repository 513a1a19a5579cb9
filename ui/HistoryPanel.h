#pragma once
// The bottom panel of the main screen: the compact chat of the current chat contact (page
// 0), its details (page 1) and its status texts (page 2), one page at a time, with the info
// box (own status, extended status, the time, optionally the traffic) at its right. A tap
// on the info box or command 120 moves to the next page; vertical drags anywhere on the
// screen scroll the page shown.
//
// Threads: layout, painting and input run on the user-interface thread. The pages and the
// info box rebuild their Markup from event callbacks on other threads (ContactEvents from
// connection threads, UiEvents from timers), so each guards its document, its rectangle
// and what it was built for with its own lock and only invalidates from there.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "accounts/Contact.h"
#include "core/RefCounted.h"
#include "core/Text.h"
#include "markup/MarkupDocument.h"
#include "media/Skin.h"
#include "ui/MessageListView.h"
#include "ui/View.h"

namespace zavrik {
class ContactStore;
}  // namespace zavrik

namespace zavrik::ui {

// Shows the next page of the panel; always enabled.
inline constexpr uint16_t kCmdNextPanelPage = 120;
// The info box's context menu (the main window's commands).
inline constexpr uint16_t kInfoBoxMenu = 173;

// One "<b>label:</b> value<br>" line of an information page; nothing for an empty value.
// With escape every "<" of the value is neutralised; line feeds become "<br>" and other
// control characters blanks either way.
void AddInfoLine(WString& text, uint16_t label, WStringView value, bool escape);

// A page's Markup and whether it is a short centred text rather than a list of lines.
struct PageContent {
    WString text;
    bool centred = false;
    bool operator==(const PageContent&) const = default;
};

// The details page of a contact (null: nothing); `group` is the name of its group.
PageContent ContactDetailsPage(const Contact* contact, WStringView group);
// The status texts page of a contact (null: nothing).
PageContent ContactStatusPage(const Contact* contact);

// What the info box shows, and its Markup.
struct InfoBoxValues {
    int status = 1;
    int xStatus = -1;  // the picture index: the extended status less one
    WString time;
    uint32_t bytesIn = 0;
    uint32_t bytesOut = 0;
    bool showInfo = false;
};
WString InfoBoxMarkup(const InfoBoxValues& values);
// Kilobytes with one decimal below 10, whole (truncated) from 10 on, followed by "к".
WString TrafficText(uint32_t bytes);
// The name of the group the contact is a member of, empty when none.
WString GroupNameOf(ContactStore& store, const Contact& contact);

// A page of the panel that shows one Markup document and scrolls vertically.
class MarkupPage : public View {
public:
    enum Kind : uint32_t { kDetails = 1, kStatusTexts = 2 };

    MarkupPage(Frame* frame, Kind kind);
    ~MarkupPage() override;

    // Any thread: the contact the page shows from the next build on.
    void SetContact(Ref<Contact> contact);
    // Builds the content for the contact (under the page's lock).
    void SetTag(uint32_t tag) override;
    bool OnKey(int event, uint32_t key) override;
    void OnDrag(platform::Point delta) override;
    void OnResize() override;
    void Layout(platform::TextMeasurer& measurer, const platform::Rect& rect) override;
    void Paint(platform::DeviceContext& dc) override;
    platform::Rect GetRect() const override;
    void Invalidate() override;

    // Space or 0: ask the server again (details, or status texts) and show the waiting text.
    void RefreshPage();
    // #, * and the keys 119 and 120: the contact information form (details) or a refresh.
    void SecondOperation();
    // Any thread: the content again for the contact (what SetTag builds).
    void Rebuild();

    Kind GetKind() const { return kind_; }
    int ScrollOffset() const;
    int ContentHeight() const;
    bool Centred() const;
    bool Dragged() const;
    WString Text() const;

private:
    const Kind kind_;
    mutable std::mutex lock_;
    Ref<Contact> contact_;
    MarkupDocument document_;
    platform::Rect shown_;  // rect_ for other threads
    uint16_t scroll_ = 0;
    uint16_t contentHeight_ = 0;
    uint32_t centred_ = 0;
    bool dragged_ = false;
};

// The own status, the time and the traffic, with a line along its left edge.
class InfoBox : public View {
public:
    using Values = std::function<InfoBoxValues()>;

    // The values come from AllAccounts, the settings and the clock unless a test gives its
    // own.
    explicit InfoBox(Frame* frame, Values values = {});
    ~InfoBox() override;

    void SetTag(uint32_t tag) override;
    // A tap shows the panel's next page; holding the pointer opens the info box's menu.
    bool OnPointer(int event, platform::Point point) override;
    // The content's size when laid out in the rectangle.
    platform::Size Measure(platform::TextMeasurer& measurer, const platform::Rect& rect);
    void Layout(platform::TextMeasurer& measurer, const platform::Rect& rect) override;
    void Paint(platform::DeviceContext& dc) override;
    platform::Rect GetRect() const override;
    void Invalidate() override;
    // Any thread: the Markup again from the current values.
    void Rebuild();
    WString Text() const;

private:
    static void OnUiEvent(int code, void* context);
    static InfoBoxValues CurrentValues();
    void StartHold(platform::Point point);
    void CancelHold();

    Values values_;
    mutable std::mutex lock_;
    MarkupDocument document_;
    std::shared_ptr<const Skin> skin_;  // the document's style is this skin's
    platform::Rect shown_;
    int holdTimer_ = 0;  // while the pointer is down
    platform::Point holdPoint_;
};

class HistoryPanel : public View {
public:
    // The store whose current chat contact the panel follows.
    explicit HistoryPanel(Frame* frame, ContactStore& store);
    ~HistoryPanel() override;

    void SetTag(uint32_t tag) override;
    bool OnPointer(int event, platform::Point point) override;
    bool OnKey(int event, uint32_t key) override;
    void UpdateCommand(CommandItem& item) override;
    void OnShown() override;
    void OnPressChanged(bool pressed) override;
    void Invalidate() override;
    void Activate(bool on) override;
    void Layout(platform::TextMeasurer& measurer, const platform::Rect& rect) override;
    void Paint(platform::DeviceContext& dc) override;
    View* HitTest(platform::Point point) override;
    platform::Rect GetRect() const override;

    // The next page (0 → 1 → 2 → 0).
    void NextPage();
    int ActivePage() const { return active_; }
    View* Page(int index) const;
    MessageListView& Messages() const { return *messages_; }
    MarkupPage& Details() const { return *details_; }
    MarkupPage& StatusTexts() const { return *statusTexts_; }
    InfoBox& Info() const { return *info_; }

private:
    static void OnContactEvent(int code, const Ref<Contact>& contact, void* context);
    static void OnGestureEvent(int code, int x, int y, void* context);
    // Takes the store's current chat contact; true when it is another one than before.
    bool FollowCurrent();
    View& ActiveView() const;

    ContactStore& store_;
    std::unique_ptr<MessageListView> messages_;
    std::unique_ptr<MarkupPage> details_;
    std::unique_ptr<MarkupPage> statusTexts_;
    std::unique_ptr<InfoBox> info_;
    int active_ = 0;

    mutable std::mutex lock_;  // guards contact_ and shown_
    Ref<Contact> contact_;
    platform::Rect shown_;
};

}  // namespace zavrik::ui
