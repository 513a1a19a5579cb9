/*
 * Holds the state of one contact so that several threads can read and change it. Single numbers
 * are atomics and need no lock, while texts, maps and the history slot are read and written under
 * textMutex_. Text getters return copies made before the lock is released, so callers never hold a
 * reference into guarded data. Two separate calls are not one atomic step: another thread may
 * change the Contact between them.
 */
#include "accounts/Contact.h"

#include <utility>

#include "accounts/Account.h"
#include "core/Clock.h"

namespace zavrik {

Contact::Contact() {
    // Read once, so that both dates start out equal.
    const double now = NowOle();
    lastActivity_.store(now, std::memory_order_relaxed);
    lastOpened_.store(now, std::memory_order_relaxed);
}

Contact::Contact(WStringView identifier) : Contact() {
    identifier_.assign(identifier);
}

// Does not delegate to Contact(), which would read the clock; the remaining fields get their
// values from the member initialisers.
Contact::Contact(WString identifier, double dates) : identifier_(std::move(identifier)) {
    lastActivity_.store(dates, std::memory_order_relaxed);
    lastOpened_.store(dates, std::memory_order_relaxed);
}

// Atomics cannot be copied, so each number is loaded on its own. The reference count starts
// afresh, and order_, removed_ and the history slot keep their defaults: the copy has handle 0 and
// does not count as removed, whatever the source was.
Contact::Contact(const Contact& other)
    : RefCounted(),
      identifier_(other.identifier_),
      account_(other.account_),
      itemId_(other.ItemId()),
      generation_(other.Generation()),
      unicode_(other.Unicode()),
      notifyOnline_(other.notifyOnline_.load(std::memory_order_relaxed)),
      clientNumber_(other.ClientNumber()),
      historyState_(other.HistoryState()),
      xStatus_(other.XStatus()),
      lastActivity_(other.LastActivity()),
      lastOpened_(other.LastOpened()),
      status_(other.Status()),
      flags_(other.Flags()),
      unread_(other.Unread()) {
    // Only the source needs locking, since no other thread can see the new object yet. One lock
    // over all the texts makes them belong to the same moment.
    std::lock_guard lock(other.textMutex_);
    displayName_ = other.displayName_;
    clientText_ = other.clientText_;
    unsentText_ = other.unsentText_;
    antispamAnswer_ = other.antispamAnswer_;
    properties_ = other.properties_;
    statusTexts_ = other.statusTexts_;
    xStatusTexts_ = other.xStatusTexts_;
}

Contact::~Contact() = default;

WString Contact::ProfileName() const {
    // Needs no lock because account_ is fixed once the Contact is stored; a template has none and
    // gives an empty name.
    return account_ ? account_->ProfileName() : WString();
}

WString Contact::DisplayName() const {
    std::lock_guard lock(textMutex_);
    return displayName_;
}

void Contact::SetDisplayName(WStringView name) {
    std::lock_guard lock(textMutex_);
    displayName_.assign(name);
}

bool Contact::ChangeHistoryState(int32_t expected, int32_t desired) {
    // Lets one thread claim a step: if two try to go from kHistoryNotLoaded to kHistoryRequested,
    // one gets true and the other finds 1 and gets false. The strong form does not fail
    // spuriously, so false means the state really differed.
    return historyState_.compare_exchange_strong(expected, desired, std::memory_order_acq_rel);
}

uint16_t Contact::AddUnread() {
    uint16_t count = unread_.load(std::memory_order_relaxed);
    // A failed exchange reloads count, so the limit is tested again on the current value. A plain
    // fetch_add would wrap 65535 to 0.
    while (count != UINT16_MAX &&
           !unread_.compare_exchange_weak(count, static_cast<uint16_t>(count + 1))) {
    }
    // Here count is the value before the addition: 4 means 5 was stored and is returned, while
    // 65535 was left as it was.
    return count == UINT16_MAX ? count : static_cast<uint16_t>(count + 1);
}

WString Contact::ClientText() const {
    std::lock_guard lock(textMutex_);
    return clientText_;
}

void Contact::SetClientText(WStringView text) {
    std::lock_guard lock(textMutex_);
    clientText_.assign(text);
}

WString Contact::UnsentText() const {
    std::lock_guard lock(textMutex_);
    return unsentText_;
}

void Contact::SetUnsentText(WStringView text) {
    std::lock_guard lock(textMutex_);
    unsentText_.assign(text);
}

WString Contact::AntispamAnswer() const {
    std::lock_guard lock(textMutex_);
    return antispamAnswer_;
}

bool Contact::HasAntispamAnswer() const {
    std::lock_guard lock(textMutex_);
    return !antispamAnswer_.empty();
}

void Contact::SetAntispamAnswer(WStringView answer) {
    std::lock_guard lock(textMutex_);
    antispamAnswer_.assign(answer);
}

WString Contact::Property(WStringView key) const {
    std::lock_guard lock(textMutex_);
    // The pointer leads into the guarded map and is good only under the lock; the return value is
    // copied before the lock goes. A missing key and an empty value look the same to the caller.
    const WString* value = properties_.Find(key);
    return value ? *value : WString();
}

void Contact::SetProperty(WStringView key, WStringView value) {
    std::lock_guard lock(textMutex_);
    // An empty value leaves the key in place with an empty text; EraseProperty is what removes it.
    properties_.FindOrInsert(WString(key)).assign(value);
}

void Contact::AppendProperty(WStringView key, WString value) {
    std::lock_guard lock(textMutex_);
    if (WString* existing = properties_.Find(key)) {
        // Values "a" and then "b" become "a", CR LF, "b", which the contact cache splits into two
        // lines again when it saves.
        existing->append(u"\r\n");
        existing->append(value);
    } else {
        properties_.Set(WString(key), std::move(value));
    }
}

bool Contact::EraseProperty(WStringView key) {
    std::lock_guard lock(textMutex_);
    return properties_.Erase(key);
}

ContactProperties Contact::Properties() const {
    std::lock_guard lock(textMutex_);
    return properties_;
}

void Contact::SetProperties(ContactProperties properties) {
    std::lock_guard lock(textMutex_);
    // The whole map is replaced under one lock, so a reader gets the old set or the new one, never
    // a mixture.
    properties_ = std::move(properties);
}

WString Contact::StatusText(uint16_t status) const {
    std::lock_guard lock(textMutex_);
    const WString* text = statusTexts_.Find(status);
    return text ? *text : WString();
}

void Contact::SetStatusText(uint16_t status, WStringView text) {
    std::lock_guard lock(textMutex_);
    statusTexts_.FindOrInsert(status).assign(text);
}

ContactTexts Contact::StatusTexts() const {
    std::lock_guard lock(textMutex_);
    return statusTexts_;
}

WString Contact::XStatusText(uint16_t index) const {
    std::lock_guard lock(textMutex_);
    const WString* text = xStatusTexts_.Find(index);
    return text ? *text : WString();
}

void Contact::SetXStatusText(uint16_t index, WStringView text) {
    std::lock_guard lock(textMutex_);
    xStatusTexts_.FindOrInsert(index).assign(text);
}

ContactTexts Contact::XStatusTexts() const {
    std::lock_guard lock(textMutex_);
    return xStatusTexts_;
}

void Contact::ClearStatusTexts() {
    std::lock_guard lock(textMutex_);
    statusTexts_.Clear();
    xStatusTexts_.Clear();
}

ContactHistory* Contact::History() const {
    std::lock_guard lock(textMutex_);
    // The lock covers only the reading of the slot. The Contact keeps ownership, and the pointer
    // is good until SetHistory replaces the store or the Contact is destroyed.
    return history_.get();
}

void Contact::SetHistory(std::unique_ptr<ContactHistory> history) {
    std::lock_guard lock(textMutex_);
    // A store already in the slot is destroyed here with textMutex_ held, so its destructor must
    // not call this Contact's text methods.
    history_ = std::move(history);
}

}  // namespace zavrik
