/*
 * Carries chat messages between Accounts and the Contacts' histories. An incoming text passes the
 * sender checks, becomes a stored record and is returned as a reference, which NotifyMessage then
 * turns into notifications and change events. An outgoing text is stored first, then sent at once
 * or kept in an outbox that SendQueuedMessages works off when the Account is online. Sending a
 * record registers a number for it, and an acknowledgement with that number leads back to the
 * record so that it can be marked delivered. The observer, the number table and the outbox each
 * have their own mutex. Smaller helpers handle unread counts, markup and quotes.
 */
#include "history/MessagePipeline.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "accounts/Account.h"
#include "accounts/ContactStore.h"
#include "core/Clock.h"
#include "core/Events.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "history/HistoryStore.h"
#include "history/Notifier.h"

namespace zavrik {
namespace {

constexpr int kRemoveFromServerList = 4;

std::mutex gObserverMutex;
MessageObserver gObserver;

// Copies the callback under the mutex and calls it after the mutex is released, so an observer may
// itself call SetMessageObserver without deadlock. A call already under way can therefore still
// reach the old observer just after it was replaced.
void Announce(bool delivered, Contact& contact, const MessageRecord& record) {
    std::function<void(Contact&, const MessageRecord&)> callback;
    {
        std::lock_guard lock(gObserverMutex);
        callback = delivered ? gObserver.delivered : gObserver.stored;
    }
    if (callback) {
        callback(contact, record);
    }
}

// Outgoing records waiting for their acknowledgement. Bounded: an acknowledgement that
// never comes must not make the table grow for ever, so the oldest entries go first.
class ReferenceTable {
public:
    static constexpr size_t kCapacity = 4096;

    uint32_t Add(Contact& contact, const MessageRecord& record) {
        std::lock_guard lock(mutex_);
        uint32_t id = ++next_;
        // The counter wraps after 4294967295 and 0 is skipped: it is what sendMessage gets for
        // texts that have no record, such as the antispam question.
        if (id == 0) {
            id = ++next_;
        }
        // The Contact is kept as Account and identifier, not as a pointer, so it may be removed
        // while the entry waits; ResolveReference looks it up afresh.
        entries_[id] = {contact.GetAccount(), contact.Identifier(), &record};
        order_.push_back(id);
        // Numbers are queued in the order they were given out, so the front is the oldest. With
        // 4096 entries held, adding one more makes 4097 and drops the front one; its
        // acknowledgement then finds nothing.
        while (order_.size() > kCapacity) {
            entries_.erase(order_.front());
            order_.pop_front();
        }
        return id;
    }

    // Copies the entry out and leaves it in the table, so a number can be resolved again until
    // newer ones push it out. The outputs are untouched when the number is unknown.
    bool Take(uint32_t id, Account*& account, WString& identifier, const MessageRecord*& record) {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(id);
        if (found == entries_.end()) {
            return false;
        }
        account = found->second.account;
        identifier = found->second.identifier;
        record = found->second.record;
        return true;
    }

private:
    struct Entry {
        Account* account;
        WString identifier;
        const MessageRecord* record;  // identity only; never followed
    };
    std::mutex mutex_;
    uint32_t next_ = 0;
    std::unordered_map<uint32_t, Entry> entries_;
    std::deque<uint32_t> order_;
};

ReferenceTable& References() {
    static ReferenceTable table;
    return table;
}

bool SendText(Contact& contact, const WString& text);

// Outgoing records whose Account was not online (or still connecting) when they were sent.
// They go out in order once it is online; until then they stay undelivered. The entries
// name their Account and Contact for matching only: a Contact is found again by identifier
// when its turn comes, and the queue never follows an Account pointer it is not given.
// Each entry keeps its history in use, so the record stays in memory to be marked.
// Lock order: the contact store's lock, then this mutex.
struct OutboxEntry {
    const Account* account;
    WString identifier;
    Ref<MessageRecord> record;
    // Every entry owes this store one EndUse. Code that erases an entry must call it first, or the
    // history would count as in use for good and the Watchdog would never unload it.
    HistoryStore* history;
};
std::mutex gOutboxMutex;
std::deque<OutboxEntry> gOutbox;  // guarded by gOutboxMutex, oldest first

// The caller must hold gOutboxMutex already; locking it again here would deadlock, as std::mutex
// is not recursive.
bool QueuedForLocked(const Account* account) {
    return std::any_of(gOutbox.begin(), gOutbox.end(),
                       [account](const OutboxEntry& entry) { return entry.account == account; });
}

}  // namespace

// CR LF line breaks, as the history file keeps them, so that a text reads back from the
// file exactly as it was stored. Nothing else is touched.
AString RecordText(WStringView text) {
    AString utf8 = WideToUtf8(text);
    size_t bare = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        // The test for i == 0 comes first, so a text that starts with a line feed never reads in
        // front of the string.
        if (utf8[i] == '\n' && (i == 0 || utf8[i - 1] != '\r')) {
            ++bare;
        }
    }
    if (bare == 0) {
        return utf8;
    }
    AString out;
    out.reserve(utf8.size() + bare);
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\n' && (i == 0 || utf8[i - 1] != '\r')) {
            out += '\r';
        }
        out += utf8[i];
    }
    return out;
}

void SetMessageObserver(MessageObserver observer) {
    std::lock_guard lock(gObserverMutex);
    gObserver = std::move(observer);
}

// Returns an empty reference whenever nothing was stored: empty text, lock timeout, refused sender
// or an antispam exchange. It posts no change events itself; the caller passes the result to
// NotifyMessage for that.
MessageReference ReceiveMessage(Account& account, WStringView sender, WStringView text,
                                uint32_t type, double time) {
    if (text.empty()) {
        return {};
    }
    Settings& settings = GetSettings();
    ContactStore& store = GetContactStore();
    const WString senderId(sender);
    ContactLookup found = store.Find(sender, &account, true);
    if (found.TimedOut()) {
        // Whether the sender is listed is unknown: neither refuse nor question a contact
        // that may be listed, nor add a second one.
        WriteLog("message from %s dropped: the contact list stayed locked", WideToUtf8(sender));
        return {};
    }
    Ref<Contact> contact = std::move(found);
    // Comes before the antispam branch, so with this setting on an unlisted sender is refused
    // without being asked anything or added to the list.
    if (!contact && settings.IsOn(Setting::onlylist)) {
        account.contactAction(kRemoveFromServerList, senderId, WString());
        return {};
    }
    if (contact) {
        const WString answer = contact->AntispamAnswer();
        // A non-empty answer means this Contact was asked the question and has not passed yet. The
        // text counts only as a reply and is never stored: a match clears the answer, so the next
        // message goes through, and anything else removes the Contact. The comparison is exact,
        // with no trimming here.
        if (!answer.empty()) {
            if (text == answer) {
                contact->SetAntispamAnswer(u"");
                store.SetDirty();
                account.sendMessage(senderId, settings.GetText(Setting::spamOK), 0, 0);
            } else {
                account.contactAction(kRemoveFromServerList, senderId, WString());
                store.Remove(contact);
            }
            return {};
        }
    } else {
        contact = store.FindOrAdd(sender, &account, false);
        if (!contact) {
            return {};
        }
        // The Contact has to be in the list before the question goes out, because the expected
        // answer is kept on it and checked when the sender writes again. The text that triggered
        // the question is not stored.
        if (settings.IsOn(Setting::antispam)) {
            contact->SetAntispamAnswer(settings.GetText(Setting::spamAnsver));
            store.SetDirty();
            account.sendMessage(senderId, settings.GetText(Setting::spamAsk), 0, 0);
            return {};
        }
    }
    HistoryStore& history = HistoryOf(*contact);
    // Keeps the Watchdog from unloading the history between adding the record and counting it as
    // unread. EndUse below runs whether or not Add succeeded.
    history.BeginUse();
    // A time of zero or less means the sender gave none, and the present time is used.
    Ref<MessageRecord> record = history.Add(type, time > 0 ? time : NowOle(), RecordText(text));
    if (record) {
        contact->AddUnread();
        GetNotifier().SetBlink(0);
    }
    history.EndUse();
    if (!record) {
        return {};
    }
    Announce(false, *contact, *record);
    return {contact, record};
}

void NotifyMessage(Account& account, const MessageReference& reference) {
    // The record may have left memory since it was stored, for instance by an unload; then no
    // history owns it and nothing is shown.
    const Ref<Contact> contact = OwnerOf(reference.record.get());
    if (!contact) {
        return;
    }
    Notifier& notifier = GetNotifier();
    if (account.isOnline()) {
        notifier.RaiseEvent(kEventMessageIn);
    }
    account.SetLastCorrespondent(contact->Identifier());
    const WString title = u"ICQ: " + EscapeMarkup(contact->DisplayName()) + u" (" +
                          EscapeMarkup(contact->Identifier()) + u")";
    // Title and text are both escaped, since names and messages come from outside and the
    // notification takes markup.
    notifier.Notify(kMessageIcon, kNotificationMenu, title,
                    EscapeMarkup(Utf8ToWide(reference.record->Text())),
                    {contact->ProfileName(), contact->Identifier()});
    ContactEvents().Post(kContactChanged, contact);
    ContactEvents().Post(kContactMessagesChanged, contact);
}

bool SendFromChat(Contact& contact, WStringView editorText) {
    return SendText(contact, TrimRight(editorText));
}

namespace {

// Returns true once the record is stored, even if it only went to the outbox, so true does not
// mean sent. Blank text stores nothing but still clears the unread count. Trimming serves only as
// the blank test here; the text is stored and sent as passed in.
bool SendText(Contact& contact, const WString& text) {
    contact.SetUnsentText(u"");
    if (TrimRight(text).empty()) {
        if (contact.Unread() > 0) {
            ClearUnread(contact);
        }
        return false;
    }
    ContactStore& store = GetContactStore();
    {
        ReadGuard guard(store.GetLock());
        if (!guard) {
            return false;
        }
        HistoryStore& history = HistoryOf(contact);
        history.BeginUse();
        Ref<MessageRecord> record = history.Add(kMessageOutgoing, NowOle(), RecordText(text));
        if (record) {
            // The observer hears of the record before any attempt to send it, and runs while the
            // contact store's read lock is held.
            Announce(false, contact, *record);
            // Stored before it is sent. An Account that is not online yet keeps it
            // undelivered in the outbox, behind any earlier ones, until it is.
            if (Account* account = contact.GetAccount()) {
                std::lock_guard lock(gOutboxMutex);
                // The order of the tests matters. Offline, or with earlier entries waiting,
                // nothing is sent and no number is registered, so a new text cannot overtake older
                // ones. With one entry queued and the Account just online, this text still goes
                // behind it. The mutex is held across the send to keep that order between threads.
                const bool sent =
                    account->isOnline() && !QueuedForLocked(account) &&
                    (account->sendMessage(contact.Identifier(), text,
                                          RegisterReference(contact, *record), 0) != 0 ||
                     account->isOnline());  // refused while online: it stays undelivered
                if (!sent) {
                    // A second hold, owned by the outbox entry. The one taken above ends with this
                    // call, while this one lasts until the entry is erased.
                    history.BeginUse();
                    gOutbox.push_back({account, contact.Identifier(), record, &history});
                }
            }
        }
        contact.SetUnread(0);
        contact.SetFlags(kContactChatOpen);
        GetNotifier().SetBlink(0);
        contact.SetLastActivity(NowOle());
        history.EndUse();
        if (!record) {
            return false;
        }
    }
    // The read guard's block has ended, so the events are posted without the contact store's lock.
    const Ref<Contact> held(&contact);
    ContactEvents().Post(kContactChanged, held);
    ContactEvents().Post(kContactMessagesChanged, held);
    GetNotifier().RaiseEvent(kEventMessageSending);
    return true;
}

}  // namespace

// Walks the whole outbox but touches only this Account's entries. With A1, B1, A2 queued and A
// online, A1 and A2 go out in that order, B1 stays and the result is 2. An entry whose Contact is
// no longer found is dropped without being counted.
size_t SendQueuedMessages(Account& account) {
    ContactStore& store = GetContactStore();
    ReadGuard guard(store.GetLock());
    if (!guard) {
        return 0;
    }
    std::lock_guard lock(gOutboxMutex);
    size_t sent = 0;
    for (auto entry = gOutbox.begin(); entry != gOutbox.end();) {
        if (entry->account != &account) {
            ++entry;
            continue;
        }
        // Checked again for every entry, because the connection can fail midway; the remaining
        // entries keep their places and their holds on the histories.
        if (!account.isOnline()) {
            break;
        }
        if (Ref<Contact> contact = store.Find(entry->identifier, &account, false)) {
            const int result =
                account.sendMessage(entry->identifier, Utf8ToWide(entry->record->Text()),
                                    RegisterReference(*contact, *entry->record), 0);
            if (result == 0 && !account.isOnline()) {
                break;  // gone offline again: the rest waits for the next time
            }
            ++sent;  // sent, or refused while online (then it stays undelivered)
        }
        entry->history->EndUse();
        entry = gOutbox.erase(entry);
    }
    return sent;
}

size_t QueuedMessageCount(const Account* account) {
    std::lock_guard lock(gOutboxMutex);
    if (!account) {
        return gOutbox.size();
    }
    return static_cast<size_t>(
        std::count_if(gOutbox.begin(), gOutbox.end(),
                      [account](const OutboxEntry& entry) { return entry.account == account; }));
}

// A null contact matches every entry and empties the outbox. Otherwise both Account and identifier
// must match, since the same identifier may be listed under two Accounts.
void DropQueuedMessages(const Contact* contact) {
    std::lock_guard lock(gOutboxMutex);
    for (auto entry = gOutbox.begin(); entry != gOutbox.end();) {
        if (contact && (entry->account != contact->GetAccount() ||
                        entry->identifier != contact->Identifier())) {
            ++entry;
            continue;
        }
        entry->history->EndUse();
        entry = gOutbox.erase(entry);
    }
}

bool SendToContact(Account& account, WStringView identifier, WStringView text) {
    const Ref<Contact> contact = FindOrAddContact(identifier, account);
    return contact && SendText(*contact, WString(text));
}

// The sound event, observer call and change event happen only if the history still holds the
// record; for a record already removed or unloaded this returns false with no effect.
bool MarkDelivered(Contact& contact, const MessageRecord* record) {
    HistoryStore* history = FindHistory(contact);
    if (!history || !record || !HistoryInMemory(contact) || !history->MarkDelivered(record)) {
        return false;
    }
    GetNotifier().RaiseEvent(kEventMessageDelivered);
    Announce(true, contact, *record);
    ContactEvents().Post(kContactMessagesChanged, Ref<Contact>(&contact));
    return true;
}

// The ownership test keeps a record of another Contact, or one no longer in memory, from being
// changed. Unlike delivery, this raises no notifier event and tells no observer.
bool MarkUndelivered(Contact& contact, const Ref<MessageRecord>& record) {
    if (!record || OwnerOf(record.get()).get() != &contact) {
        return false;
    }
    record->SetUndelivered();
    ContactEvents().Post(kContactMessagesChanged, Ref<Contact>(&contact));
    return true;
}

bool MarkDelivered(uint32_t reference) {
    const MessageReference resolved = ResolveReference(reference);
    return resolved && MarkDelivered(*resolved.contact, resolved.record.get());
}

uint32_t RegisterReference(Contact& contact, const MessageRecord& record) {
    return References().Add(contact, record);
}

// Goes from number to Account and identifier, then to the Contact, then to its history. The result
// is empty if any step fails or the lock times out.
MessageReference ResolveReference(uint32_t reference) {
    Account* account = nullptr;
    WString identifier;
    const MessageRecord* record = nullptr;
    if (!References().Take(reference, account, identifier, record)) {
        return {};
    }
    ContactStore& store = GetContactStore();
    ReadGuard guard(store.GetLock());
    if (!guard) {
        return {};
    }
    Ref<Contact> contact = store.Find(identifier, account, false);
    HistoryStore* history = contact ? FindHistory(*contact) : nullptr;
    if (!history) {
        return {};
    }
    // Only a record the Contact's history still holds is handed out.
    for (const Ref<MessageRecord>& held : history->Messages()) {
        if (held.get() == record) {
            return {contact, held};
        }
    }
    return {};
}

Ref<Contact> OwnerOf(const MessageRecord* record) {
    return HistoryStore::OwnerOf(record);
}

// Returns early when nothing is unread, so no needless change event is posted.
bool ClearUnread(Contact& contact) {
    if (contact.Unread() == 0) {
        return false;
    }
    contact.SetUnread(0);
    GetNotifier().SetBlink(0);
    ContactEvents().Post(kContactChanged, Ref<Contact>(&contact));
    return true;
}

uint32_t TotalUnread() {
    uint32_t total = 0;
    GetContactStore().ForEachContact(nullptr, [&total](Contact& c) { total += c.Unread(); });
    return total;
}

bool AnyUnread() {
    return TotalUnread() > 0;
}

// One pass over the input, so the ampersands it writes are not escaped again. Text that already
// looks escaped is escaped once more: "&lt;" becomes "&amp;lt;" and is displayed as typed.
WString EscapeMarkup(WStringView text) {
    WString out;
    out.reserve(text.size());
    for (char16_t c : text) {
        switch (c) {
            case u'&':
                out += u"&amp;";
                break;
            case u'<':
                out += u"&lt;";
                break;
            case u'>':
                out += u"&gt;";
                break;
            case u'"':
                out += u"&quot;";
                break;
            case u'\'':
                out += u"&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

bool QuoteExists(size_t index) {
    return index < GetSettings().Quotes().size();
}

WString QuoteInsertion(size_t index) {
    // Works on its own copy of the list, so the range check and the read see the same quotes. An
    // index past the end gives an empty string.
    const std::vector<WString> quotes = GetSettings().Quotes();
    return index < quotes.size() ? quotes[index] + u" " : WString();
}

bool AddQuote(WStringView text) {
    if (text.empty()) {
        return false;
    }
    Settings& settings = GetSettings();
    settings.AddQuote(text);
    settings.SetDirty();
    return true;
}

bool RemoveQuote(WStringView text) {
    Settings& settings = GetSettings();
    if (!settings.RemoveQuote(text)) {
        return false;
    }
    settings.SetDirty();
    return true;
}

// Only the first line gets the mark: "a\r\nb" becomes ">> a\r\nb\r\n". The closing line break puts
// the reply on a line of its own.
WString QuoteOfMessage(const MessageRecord& record) {
    return u">> " + Utf8ToWide(record.Text()) + u"\r\n";
}

}  // namespace zavrik
