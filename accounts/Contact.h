#pragma once
// One entry of an Account's contact list. Threads: engines' connection threads, the
// Watchdog and the user-interface thread all read and write a Contact. Numbers, dates,
// status and flags are atomics; the text fields (display name, properties, client text,
// unsent text, antispam answer, status and x-status texts, the history slot) are guarded by
// the Contact's own textMutex_ and handed out as copies, so a reader never sees one torn.
// The identifier and the account are fixed once the Contact is in the ContactStore; the
// roster item id is changed through ContactStore::SetItemId then, so its index follows.
// A stored Contact is reference-counted: the store, its groups and every reader hold it
// through Ref<Contact>, and one that is removed lives on (IsRemoved) until the last holder
// lets go. Templates (plain objects on the stack) are only copied from, never held.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/OrderedMap.h"
#include "core/RefCounted.h"
#include "core/Text.h"

namespace zavrik {

class Account;

// Flag word bits.
inline constexpr uint32_t kContactRelayCapable = 0x001;
inline constexpr uint32_t kContactDetailsReceived = 0x002;
inline constexpr uint32_t kContactDetailsRequested = 0x008;
inline constexpr uint32_t kContactStatusTextsRequested = 0x010;
inline constexpr uint32_t kContactUtf8Capable = 0x020;
inline constexpr uint32_t kContactAwaitingAuthorization = 0x040;
inline constexpr uint32_t kContactTyping = 0x080;
inline constexpr uint32_t kContactTypingSent = 0x100;
inline constexpr uint32_t kContactChatOpen = 0x200;
// What going offline clears.
inline constexpr uint32_t kContactPresenceFlags =
    kContactRelayCapable | kContactUtf8Capable | kContactTyping;

// History states.
inline constexpr int32_t kHistoryNotLoaded = 0;
inline constexpr int32_t kHistoryRequested = 1;
inline constexpr int32_t kHistoryLoading = 2;
inline constexpr int32_t kHistoryLoaded = 3;

using ContactProperties = OrderedMap<WString, WString>;
using ContactTexts = OrderedMap<uint16_t, WString>;

// The slot the history layer fills with the Contact's message store.
class ContactHistory {
public:
    virtual ~ContactHistory() = default;
};

class Contact : public RefCounted {
public:
    // A template: every flag clear, status 1, unread 0, history state 0, dates now.
    Contact();
    explicit Contact(WStringView identifier);
    // Both dates given instead of read from the clock (a cache load creates thousands).
    Contact(WString identifier, double dates);
    // Copies every field but the history slot (a template becoming a store Contact).
    Contact(const Contact& other);
    Contact& operator=(const Contact&) = delete;
    ~Contact() override;

    const WString& Identifier() const { return identifier_; }
    // Only on a template, before it is added.
    void SetIdentifier(WStringView identifier) { identifier_.assign(identifier); }
    Account* GetAccount() const { return account_; }
    // The owning Account's profile name; empty without an Account.
    WString ProfileName() const;
    // Set once ContactStore::Remove has taken the Contact out of the store and its groups;
    // a holder that sees it drops the Contact instead of acting on it.
    bool IsRemoved() const { return removed_.load(std::memory_order_acquire); }
    // The number Markup names the Contact by ("user:N"): given when it enters the store,
    // unique in that store for the run and never reused; 0 for a template.
    uint32_t Handle() const { return static_cast<uint32_t>(order_); }

    WString DisplayName() const;
    void SetDisplayName(WStringView name);
    // Calls fn(WStringView) with the display name, or the identifier when that is empty,
    // under the text lock: for readers that only look at it (fn must not call back into
    // the Contact's text).
    template <typename Fn>
    void ReadShownName(Fn&& fn) const {
        std::lock_guard lock(textMutex_);
        fn(displayName_.empty() ? WStringView(identifier_) : WStringView(displayName_));
    }

    uint16_t ItemId() const { return itemId_.load(std::memory_order_relaxed); }
    // Only on a template; a stored Contact changes it through ContactStore::SetItemId.
    void SetItemId(uint16_t id) { itemId_.store(id, std::memory_order_relaxed); }
    uint32_t Generation() const { return generation_.load(std::memory_order_relaxed); }
    void SetGeneration(uint32_t value) { generation_.store(value, std::memory_order_relaxed); }
    int32_t Unicode() const { return unicode_.load(std::memory_order_relaxed); }
    void SetUnicode(int32_t value) { unicode_.store(value, std::memory_order_relaxed); }
    bool NotifyOnline() const { return notifyOnline_.load(std::memory_order_relaxed) != 0; }
    void SetNotifyOnline(bool on) { notifyOnline_.store(on ? 1 : 0, std::memory_order_relaxed); }
    uint32_t ClientNumber() const { return clientNumber_.load(std::memory_order_relaxed); }
    void SetClientNumber(uint32_t value) { clientNumber_.store(value, std::memory_order_relaxed); }
    int32_t HistoryState() const { return historyState_.load(std::memory_order_acquire); }
    void SetHistoryState(int32_t state) { historyState_.store(state, std::memory_order_release); }
    // Moves the history state only from expected; false when it was something else.
    bool ChangeHistoryState(int32_t expected, int32_t desired);
    uint16_t XStatus() const { return xStatus_.load(std::memory_order_relaxed); }
    void SetXStatus(uint16_t index) { xStatus_.store(index, std::memory_order_relaxed); }
    double LastActivity() const { return lastActivity_.load(std::memory_order_relaxed); }
    void SetLastActivity(double ole) { lastActivity_.store(ole, std::memory_order_relaxed); }
    double LastOpened() const { return lastOpened_.load(std::memory_order_relaxed); }
    void SetLastOpened(double ole) { lastOpened_.store(ole, std::memory_order_relaxed); }
    int32_t Status() const { return status_.load(std::memory_order_relaxed); }
    void SetStatus(int32_t status) { status_.store(status, std::memory_order_relaxed); }

    uint32_t Flags() const { return flags_.load(std::memory_order_relaxed); }
    bool HasFlag(uint32_t bits) const { return (Flags() & bits) != 0; }
    // Each returns the flag word as it was before.
    uint32_t SetFlags(uint32_t bits) { return flags_.fetch_or(bits); }
    uint32_t ClearFlags(uint32_t bits) { return flags_.fetch_and(~bits); }

    uint16_t Unread() const { return unread_.load(std::memory_order_relaxed); }
    void SetUnread(uint16_t count) { unread_.store(count, std::memory_order_relaxed); }
    // Adds one unread message (saturating at 65535); returns the new count.
    uint16_t AddUnread();

    WString ClientText() const;
    void SetClientText(WStringView text);
    WString UnsentText() const;
    void SetUnsentText(WStringView text);
    WString AntispamAnswer() const;
    void SetAntispamAnswer(WStringView answer);
    bool HasAntispamAnswer() const;

    // Properties: an empty text for a missing key.
    WString Property(WStringView key) const;
    void SetProperty(WStringView key, WStringView value);
    // A key that is already there gets CR LF and the value appended (multi-line values).
    void AppendProperty(WStringView key, WString value);
    bool EraseProperty(WStringView key);
    ContactProperties Properties() const;
    void SetProperties(ContactProperties properties);

    WString StatusText(uint16_t status) const;
    void SetStatusText(uint16_t status, WStringView text);
    ContactTexts StatusTexts() const;
    WString XStatusText(uint16_t index) const;
    void SetXStatusText(uint16_t index, WStringView text);
    ContactTexts XStatusTexts() const;
    // Drops status and x-status texts (going offline keeps them; engines clear on demand).
    void ClearStatusTexts();

    // The history layer's store for this Contact; null until it sets one.
    ContactHistory* History() const;
    void SetHistory(std::unique_ptr<ContactHistory> history);

private:
    friend class ContactStore;

    WString identifier_;
    Account* account_ = nullptr;
    uint64_t order_ = 0;  // position in store order, set by ContactStore::Add
    std::atomic<bool> removed_{false};

    std::atomic<uint16_t> itemId_{0};
    std::atomic<uint32_t> generation_{0};
    std::atomic<int32_t> unicode_{0};
    std::atomic<uint32_t> notifyOnline_{0};
    std::atomic<uint32_t> clientNumber_{0};
    std::atomic<int32_t> historyState_{kHistoryNotLoaded};
    std::atomic<uint16_t> xStatus_{0};
    std::atomic<double> lastActivity_{0.0};
    std::atomic<double> lastOpened_{0.0};
    std::atomic<int32_t> status_{1};
    std::atomic<uint32_t> flags_{0};
    std::atomic<uint16_t> unread_{0};

    mutable std::mutex textMutex_;
    WString displayName_;
    WString clientText_;
    WString unsentText_;
    WString antispamAnswer_;
    ContactProperties properties_;
    ContactTexts statusTexts_;
    ContactTexts xStatusTexts_;
    std::unique_ptr<ContactHistory> history_;
};

}  // namespace zavrik
