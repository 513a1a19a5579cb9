/*
 * Sends the field texts as a directory search and puts the list of found people in the fields'
 * place once replies come in. Search empties the list and marks the search as running before it
 * sends; OnDetails appends rows and raises the state; the next Paint makes the switch, because
 * menu bar, activation and layout belong to the user-interface thread. From then on layout,
 * painting, keys, hit tests and commands go to the result list first, until NewSearch brings the
 * fields back. The atomic state is the hand-over point between the two threads.
 */
#include "ui/SearchForm.h"

#include <memory>
#include <utility>

#include "accounts/Account.h"
#include "accounts/AllAccounts.h"
#include "core/Strings.h"
#include "ui/ContactInfoForm.h"
#include "ui/Frame.h"

namespace zavrik::ui {

namespace {

constexpr uint16_t kStringSearchHint = 86;
constexpr uint16_t kStringSearching = 62015;
constexpr uint16_t kStringNotFound = 62016;

}  // namespace

SearchForm::SearchForm(Frame* frame, Account* account)
    : FieldForm(frame), account_(account), results_(frame, account) {
    results_.onAdded = [this](const Ref<Contact>& contact) { ShowAdded(contact); };
}

SearchForm::~SearchForm() {
    // No reply may reach a destroyed form.
    GetPendingRequests().Forget(this);
}

// The order must match the Fields enum, since UpdateCommand reads the UIN by its index. The keys
// are also the names under which Search passes the texts on.
std::vector<FieldSpec> SearchForm::MakeFieldTable() {
    return {
        {5, u"uin", kFieldDigits}, {12, u"name", 0}, {18, u"firstName", 0},
        {19, u"lastName", 0},      {13, u"mail", 0},
    };
}

void SearchForm::SetTag(uint32_t tag) {
    FieldForm::SetTag(tag);
    results_.SetTag(tag);
    SetHint(GetString(kStringSearchHint));
    SetMenuBarId(kMenuSearchForm);
}

Account* SearchForm::SearchAccount() const {
    return account_;
}

bool SearchForm::Online() const {
    if (account_ != nullptr) {
        return account_->isOnline();
    }
    return AllAccounts().isOnline();
}

void SearchForm::Layout(platform::TextMeasurer& measurer, const platform::Rect& rect) {
    FieldForm::Layout(measurer, rect);
    // Hidden results are not laid out here; Paint does it at the moment it switches to them.
    if (state_.load() == kStateShown) {
        results_.Layout(measurer, rect);
    }
}

void SearchForm::Paint(platform::DeviceContext& dc) {
    bool notFound = false;
    {
        std::lock_guard lock(lock_);
        // Taken once and cleared, with the lock released before the hint is set. If the state has
        // left idle by now, the message is out of date and is dropped.
        notFound = std::exchange(notFound_, false);
    }
    if (notFound && state_.load() == kStateIdle) {
        SetHint(GetString(kStringNotFound));
    }
    uint32_t expected = kStateArriving;
    // Only arriving turns into shown, so the switch runs once per search. A failed exchange
    // overwrites expected, which is why the state is loaded again below.
    if (state_.compare_exchange_strong(expected, kStateShown)) {
        // The results' menu bar while the form is still active: an inactive form only
        // remembers its bar, and the frame would go on showing "Найти".
        SetMenuBarId(kMenuSearchResults);
        Activate(false);
        results_.Layout(dc, rect_);
    }
    if (state_.load() == kStateShown) {
        results_.Paint(dc);
    } else {
        FieldForm::Paint(dc);
    }
}

void SearchForm::OnDetails(uint32_t, const DetailsPairs& pairs, bool) {
    if (pairs.empty()) {
        uint32_t expected = kStateSearching;
        // An empty reply ends the search only while nothing was found; rows that have arrived
        // stay. A paint between this exchange and the flag misses the message, but the Invalidate
        // below brings another one.
        if (state_.compare_exchange_strong(expected, kStateIdle)) {
            std::lock_guard lock(lock_);
            notFound_ = true;
        }
    } else {
        WString uin;
        for (const auto& [key, value] : pairs) {
            if (key == u"uin") {
                uin = value;
                break;
            }
        }
        // Appended before the state is raised, so the paint that switches to the results finds at
        // least this row.
        results_.Append(std::move(uin), pairs);
        uint32_t state = state_.load();
        // Raises idle or searching to arriving and leaves arriving and shown alone. A failed
        // exchange reloads state, so the condition is tested again with the current value.
        while (state < kStateArriving && !state_.compare_exchange_weak(state, kStateArriving)) {
        }
    }
    if (GetFrame() != nullptr) {
        GetFrame()->Invalidate();
    }
}

void SearchForm::Search() {
    // The replies of an earlier search no longer belong here.
    GetPendingRequests().Forget(this);
    results_.Clear();
    // Set before sending: a reply may come on the connection thread before search returns, and
    // OnDetails must find the new state.
    state_.store(kStateSearching);
    {
        std::lock_guard lock(lock_);
        notFound_ = false;
    }
    SetHint(GetString(kStringSearching));
    Invalidate();
    SearchFields fields;
    for (size_t i = 0; i < FieldCount(); ++i) {
        fields.FindOrInsert(Field(i).key) = FieldText(i);
    }
    int sent = 0;
    {
        // The scope has to enclose the search call, as it makes this form the receiver of the
        // replies.
        ScopedDetailsReceiver receiver(this);
        if (account_ != nullptr) {
            sent = account_->search(fields);
        } else {
            sent = AllAccounts().search(fields);
        }
    }
    // Not sent and not answered: back to the fields.
    uint32_t expected = kStateSearching;
    // If a reply has already moved the state on, the exchange fails and the result stands even
    // though sent is 0.
    if (sent == 0 && state_.compare_exchange_strong(expected, kStateIdle)) {
        SetHint(GetString(kStringSearchHint));
    }
}

void SearchForm::NewSearch() {
    GetPendingRequests().Forget(this);
    state_.store(kStateIdle);
    {
        std::lock_guard lock(lock_);
        notFound_ = false;
    }
    SetHint(GetString(kStringSearchHint));
    results_.Clear();
    SetMenuBarId(kMenuSearchForm);
    if (GetFrame() != nullptr && GetFrame()->GetWindow() != nullptr) {
        FieldForm::Layout(GetFrame()->GetWindow()->Measurer(), rect_);
    }
    // Undoes the Activate(false) made when the results were shown.
    Activate(true);
    Invalidate();
}

void SearchForm::ShowAdded(const Ref<Contact>& contact) {
    if (showContact) {
        // The copy keeps the callable alive if it replaces this form and so destroys the member.
        std::function<void(const Ref<Contact>&)> show = showContact;
        show(contact);
        return;
    }
    Frame* frame = GetFrame();
    if (frame != nullptr) {
        // Replaces (destroys) this form: nothing of it is touched after.
        frame->SetCurrentView(std::make_unique<ContactInfoForm>(frame, contact), true);
    }
}

void SearchForm::UpdateCommand(CommandItem& item) {
    const uint32_t state = state_.load();
    if (state == kStateShown) {
        // An executed add may destroy this form through ShowAdded. The result list marks such an
        // item as changed first, so only item is read afterwards and no member is touched.
        results_.UpdateCommand(item);
        if (item.IsChanged()) {
            return;
        }
    }
    const uint16_t id = item.GetId();
    if (id == kCmdFormEnter || id == kCmdFormSave || id == kCmdSearchFind) {
        // While results are shown a search cannot be started from here; NewSearch has to come
        // first. During a running search it is allowed, and Search then drops the earlier replies.
        const bool enabled =
            state != kStateShown && Online() && AnyFieldHasText() && InputError().empty();
        item.SetEnabled(enabled);
        item.SetChanged(true);
        if (item.IsExecute() && enabled) {
            Search();
        }
        return;
    }
    if (id == kCmdFormBack || id == kCmdSearchNew) {
        item.SetEnabled(true);
        item.SetChanged(true);
        if (item.IsExecute()) {
            NewSearch();
        }
        return;
    }
    if (id == kCmdAddToProfile) {
        // Before there are results it only tells whether adding could work.
        item.SetEnabled(Online() && !FieldText(kUin).empty());
        item.SetChanged(true);
        return;
    }
    FieldForm::UpdateCommand(item);
}

bool SearchForm::OnKey(int event, uint32_t key) {
    if (state_.load() == kStateShown) {
        if (results_.OnKey(event, key)) {
            return true;
        }
        // Enter runs as a command on the results; other keys they do not take are reported as
        // unhandled, so none reaches the hidden fields.
        if (event == kKeyChar && key == kKeyEnter) {
            CommandItem item(kCmdFormEnter, true);
            UpdateCommand(item);
            return true;
        }
        return false;
    }
    if (event == kKeyChar && key == kKeyEnter) {
        CommandItem item(kCmdFormEnter, true);
        UpdateCommand(item);
        return item.IsChanged();
    }
    return FieldForm::OnKey(event, key);
}

View* SearchForm::HitTest(platform::Point point) {
    if (state_.load() == kStateShown) {
        return results_.HitTest(point);
    }
    return FieldForm::HitTest(point);
}

}  // namespace zavrik::ui
