/*
 * Holds the Contacts and groups in memory, answers searches for them and moves them to and from a
 * cache file per profile. The Contacts lie in a vector sorted by a rising order number, and an
 * index maps identifier and item id to the same objects; adding and removing change both under one
 * write lock. Methods whose names end in Locked rely on the caller for that lock. Events are
 * posted once the lock is released. Where locks nest, fileMutex_ comes before the store lock, and
 * a group's mutex or currentMutex_ comes after it.
 */
#include "accounts/ContactStore.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "accounts/AccountList.h"
#include "accounts/ContactCache.h"
#include "accounts/Status.h"
#include "core/Clock.h"
#include "core/Events.h"
#include "core/FileSystem.h"
#include "core/Paths.h"
#include "core/Settings.h"

namespace zavrik {
namespace {

// Null means no hook is set. It is atomic because it can be replaced while another thread is
// inside Remove.
std::atomic<ContactRemovalHook> gRemovalHook{nullptr};

// Together with std::equal_to<>, is_transparent lets the identifier map be searched with a
// WStringView, without building a WString for each look-up. This works because the standard gives
// a string and a view of the same text equal hashes.
struct TextHash {
    using is_transparent = void;
    size_t operator()(WStringView text) const { return std::hash<WStringView>{}(text); }
};

// Every Contact under one key, in store order: the first is the one a search answers.
// Nearly every key has one Contact, which is held in place; only the others need a map.
class Bucket {
public:
    // Keeps the lowest order in first_ and the others in rest_. With 5 held, inserting 9 gives
    // first 5 and rest {9}; inserting 3 then moves 5 into the map, giving first 3 and rest {5, 9}.
    // A low order can arrive late because SetItemId and SetIdentifier insert an old Contact again
    // under its original order.
    void Insert(uint64_t order, Contact* contact) {
        if (first_ == nullptr) {
            firstOrder_ = order;
            first_ = contact;
            return;
        }
        if (!rest_) {
            rest_ = std::make_unique<std::map<uint64_t, Contact*>>();
        }
        if (order < firstOrder_) {
            rest_->emplace(std::exchange(firstOrder_, order), std::exchange(first_, contact));
        } else {
            // Adds come in store order, so the hint makes the common insertion constant time.
            rest_->emplace_hint(rest_->end(), order, contact);
        }
    }

    // An order that is not in the bucket is ignored. When the first goes, the lowest of the rest
    // takes its place: first 3 with rest {5, 9} becomes first 5 with rest {9}.
    void Erase(uint64_t order) {
        if (first_ == nullptr) {
            return;
        }
        if (order != firstOrder_) {
            if (rest_) {
                rest_->erase(order);
            }
            return;
        }
        if (rest_ && !rest_->empty()) {
            const auto next = rest_->begin();
            firstOrder_ = next->first;
            first_ = next->second;
            rest_->erase(next);
        } else {
            // Only the null pointer marks the bucket as empty; firstOrder_ keeps its old value,
            // which Insert overwrites before it is used again.
            first_ = nullptr;
        }
    }

    bool Empty() const { return first_ == nullptr; }
    Contact* First() const { return first_; }

private:
    uint64_t firstOrder_ = 0;
    Contact* first_ = nullptr;
    std::unique_ptr<std::map<uint64_t, Contact*>> rest_;
};

// A look-up under the read lock, or as it stands when the caller holds the lock already.
// The reference is taken while the lock keeps the Contact in the store.
template <typename Find>
ContactLookup LookUp(RwLock& lock, bool locked, Find find) {
    if (!locked) {
        return Ref<Contact>(find());
    }
    ReadGuard guard(lock);
    return guard ? ContactLookup(Ref<Contact>(find())) : ContactLookup::LockTimedOut();
}

}  // namespace

struct ContactStore::Index {
    struct PerAccount {
        std::unordered_map<WString, Bucket, TextHash, std::equal_to<>> byIdentifier;
        std::unordered_map<uint16_t, Bucket> byItemId;
    };

    // Files the Contact under the account, keys and order it has at this moment, so all of them
    // must be set beforehand. Erase reads the same fields to find the entries again, so a key may
    // change only between an Erase and an Insert.
    void Insert(Contact* contact) {
        PerAccount& index = accounts[contact->GetAccount()];
        index.byIdentifier[contact->Identifier()].Insert(contact->order_, contact);
        index.byItemId[contact->ItemId()].Insert(contact->order_, contact);
        members.insert(contact);
    }

    // Room for `more` Contacts of the account, so a large cache load does not rehash as it
    // grows.
    void Reserve(const Account* account, size_t more) {
        PerAccount& index = accounts[account];
        index.byIdentifier.reserve(index.byIdentifier.size() + more);
        members.reserve(members.size() + more);
    }

    // Drops the key as soon as its bucket is empty, so a bucket found in a map has a first
    // Contact.
    static void EraseFrom(auto& map, const auto& key, uint64_t order) {
        const auto found = map.find(key);
        if (found != map.end()) {
            found->second.Erase(order);
            if (found->second.Empty()) {
                map.erase(found);
            }
        }
    }

    // The first Contact under the key in one of the account's indexes, or null.
    template <typename Map, typename Key>
    Contact* First(const Account* account, Map PerAccount::*index, const Key& key) const {
        const auto perAccount = accounts.find(account);
        if (perAccount == accounts.end()) {
            return nullptr;
        }
        const Map& map = perAccount->second.*index;
        const auto found = map.find(key);
        return found != map.end() ? found->second.First() : nullptr;
    }

    void Erase(Contact* contact) {
        const auto account = accounts.find(contact->GetAccount());
        if (account != accounts.end()) {
            EraseFrom(account->second.byIdentifier, contact->Identifier(), contact->order_);
            EraseFrom(account->second.byItemId, contact->ItemId(), contact->order_);
        }
        members.erase(contact);
    }

    std::unordered_map<const Account*, PerAccount> accounts;
    // Identity of every stored Contact, so a stale pointer is recognised without reading it.
    std::unordered_set<const Contact*> members;
};

void SetContactRemovalHook(ContactRemovalHook hook) {
    gRemovalHook.store(hook);
}

// Index is complete only in this source file, so the constructor that creates it is defined here.
ContactStore::ContactStore() : index_(std::make_unique<Index>()) {}

// Defined here rather than in the header because destroying index_ needs the complete Index type.
ContactStore::~ContactStore() = default;

Contact* ContactStore::FindLocked(WStringView identifier, const Account* account) const {
    return index_->First(account, &Index::PerAccount::byIdentifier, identifier);
}

ContactLookup ContactStore::Find(WStringView identifier, const Account* account, bool locked) {
    return LookUp(lock_, locked, [&] { return FindLocked(identifier, account); });
}

// Item ids need not be unique within an account; the Contact with the lowest order is the one
// returned.
Contact* ContactStore::FindByItemIdLocked(uint16_t itemId, const Account* account) const {
    return index_->First(account, &Index::PerAccount::byItemId, itemId);
}

ContactLookup ContactStore::FindByItemId(uint16_t itemId, const Account* account, bool locked) {
    return LookUp(lock_, locked, [&] { return FindByItemIdLocked(itemId, account); });
}

// A handle is the Contact's order number, so a binary search finds it. With orders 2, 5 and 9,
// handle 6 lands on 9, fails the equality test and gives null. Handle 0 stands for no Contact.
ContactLookup ContactStore::FindByHandle(uint32_t handle, bool locked) {
    return LookUp(lock_, locked, [&]() -> Contact* {
        if (handle == 0) {
            return nullptr;
        }
        // The vector is in store order, which is the order of the handles.
        const auto position = std::lower_bound(
            contacts_.begin(), contacts_.end(), uint64_t{handle},
            [](const Ref<Contact>& entry, uint64_t order) { return entry->order_ < order; });
        return position != contacts_.end() && (*position)->order_ == handle ? position->get()
                                                                            : nullptr;
    });
}

ContactGroup* ContactStore::FindGroupLocked(WStringView name, const Account* account) const {
    for (const auto& group : groups_) {
        if (group->account_ != account) {
            continue;
        }
        // The name is guarded by the group's own mutex, not by the store lock, so it is locked for
        // each comparison.
        std::lock_guard nameLock(group->mutex_);
        if (group->name_ == name) {
            return group.get();
        }
    }
    return nullptr;
}

ContactGroup* ContactStore::FindGroup(WStringView name, const Account* account, bool locked) {
    if (!locked) {
        return FindGroupLocked(name, account);
    }
    ReadGuard guard(lock_);
    return guard ? FindGroupLocked(name, account) : nullptr;
}

// Stores a copy, so the caller's template stays its own and is not tied to the store.
Ref<Contact> ContactStore::AddLocked(const Contact& templ, Account* account) {
    return AdoptLocked(MakeRef<Contact>(templ), account);
}

// Needs the write lock. Account and order are set before the index sees the Contact, since it
// files by both. Because nextOrder_ only rises, push_back keeps contacts_ sorted, which the binary
// searches in FindByHandle and Remove depend on.
Ref<Contact> ContactStore::AdoptLocked(Ref<Contact> contact, Account* account) {
    contact->account_ = account;
    contact->order_ = nextOrder_++;
    contacts_.push_back(contact);
    index_->Insert(contact.get());
    return contact;
}

// Does not look for an existing Contact with the same identifier; FindOrAdd does. Returns null
// when the write lock could not be had, and then nothing is marked or posted.
Ref<Contact> ContactStore::Add(const Contact& templ, Account* account, bool announce) {
    Ref<Contact> added;
    {
        WriteGuard guard(lock_);
        if (!guard) {
            return nullptr;
        }
        added = AddLocked(templ, account);
    }
    SetDirty();
    if (announce) {
        ContactEvents().Post(kContactAdded, added);
    }
    return added;
}

// The common case, a Contact that exists, needs only the read lock. Otherwise the search is
// repeated under the write lock, so two threads asking for the same identifier end up with one
// Contact.
Ref<Contact> ContactStore::FindOrAdd(WStringView identifier, Account* account, bool announce) {
    if (ContactLookup found = Find(identifier, account, true)) {
        return found;
    }
    Ref<Contact> added;
    {
        WriteGuard guard(lock_);
        if (!guard) {
            return nullptr;
        }
        // Another thread may have added it between the two locks (or the read lock timed
        // out): the write lock's view decides.
        if (Contact* found = FindLocked(identifier, account)) {
            return Ref<Contact>(found);
        }
        Contact templ(identifier);
        // Done on the template, so the Contact already has a name to show when other threads can
        // first find it.
        RefreshDisplayName(templ);
        added = AddLocked(templ, account);
    }
    SetDirty();
    if (announce) {
        ContactEvents().Post(kContactAdded, added);
    }
    return added;
}

// The store owns the group; the returned pointer is valid only until RemoveGroup takes it out.
ContactGroup* ContactStore::AddGroup(const ContactGroup& templ, Account* account) {
    auto group = std::make_unique<ContactGroup>(templ);
    group->account_ = account;
    ContactGroup* added = group.get();
    {
        WriteGuard guard(lock_);
        if (!guard) {
            return nullptr;
        }
        // A template may still name a Contact that was removed since it was filled in.
        for (const ContactGroup::Member& member : group->Members()) {
            if (member.second && member.second->IsRemoved()) {
                group->RemoveContact(member.second.get());
            }
        }
        // The check above and this step share one write lock. A concurrent Remove has therefore
        // either marked its Contact already, or runs later and finds this group in groups_.
        groups_.push_back(std::move(group));
    }
    SetDirty();
    return added;
}

// Returns false, with no event and no change, for null, for a Contact not in the store, or when
// the lock could not be had. The order is: mark, unindex, drop from the vector and groups, clear
// the current chat, then release the lock before the hook and the events.
bool ContactStore::Remove(const Ref<Contact>& contact) {
    // Held here, so the Contact outlives the events even when the store held the last
    // other reference.
    const Ref<Contact> owned = contact;
    bool wasCurrent = false;
    {
        WriteGuard guard(lock_);
        // A Contact removed twice (two threads) is not touched again.
        if (!guard || !owned || index_->members.count(owned.get()) == 0) {
            return false;
        }
        // Marked before the groups are visited: a group that is given the Contact after
        // its visit sees the mark and does not keep it.
        owned->removed_.store(true, std::memory_order_release);
        index_->Erase(owned.get());
        // The order number finds the position without a scan; the comparison by pointer then
        // confirms that it is this Contact.
        const auto position = std::lower_bound(
            contacts_.begin(), contacts_.end(), owned->order_,
            [](const Ref<Contact>& entry, uint64_t order) { return entry->order_ < order; });
        if (position != contacts_.end() && *position == owned) {
            contacts_.erase(position);
        }
        // By pointer rather than by item id alone, so no group keeps the removed Contact
        // even when the id changed after the contact joined it.
        for (const auto& group : groups_) {
            group->RemoveContact(owned.get());
        }
        std::lock_guard currentLock(currentMutex_);
        if (current_ == owned) {
            current_ = nullptr;
            wasCurrent = true;
        }
    }
    owned->SetHistoryState(kHistoryLoaded);
    owned->SetUnread(0);
    // Loaded once into a local, so the hook that was tested is the one called even if it is
    // replaced meanwhile.
    if (ContactRemovalHook hook = gRemovalHook.load()) {
        hook(*owned);
    }
    SetDirty();
    ContactEvents().Post(kContactRemoving, owned);
    if (wasCurrent) {
        ContactEvents().Post(kCurrentChatChanged, nullptr);
    }
    return true;
}

// The pointer is only compared, not read, until it is found in groups_. Ownership moves to owned,
// declared outside the block, so the group is destroyed after the write lock is released.
bool ContactStore::RemoveGroup(ContactGroup* group) {
    std::unique_ptr<ContactGroup> owned;
    {
        WriteGuard guard(lock_);
        if (!guard) {
            return false;
        }
        const auto position = std::find_if(
            groups_.begin(), groups_.end(),
            [group](const std::unique_ptr<ContactGroup>& g) { return g.get() == group; });
        if (position == groups_.end()) {
            return false;
        }
        owned = std::move(*position);
        groups_.erase(position);
    }
    SetDirty();
    return true;
}

// A Contact that is not in the store is treated as null, so the current chat is cleared. Setting
// the Contact that is already current posts nothing and leaves its last-opened time alone.
void ContactStore::SetCurrent(const Ref<Contact>& contact) {
    Ref<Contact> current = contact;
    {
        // Held until current_ is written. Otherwise Remove could run between the membership test
        // and the assignment, and a removed Contact would become current.
        ReadGuard guard(lock_);
        if (!guard) {
            return;
        }
        if (current && index_->members.count(current.get()) == 0) {
            current = nullptr;
        }
        std::lock_guard currentLock(currentMutex_);
        if (current_ == current) {
            return;
        }
        current_ = current;
        if (current) {
            current->SetLastOpened(NowOle());
        }
    }
    ContactEvents().Post(kCurrentChatChanged, current);
}

// Takes only currentMutex_, so it does not wait for the store lock.
Ref<Contact> ContactStore::Current() {
    std::lock_guard currentLock(currentMutex_);
    return current_;
}

// Falls back to the identifier when the name property is empty.
void ContactStore::RefreshDisplayName(Contact& contact) {
    const WString name = contact.Property(u"name");
    contact.SetDisplayName(name.empty() ? WStringView(contact.Identifier()) : WStringView(name));
}

// Returns false when the lock could not be had or when another Contact of the account already has
// the identifier. A Contact outside the store is simply changed, as no index entry depends on it.
bool ContactStore::SetIdentifier(Contact& contact, WStringView identifier) {
    WriteGuard guard(lock_);
    if (!guard) {
        return false;
    }
    if (index_->members.count(&contact) == 0) {
        contact.SetIdentifier(identifier);
        return true;
    }
    // Must come before the search below, which would otherwise find this same Contact and refuse.
    if (contact.Identifier() == identifier) {
        return true;
    }
    if (FindLocked(identifier, contact.GetAccount()) != nullptr) {
        return false;
    }
    // Erase finds the entry by the old identifier, so it has to run before the change. The order
    // number stays the same, and with it the Contact's handle and its place in contacts_.
    index_->Erase(&contact);
    contact.SetIdentifier(identifier);
    index_->Insert(&contact);
    SetDirty();
    return true;
}

// Unlike SetIdentifier, accepts an id that another Contact has. If order 8 holds id 9 and order 3
// is given id 9 too, a search for 9 then answers order 3.
bool ContactStore::SetItemId(Contact& contact, uint16_t itemId) {
    WriteGuard guard(lock_);
    if (!guard) {
        return false;
    }
    if (index_->members.count(&contact) == 0) {
        contact.SetItemId(itemId);
        return true;
    }
    if (contact.ItemId() == itemId) {
        return true;
    }
    index_->Erase(&contact);
    contact.SetItemId(itemId);
    index_->Insert(&contact);
    return true;
}

bool ContactStore::SetOffline(const Account* account) {
    bool changed = false;
    ForEachContact(account, [&changed](Contact& contact) {
        // The exchange writes the new status and yields the old one in a single step, so a change
        // made by another thread in between is not lost. The result reports status changes only,
        // not a cleared x-status or flag.
        if (contact.status_.exchange(kStatusOffline) != kStatusOffline) {
            changed = true;
        }
        contact.SetXStatus(0);
        contact.ClearFlags(kContactPresenceFlags);
    });
    return changed;
}

// A null account means all Contacts. The result is a copy whose references keep the Contacts
// alive, so callers can go through it while the store changes. It is empty when the lock could not
// be had.
std::vector<Ref<Contact>> ContactStore::Contacts(const Account* account) {
    std::vector<Ref<Contact>> result;
    ReadGuard guard(lock_);
    if (!guard) {
        return result;
    }
    if (!account) {
        result = contacts_;
        return result;
    }
    for (const Ref<Contact>& contact : contacts_) {
        if (contact->account_ == account) {
            result.push_back(contact);
        }
    }
    return result;
}

// Unlike Contacts, this returns plain pointers, which do not keep a group alive once RemoveGroup
// takes it out.
std::vector<ContactGroup*> ContactStore::Groups(const Account* account) {
    std::vector<ContactGroup*> result;
    ReadGuard guard(lock_);
    if (!guard) {
        return result;
    }
    for (const auto& group : groups_) {
        if (!account || group->account_ == account) {
            result.push_back(group.get());
        }
    }
    return result;
}

size_t ContactStore::ContactCount() {
    ReadGuard guard(lock_);
    return guard ? contacts_.size() : 0;
}

// 0.0 means not set yet. The first caller's time is stored; for later callers the exchange fails
// and they get that first time, so all loads of one run share it.
double ContactStore::FirstLoadTime() {
    double expected = 0.0;
    const double now = NowOle();
    firstLoadTime_.compare_exchange_strong(expected, now);
    return firstLoadTime_.load();
}

bool ContactStore::Load(WStringView profile) {
    return Load(profile, GetAccountList().GetOrCreate(profile));
}

// Returns false when the file cannot be read or is empty. The reservation is only a matter of
// speed: if the write lock cannot be had, it is skipped and the load goes on.
bool ContactStore::Load(WStringView profile, Account& account) {
    std::lock_guard fileLock(fileMutex_);
    const double created = FirstLoadTime();
    AString bytes;
    if (!ReadWholeFile(CacheFilePath(profile), bytes) || bytes.empty()) {
        return false;
    }
    {
        // Every section header is at most one Contact: the store grows once, not per add.
        // A file of little else than brackets gets no more room than a real large list.
        constexpr size_t kMostReserved = size_t{1} << 17;
        // A header on the first line has no line break before it, so it is counted apart. For
        // "[a]\n[b]\n" the front gives 1 and the search finds one more, making 2. Counting stops
        // at 131072.
        size_t headers = bytes.front() == '[' ? 1 : 0;
        for (size_t at = bytes.find("\n["); at != AString::npos && headers < kMostReserved;
             at = bytes.find("\n[", at + 2)) {
            ++headers;
        }
        WriteGuard guard(lock_);
        if (guard) {
            contacts_.reserve(contacts_.size() + headers);
            index_->Reserve(&account, headers);
        }
    }
    ContactCache cache(*this, account, created);
    ReadBytes(cache, bytes);
    return true;
}

// A profile without an account has nothing to write, which counts as success.
bool ContactStore::Save(WStringView profile) {
    Account* account = GetAccountList().Get(profile);
    return account ? Save(profile, *account) : true;
}

bool ContactStore::Save(WStringView profile, Account& account) {
    std::lock_guard fileLock(fileMutex_);
    ContactCache cache(*this, account, 0.0);
    LineWriter writer;
    // When the content cannot be produced in full, the method returns here and the existing file
    // is left as it was.
    if (!cache.WriteTo(writer)) {
        return false;
    }
    return ReplaceFileAtomically(CacheFilePath(profile), writer.Bytes(), 0600);
}

// One failed account does not stop the others. The store is then marked dirty again, so the next
// call saves all the accounts once more. Accounts whose profile is no longer in the settings are
// passed over without counting as failures.
bool ContactStore::SaveAll() {
    if (!IsDirty()) {
        return true;
    }
    // Cleared first, so a change made during the saves marks the store again.
    ClearDirty();
    bool ok = true;
    const Settings& settings = GetSettings();
    for (Account* account : GetAccountList().Accounts()) {
        if (!settings.HasProfile(account->ProfileName())) {
            continue;
        }
        if (!Save(account->ProfileName(), *account)) {
            ok = false;
        }
    }
    if (!ok) {
        SetDirty();
    }
    return ok;
}

bool ContactStore::ForgetProfile(WStringView profile, const Account& account) {
    // Goes through a copy, because Remove takes the write lock and erases from the live vector.
    for (const Ref<Contact>& contact : Contacts(&account)) {
        Remove(contact);
    }
    for (ContactGroup* group : Groups(&account)) {
        RemoveGroup(group);
    }
    std::lock_guard fileLock(fileMutex_);
    std::error_code error;
    // A file that does not exist is not an error for std::filesystem::remove, so forgetting a
    // profile that was never saved still returns true.
    std::filesystem::remove(CacheFilePath(profile), error);
    return !error;
}

AString ContactStore::CacheFileName(WStringView profile) {
    return "contacts_" + ContactCache::EncodeProfileName(profile) + ".txt";
}

std::string ContactStore::CacheFilePath(WStringView profile) {
    // The two parts are joined as they are, so DataFolder() has to end with a separator.
    return DataFolder() + CacheFileName(profile);
}

ContactStore& GetContactStore() {
    // Built on the first call; C++ guarantees that only one thread initialises a local static.
    static ContactStore store;
    return store;
}

// Posts no kContactAdded event, so a caller that wants the Contact announced has to use FindOrAdd
// itself.
Ref<Contact> FindOrAddContact(WStringView identifier, Account& account) {
    return GetContactStore().FindOrAdd(identifier, &account, false);
}

bool SetContactsOffline(const Account& account) {
    return GetContactStore().SetOffline(&account);
}

}  // namespace zavrik
