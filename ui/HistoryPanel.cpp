/*
 * Turns the current chat contact and the user's own status into small Markup documents and shows
 * them at the bottom of the main screen. Free functions build the text; MarkupPage and InfoBox
 * keep it in a document that Rebuild replaces and Paint draws. HistoryPanel takes the contact from
 * the store, hands it to its pages and then has them rebuilt, so SetContact by itself changes
 * nothing visible. Layout has to come before painting or scrolling, because it sets the rectangles
 * both depend on. The locks are plain mutexes, so code holding one must not call a method that
 * takes the same one.
 */
#include "ui/HistoryPanel.h"

#include <algorithm>
#include <utility>

#include "accounts/Account.h"
#include "accounts/AllAccounts.h"
#include "accounts/ContactStore.h"
#include "accounts/Status.h"
#include "core/Clock.h"
#include "core/Commands.h"
#include "core/DateFormat.h"
#include "core/Events.h"
#include "core/Format.h"
#include "core/MarkupText.h"
#include "core/Settings.h"
#include "core/Strings.h"
#include "markup/MarkupPaint.h"
#include "media/SkinManager.h"
#include "ui/ContactListView.h"
#include "ui/Frame.h"

namespace zavrik::ui {

using platform::Point;
using platform::Rect;

namespace {

// Labels of the information pages.
constexpr uint16_t kLabelUin = 10;
constexpr uint16_t kLabelFirstName = 18;
constexpr uint16_t kLabelCity = 20;
constexpr uint16_t kLabelLastName = 42;
constexpr uint16_t kLabelNote = 43;
constexpr uint16_t kLabelState = 44;
constexpr uint16_t kLabelKeywords = 45;
constexpr uint16_t kLabelGroup = 47;
constexpr uint16_t kLabelXStatus = 48;
constexpr uint16_t kLabelStatus = 49;
constexpr uint16_t kLabelProfile = 56;
constexpr uint16_t kLabelBorn = 69;
constexpr uint16_t kLabelSex = 73;
// The centred texts.
constexpr uint16_t kNoDetails = 46;
constexpr uint16_t kNoStatusTexts = 50;
constexpr uint16_t kDetailsUpdating = 53;
constexpr uint16_t kStatusUpdating = 54;

// Keys of the pages.
constexpr uint32_t kKeySpace = 32;
constexpr uint32_t kKeyZero = 48;
constexpr uint32_t kKeyStar = 119;
constexpr uint32_t kKeyPound = 120;
constexpr uint32_t kKeyEscape = 27;

const Skin::MiniHistory& MiniColors(const Skin& skin) {
    return skin.historyMini;
}

// The default style of the panel's documents: the compact chat's text colour and font.
void ApplyMiniStyle(MarkupDocument& document, const std::shared_ptr<const Skin>& skin) {
    MarkupStyle& style = document.DefaultStyle();
    // Starting from a fresh style drops whatever an earlier skin had set; without a skin the
    // document keeps the plain defaults.
    style = MarkupStyle{};
    if (skin != nullptr) {
        style.textColor = MiniColors(*skin).text;
        ApplySkinFont(style, MiniColors(*skin).font);
    }
}

PageContent Centred(uint16_t id) {
    return PageContent{GetString(id), true};
}

}  // namespace

void AddInfoLine(WString& text, uint16_t label, WStringView value, bool escape) {
    // An empty value leaves the text untouched, and the page builders count on that: a text still
    // empty at the end means that no line was written, and they show a centred message instead.
    if (value.empty()) {
        return;
    }
    WString copy;
    copy.reserve(value.size());
    for (const char16_t c : value) {
        if (c == u'<' && escape) {
            copy += kNeutralLess;
        } else if (c == u'\n') {
            // The loop looks at the characters of the value, not at what it has written, so the
            // break tag added here is not neutralised even when escape is set.
            copy += u"<br>";
        } else if (c < 0x20 && c != kNeutralLess) {
            // The neutral sign is let through by the test above, so values that the caller has
            // already neutralised keep it instead of getting a blank.
            copy += u' ';
        } else {
            copy += c;
        }
    }
    text += u"<b>";
    text += GetStringView(label);
    text += u":</b> ";
    text += copy;
    text += u"<br>";
}

PageContent ContactDetailsPage(const Contact* contact, WStringView group) {
    if (contact == nullptr) {
        return {};
    }
    // While the request is pending the waiting text replaces the whole page, even if older details
    // are at hand. MarkupPage::RefreshPage sets this flag.
    if (contact->HasFlag(kContactDetailsRequested)) {
        return Centred(kDetailsUpdating);
    }
    WString text;
    AddInfoLine(text, kLabelProfile, contact->ProfileName(), true);
    // The line keeps its bold name, so the identifier and the name are neutralised here
    // rather than by the line builder.
    const WString name = contact->DisplayName();
    const WString id = NeutralMarkup(contact->Identifier());
    // Identifier 12345 with the name Ann gives 12345 followed by Ann in bold; without a name the
    // identifier stands alone, with no empty bold pair after it.
    AddInfoLine(text, kLabelUin,
                name.empty() ? id : Format(u"%s <b>%s</b>", id, NeutralMarkup(name)), false);
    AddInfoLine(text, kLabelGroup, group, true);
    struct Detail {
        const char16_t* key;
        uint16_t label;
    };
    // The order of the table is the order of the lines on the page. A property the contact lacks
    // comes back empty and its line drops out in AddInfoLine.
    static constexpr Detail kDetails[] = {
        {u"firstName", kLabelFirstName},
        {u"lastName", kLabelLastName},
        {u"note", kLabelNote},
        {u"city", kLabelCity},
        {u"state", kLabelState},
        {u"keywords", kLabelKeywords},
        {u"sex", kLabelSex},
    };
    for (const Detail& detail : kDetails) {
        AddInfoLine(text, detail.label, contact->Property(detail.key), true);
    }
    const WString day = contact->Property(u"day");
    const WString month = contact->Property(u"month");
    const WString year = contact->Property(u"year");
    const WString age = contact->Property(u"age");
    // The birth line needs all four parts, as one missing part would leave stray dots or empty
    // brackets. Day 5, month 3, year 1990 and age 35 give "5.3.1990 (35)"; nothing is padded with
    // zeros.
    if (!day.empty() && !month.empty() && !year.empty() && !age.empty()) {
        AddInfoLine(text, kLabelBorn, Format(u"%s.%s.%s (%s)", day, month, year, age), true);
    }
    if (text.empty()) {
        return Centred(kNoDetails);
    }
    return PageContent{std::move(text), false};
}

PageContent ContactStatusPage(const Contact* contact) {
    if (contact == nullptr) {
        return {};
    }
    if (contact->HasFlag(kContactStatusTextsRequested)) {
        return Centred(kStatusUpdating);
    }
    WString text;
    const uint16_t index = contact->XStatus();
    WString title;
    if (index != 0) {
        Account* account = contact->GetAccount();
        // The account is asked for the title first; a contact without an account falls back on the
        // general title of the same index. Index 0 stands for no extended status and leaves the
        // title empty.
        title = NeutralMarkup(account != nullptr ? account->xStatusTitle(index)
                                                 : XStatusTitleOf(index));
    }
    const WString stored = contact->XStatusText(index);
    // The stored text holds a short title and a description parted by a tab: "Busy", a tab and
    // "Back at 5" give t = "Busy" and d = "Back at 5". Without a tab, substr with npos takes the
    // whole string as t and d stays empty.
    const size_t tab = stored.find(u'\t');
    const WString t = NeutralMarkup(WStringView(stored).substr(0, tab));
    const WString d =
        tab == WString::npos ? WString() : NeutralMarkup(WStringView(stored).substr(tab + 1));
    WString value;
    // The brackets and the break are written only for parts that exist. With no title, t or d the
    // value is empty, and the line disappears.
    if (t.empty() && d.empty()) {
        value = title;
    } else if (t.empty()) {
        value = Format(u"%s<br>%s", title, d);
    } else if (d.empty()) {
        value = Format(u"%s (<i>%s</i>)", title, t);
    } else {
        value = Format(u"%s (<i>%s</i>)<br>%s", title, t, d);
    }
    // The parts were neutralised above and the value now has tags of its own, so escaping it here
    // would show those tags as text.
    AddInfoLine(text, kLabelXStatus, value, false);
    // A negative status counts as 0; cast directly to 16 bits, -1 would turn into 65535.
    AddInfoLine(text, kLabelStatus,
                contact->StatusText(static_cast<uint16_t>(std::max(0, contact->Status()))), true);
    if (text.empty()) {
        return Centred(kNoStatusTexts);
    }
    return PageContent{std::move(text), false};
}

// 1536 bytes give 1.5, while 20000 bytes (19.53 kilobytes) give 19, because the integer division
// drops the fraction.
WString TrafficText(uint32_t bytes) {
    const double kilobytes = bytes / 1024.0;
    if (kilobytes < 10.0) {
        return Format(u"%.1fк", kilobytes);
    }
    return Format(u"%uк", bytes / 1024u);
}

WString InfoBoxMarkup(const InfoBoxValues& v) {
    // Both forms begin with the two status pictures and the time below them; the longer one adds a
    // line for received and a line for sent traffic.
    if (v.showInfo) {
        return Format(
            u"<font nowrap=\"1\"><center><img src=\"icq:%d\"/> <img src=\"xstatus:%d\"/><br><b>"
            u"<font size=\"115\">%s</font></b><br></center><img src=\"icon:0\"> %s<br><img "
            u"src=\"icon:1\"> %s</font>",
            v.status, v.xStatus, v.time, TrafficText(v.bytesIn), TrafficText(v.bytesOut));
    }
    return Format(
        u"<font nowrap=\"1\"><center><img src=\"icq:%d\"/> <img src=\"xstatus:%d\"/><br><b><font "
        u"size=\"115\">%s</font></b></center></font>",
        v.status, v.xStatus, v.time);
}

WString GroupNameOf(ContactStore& store, const Contact& contact) {
    for (ContactGroup* group : store.Groups(contact.GetAccount())) {
        // The lookup by item id is the quick way, but the address decides: another contact found
        // under that id does not count.
        if (group->FindMember(contact.ItemId()).get() == &contact) {
            return group->Name();
        }
        // The group is searched member by member as well, which finds the contact when it is filed
        // under a key other than its present item id.
        for (const ContactGroup::Member& member : group->Members()) {
            if (member.second.get() == &contact) {
                return group->Name();
            }
        }
    }
    return {};
}

// MarkupPage

MarkupPage::MarkupPage(Frame* frame, Kind kind) : View(frame), kind_(kind) {}

MarkupPage::~MarkupPage() = default;

void MarkupPage::SetContact(Ref<Contact> contact) {
    std::lock_guard lock(lock_);
    // Setting the same contact again keeps the scroll position; another contact starts at the top.
    // The document still shows the old contact until Rebuild or SetTag runs.
    if (contact != contact_) {
        contact_ = std::move(contact);
        scroll_ = 0;
    }
}

void MarkupPage::SetTag(uint32_t tag) {
    View::SetTag(tag);
    Rebuild();
}

void MarkupPage::Rebuild() {
    // The lock is held for the whole build, so the contact, the document and the centred flag
    // change together for a painter on another thread. Nothing called from here may come back to a
    // locking method of this page.
    std::lock_guard lock(lock_);
    PageContent content;
    if (kind_ == kDetails) {
        const WString group =
            contact_ != nullptr ? GroupNameOf(GetContactStore(), *contact_) : WString();
        content = ContactDetailsPage(contact_.get(), group);
    } else {
        content = ContactStatusPage(contact_.get());
    }
    ApplyMiniStyle(document_, CurrentSkin());
    document_.SetText(content.text);
    centred_ = content.centred ? 1 : 0;
}

void MarkupPage::RefreshPage() {
    Ref<Contact> contact;
    {
        // Only the reference is copied under the lock. It keeps the contact alive through the
        // account calls, even if the page is given another one meanwhile, and leaves the lock free
        // for Rebuild below.
        std::lock_guard lock(lock_);
        contact = contact_;
    }
    if (contact == nullptr) {
        return;
    }
    Account* account = contact->GetAccount();
    if (kind_ == kDetails) {
        // Details are asked for only through an online account. Returning before the flag is set
        // keeps the present content on the page instead of the waiting text.
        if (account == nullptr || !account->isOnline()) {
            return;
        }
        // The flag goes up before the request, so an answer handled on another thread finds it set
        // already. Rebuild at the end turns it into the waiting text.
        contact->SetFlags(kContactDetailsRequested);
        account->requestDetails(contact->Identifier());
    } else {
        // Here the contact's own status decides: for an offline one nothing is requested and the
        // page stays as it is.
        if (contact->Status() == kStatusOffline) {
            return;
        }
        contact->SetFlags(kContactStatusTextsRequested);
        if (account != nullptr) {
            account->requestStatusMessage(contact->Identifier());
            account->requestXStatusDetails(contact->Identifier());
        }
    }
    Rebuild();
    Invalidate();
}

void MarkupPage::SecondOperation() {
    if (kind_ == kStatusTexts) {
        RefreshPage();
    } else if (GetFrame() != nullptr) {
        // The command is handled by the main window, which opens the form for the store's current
        // chat contact; the page does not pass its own contact along.
        GetFrame()->PostCommand(kCmdContactInfo, false);
    }
}

bool MarkupPage::OnKey(int event, uint32_t key) {
    // Other key events, and keys that match nothing below, return false so that the panel can pass
    // them to its base class.
    if (event != kKeyDown) {
        return false;
    }
    if (key == kKeySpace || key == kKeyZero) {
        RefreshPage();
        return true;
    }
    if (key == kKeyStar || key == kKeyPound) {
        SecondOperation();
        return true;
    }
    return false;
}

void MarkupPage::OnDrag(Point delta) {
    bool changed = false;
    {
        std::lock_guard lock(lock_);
        dragged_ = true;
        if (centred_ == 0) {
            // Scrolling may go on until half the page is blank: content 300 high in a page 100
            // high allows offsets up to 250. Content 40 high gives a limit of -10, and because the
            // maximum with 0 is taken last, the offset stays 0. The height comes from the latest
            // Paint, so a page not yet painted as a list does not move.
            const int limit = contentHeight_ - shown_.Height() / 2;
            const int offset = std::max(0, std::min(scroll_ + delta.y, limit));
            changed = offset != scroll_;
            scroll_ = static_cast<uint16_t>(offset);
        }
    }
    // This waits until the lock is released, because Invalidate reads the rectangle through
    // GetRect, which takes it again.
    if (changed) {
        Invalidate();
    }
}

void MarkupPage::OnResize() {
    // Setting the tag it already has is a way to rebuild the content without changing anything
    // else.
    SetTag(GetTag());
}

void MarkupPage::Layout(platform::TextMeasurer& measurer, const Rect& rect) {
    View::Layout(measurer, rect);
    // The rebuild comes before the lock below, since it takes the same lock itself.
    SetTag(GetTag());
    std::lock_guard lock(lock_);
    shown_ = rect;
}

void MarkupPage::Paint(platform::DeviceContext& dc) {
    std::lock_guard lock(lock_);
    const Rect clip = dc.ClipBox().Intersect(shown_);
    if (clip.Empty() || !document_.HasText()) {
        return;
    }
    // Centred texts are placed in the middle of the page and ignore the scroll offset; OnDrag does
    // not move them either.
    if (centred_ != 0) {
        document_.Draw(dc, shown_, clip, kDrawCenter | kDrawMiddle);
        return;
    }
    // Scrolling shifts the whole document up: with the page's top at 400 and an offset of 30,
    // drawing starts at 370. The clip set below keeps the part above 400 off the rest of the
    // window.
    const Rect moved = shown_.Offset(0, -scroll_);
    const platform::Size size = document_.Measure(dc, moved);
    // The height is kept for OnDrag. Clamping it to 65535 keeps a very long document from wrapping
    // round to a small height, and keeps the scroll offset within its 16 bits.
    contentHeight_ = static_cast<uint16_t>(std::clamp(size.cy, 0, 0xFFFF));
    dc.Save();
    dc.IntersectClip(clip);
    document_.Draw(dc, moved, clip);
    dc.Restore();
}

Rect MarkupPage::GetRect() const {
    std::lock_guard lock(lock_);
    return shown_;
}

void MarkupPage::Invalidate() {
    if (GetFrame() != nullptr) {
        GetFrame()->Invalidate(GetRect());
    }
}

int MarkupPage::ScrollOffset() const {
    std::lock_guard lock(lock_);
    return scroll_;
}

int MarkupPage::ContentHeight() const {
    std::lock_guard lock(lock_);
    return contentHeight_;
}

bool MarkupPage::Centred() const {
    std::lock_guard lock(lock_);
    return centred_ != 0;
}

bool MarkupPage::Dragged() const {
    std::lock_guard lock(lock_);
    return dragged_;
}

WString MarkupPage::Text() const {
    std::lock_guard lock(lock_);
    return WString(document_.Text());
}

// InfoBox

InfoBox::InfoBox(Frame* frame, Values values) : View(frame), values_(std::move(values)) {
    if (!values_) {
        values_ = &InfoBox::CurrentValues;
    }
    // Subscribing comes after values_ has been settled, because an event may arrive at once and
    // its Rebuild calls values_.
    UiEvents().Subscribe(&InfoBox::OnUiEvent, this);
}

InfoBox::~InfoBox() {
    // The subscription and the hold timer both carry a bare pointer to this object, so both must
    // be gone before its members are destroyed.
    UiEvents().Unsubscribe(&InfoBox::OnUiEvent, this);
    CancelHold();
}

InfoBoxValues InfoBox::CurrentValues() {
    AllAccounts all;
    InfoBoxValues v;
    // While no account is online the box shows the offline picture, whatever status is chosen.
    // Below, an extended status of 0 becomes -1, the same value as the default of the structure.
    v.status = all.isOnline() ? all.getStatus() : kStatusOffline;
    v.xStatus = all.getXStatus() - 1;
    v.bytesIn = all.bytesIn();
    v.bytesOut = all.bytesOut();
    v.time = FormatDate(u"%H:%M", NowOle());
    v.showInfo = GetSettings().IsOn(Setting::showinfo);
    return v;
}

void InfoBox::OnUiEvent(int code, void* context) {
    auto* self = static_cast<InfoBox*>(context);
    if (code == kUiStatusChanged || code == kUiContactListChanged || code == kUiTick ||
        code == kUiRepaint) {
        self->Rebuild();
        // Four codes renew the markup, but the box asks for its own redraw only on a status change
        // or a tick.
        if (code == kUiStatusChanged || code == kUiTick) {
            self->Invalidate();
        }
    }
}

void InfoBox::SetTag(uint32_t tag) {
    View::SetTag(tag);
    Rebuild();
}

void InfoBox::Rebuild() {
    // The values are fetched before locking, so that the callback, which may be any function, does
    // not run under the lock. The skin is remembered below so that Measure can notice a change.
    const WString text = InfoBoxMarkup(values_());
    std::lock_guard lock(lock_);
    skin_ = CurrentSkin();
    ApplyMiniStyle(document_, skin_);
    document_.SetText(text);
}

platform::Size InfoBox::Measure(platform::TextMeasurer& measurer, const Rect& rect) {
    bool stale = false;
    {
        // The skin is compared in a block of its own, because Rebuild needs the lock. Without this
        // check the width would be measured in the font of the previous skin.
        std::lock_guard lock(lock_);
        stale = skin_ != CurrentSkin();
    }
    if (stale) {
        Rebuild();  // another skin: its colour and font
    }
    std::lock_guard lock(lock_);
    return document_.Measure(measurer, rect);
}

void InfoBox::Layout(platform::TextMeasurer& measurer, const Rect& rect) {
    View::Layout(measurer, rect);
    std::lock_guard lock(lock_);
    shown_ = rect;
}

void InfoBox::Paint(platform::DeviceContext& dc) {
    std::lock_guard lock(lock_);
    if (shown_.Empty() || !dc.ClipBox().Intersects(shown_)) {
        return;
    }
    if (const std::shared_ptr<const Skin> skin = CurrentSkin()) {
        // The line takes the first pixel column and the document starts one pixel further right;
        // HistoryPanel::Layout adds that pixel to the measured width.
        FillSolid(dc, Rect{shown_.left, shown_.top, shown_.left + 1, shown_.bottom},
                  MiniColors(*skin).line);
    }
    document_.Draw(dc, Rect{shown_.left + 1, shown_.top, shown_.right, shown_.bottom},
                   dc.ClipBox());
}

bool InfoBox::OnPointer(int event, Point point) {
    switch (event) {
        case kPointerDown:
            StartHold(point);
            return true;
        case kPointerUp:
            // A timer still running at the release means a short press, so it counts as a tap.
            // After a completed hold or a leave it is 0, and the release does nothing more.
            if (holdTimer_ != 0) {
                CancelHold();
                if (GetFrame() != nullptr) {
                    GetFrame()->PostCommand(kCmdNextPanelPage, false);
                }
            }
            return true;
        case kPointerLeave:
            CancelHold();
            return View::OnPointer(event, point);
        case kPointerMove:
        case kPointerClick:
        case kPointerTap:
            return true;
        default:
            return View::OnPointer(event, point);
    }
}

void InfoBox::StartHold(Point point) {
    // A second press without a release in between would otherwise leave the first timer running
    // with its number lost.
    CancelHold();
    Frame* frame = GetFrame();
    platform::Window* window = frame != nullptr ? frame->GetWindow() : nullptr;
    if (window == nullptr) {
        return;
    }
    holdPoint_ = point;
    holdTimer_ = window->StartTimer(ContactListView::kHoldMs, [this] {
        const Point at = holdPoint_;
        // Clearing the timer number here also tells OnPointer that the press is used up, so
        // lifting the pointer after the menu does not turn the page.
        CancelHold();
        if (GetFrame() != nullptr) {
            GetFrame()->ShowContextMenu(at, kInfoBoxMenu);
        }
    });
}

void InfoBox::CancelHold() {
    if (holdTimer_ == 0) {
        return;
    }
    Frame* frame = GetFrame();
    if (platform::Window* window = frame != nullptr ? frame->GetWindow() : nullptr) {
        window->StopTimer(holdTimer_);
    }
    // The number is cleared even when there is no window left to stop the timer in, as 0 is the
    // sign for no press in progress.
    holdTimer_ = 0;
}

Rect InfoBox::GetRect() const {
    std::lock_guard lock(lock_);
    return shown_;
}

void InfoBox::Invalidate() {
    if (GetFrame() != nullptr) {
        const Rect rect = GetRect();
        if (!rect.Empty()) {
            GetFrame()->Invalidate(rect);
        }
    }
}

WString InfoBox::Text() const {
    std::lock_guard lock(lock_);
    return WString(document_.Text());
}

// HistoryPanel

HistoryPanel::HistoryPanel(Frame* frame, ContactStore& store)
    : View(frame),
      store_(store),
      messages_(std::make_unique<MessageListView>(frame, MessageListView::kModeCombined)),
      details_(std::make_unique<MarkupPage>(frame, MarkupPage::kDetails)),
      statusTexts_(std::make_unique<MarkupPage>(frame, MarkupPage::kStatusTexts)),
      info_(std::make_unique<InfoBox>(frame)) {
    // The pages receive their contact before the subscriptions below let events in from other
    // threads.
    FollowCurrent();
    ContactEvents().Subscribe(&HistoryPanel::OnContactEvent, this);
    GestureEvents().Subscribe(&HistoryPanel::OnGestureEvent, this);
}

HistoryPanel::~HistoryPanel() {
    GestureEvents().Unsubscribe(&HistoryPanel::OnGestureEvent, this);
    ContactEvents().Unsubscribe(&HistoryPanel::OnContactEvent, this);
}

bool HistoryPanel::FollowCurrent() {
    // The store is asked before the lock is taken, and the pages are told after it is released, so
    // this lock is not held during calls into other objects. The content is left to the caller,
    // who rebuilds the pages or sets their tag.
    Ref<Contact> current = store_.Current();
    {
        std::lock_guard lock(lock_);
        if (current == contact_) {
            return false;
        }
        contact_ = current;
    }
    details_->SetContact(current);
    statusTexts_->SetContact(current);
    return true;
}

void HistoryPanel::OnContactEvent(int code, const Ref<Contact>& contact, void* context) {
    // Any thread: the pages rebuild under their own locks and only invalidate.
    auto* self = static_cast<HistoryPanel*>(context);
    bool rebuild = false;
    if (code == kCurrentChatChanged) {
        rebuild = self->FollowCurrent();
    } else if (code == kContactChanged && contact != nullptr) {
        // The details or status texts asked for have arrived.
        std::lock_guard lock(self->lock_);
        // Changes of other contacts are ignored. The lock ends with this branch, before Invalidate
        // below takes it through GetRect.
        rebuild = contact == self->contact_;
    }
    if (rebuild) {
        // Both pages are rebuilt, although at most one of them is on show, so that the other is up
        // to date when its turn comes.
        self->details_->Rebuild();
        self->statusTexts_->Rebuild();
        self->Invalidate();
    }
}

void HistoryPanel::OnGestureEvent(int code, int x, int y, void* context) {
    auto* self = static_cast<HistoryPanel*>(context);
    // An empty rectangle means that the panel is hidden, and then drags must not scroll it. The
    // step is the previous point minus the new one, so moving the pointer up raises the offset.
    if (code == kGestureVertical && !self->GetRect().Empty()) {
        self->ActiveView().OnDrag(Point{x, y});
    }
}

View* HistoryPanel::Page(int index) const {
    switch (index) {
        case 0:
            return messages_.get();
        case 1:
            return details_.get();
        case 2:
            return statusTexts_.get();
        default:
            return nullptr;
    }
}

View& HistoryPanel::ActiveView() const {
    // Page returns null outside 0 to 2, and this dereferences without a check, so active_ must
    // stay in that range.
    return *Page(active_);
}

void HistoryPanel::SetTag(uint32_t tag) {
    View::SetTag(tag);
    if (FollowCurrent()) {
        Ref<Contact> contact;
        {
            std::lock_guard lock(lock_);
            contact = contact_;
        }
        messages_->SetContact(std::move(contact));
    }
    messages_->SetTag(tag);
    details_->SetTag(tag);
    statusTexts_->SetTag(tag);
    info_->SetTag(tag);
}

void HistoryPanel::NextPage() {
    ActiveView().Activate(false);
    // The old page is deactivated before the index moves and the new one activated after it. The
    // remainder wraps page 2 to (2 + 1) % 3 = 0.
    active_ = (active_ + 1) % 3;
    ActiveView().Activate(true);
    ActiveView().OnShown();
    Invalidate();
}

bool HistoryPanel::OnPointer(int event, Point point) {
    // Moves are kept from the page, which learns of vertical drags through OnGestureEvent instead.
    if (event != kPointerMove && ActiveView().OnPointer(event, point)) {
        return true;
    }
    return View::OnPointer(event, point);
}

bool HistoryPanel::OnKey(int event, uint32_t key) {
    if (GetRect().Empty()) {
        return false;
    }
    // These characters turn the page before the page itself is asked, so no page can use them for
    // something else.
    if (event == kKeyChar && (key == kKeyBack || key == kKeyEscape || key == kKeyTab)) {
        if (GetFrame() != nullptr) {
            GetFrame()->PostCommand(kCmdNextPanelPage, false);
        }
        return true;
    }
    if (ActiveView().OnKey(event, key)) {
        return true;
    }
    return View::OnKey(event, key);
}

void HistoryPanel::UpdateCommand(CommandItem& item) {
    if (item.GetId() != kCmdNextPanelPage) {
        return;
    }
    item.SetEnabled(true);
    item.SetChanged(true);
    // The same call serves to query the item and to carry it out; the page turns only in the
    // second case.
    if (item.IsExecute()) {
        NextPage();
    }
}

void HistoryPanel::OnShown() {
    ActiveView().OnShown();
    info_->OnShown();
}

void HistoryPanel::Activate(bool on) {
    ActiveView().Activate(on);
    info_->Activate(on);
}

void HistoryPanel::OnPressChanged(bool) {
    Invalidate();
}

Rect HistoryPanel::GetRect() const {
    std::lock_guard lock(lock_);
    return shown_;
}

void HistoryPanel::Invalidate() {
    const Rect rect = GetRect();
    if (GetFrame() != nullptr && !rect.Empty()) {
        GetFrame()->Invalidate(rect);
    }
}

void HistoryPanel::Layout(platform::TextMeasurer& measurer, const Rect& rect) {
    View::Layout(measurer, rect);
    {
        std::lock_guard lock(lock_);
        shown_ = rect;
    }
    if (rect.Empty()) {
        for (int i = 0; i < 3; ++i) {
            // A hidden panel gives its children empty rectangles too, so that they do not keep an
            // old place on the screen.
            Page(i)->Layout(measurer, Rect{rect.left, rect.top, rect.right, rect.top});
        }
        info_->Layout(measurer, Rect{rect.right, rect.top, rect.right, rect.top});
        return;
    }
    // The box gets the width its content needs and the pages share what is left. In a panel from 0
    // to 240 with content 60 wide, the box starts at 240 - 60 - 1 = 179 and the pages end there.
    // Content wider than the panel stops at the left edge and leaves the pages no width.
    const platform::Size content = info_->Measure(measurer, rect);
    // The box draws its content right of its one-pixel line.
    const int boxLeft = std::max(rect.left, rect.right - content.cx - 1);
    info_->Layout(measurer, Rect{boxLeft, rect.top + 1, rect.right, rect.bottom});
    for (int i = 0; i < 3; ++i) {
        Page(i)->Layout(measurer, Rect{rect.left, rect.top + 1, boxLeft, rect.bottom});
    }
}

void HistoryPanel::Paint(platform::DeviceContext& dc) {
    const Rect rect = GetRect();
    if (rect.Empty() || !dc.ClipBox().Intersects(rect)) {
        return;
    }
    if (const std::shared_ptr<const Skin> skin = CurrentSkin()) {
        // The top pixel row is the dividing line, which is why Layout starts the children one
        // pixel lower. The background follows before the children, as the text is drawn over it.
        FillSolid(dc, Rect{rect.left, rect.top, rect.right, rect.top + 1}, MiniColors(*skin).line);
        FillWithSkinFill(MiniColors(*skin).background, dc,
                         Rect{rect.left, rect.top + 1, rect.right, rect.bottom},
                         GetSettings().IsOn(Setting::gradient));
    }
    ActiveView().Paint(dc);
    info_->Paint(dc);
}

View* HistoryPanel::HitTest(Point point) {
    if (!GetSettings().IsOn(Setting::showhistory)) {
        return nullptr;
    }
    // The box lies inside the panel's rectangle, so it must be asked first. The pages are not
    // returned as hits: the panel answers for them and passes the events on in OnPointer.
    if (View* hit = info_->HitTest(point)) {
        return hit;
    }
    return GetRect().Contains(point) ? this : nullptr;
}

}  // namespace zavrik::ui
