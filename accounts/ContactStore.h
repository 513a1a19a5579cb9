#pragma once
// The process-wide store of every Contact and group of every Account, in insertion order,
// with hash indexes by (Account, identifier) and (Account, roster item id) beside the
// ordered vectors. Threads: any. lock_ (GetLock) guards the vectors and the indexes: Add,
// Remove and item-id changes write, searches and traversals read. currentMutex_ guards the
// current chat contact (taken inside lock_ when both are needed). The dirty flag and the
// group filter mask are atomics; fileMutex_ lets one cache load or save run at a time. A
// Contact's own fields follow the rules in Contact.h.
//
// Contacts are handed out as Ref<Contact>: a reader keeps its Contact alive however long it
// needs it, and Remove only takes a Contact out of the store and marks it removed; the
// last holder to let go destroys it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "accounts/Contact.h"
#include "accounts/ContactGroup.h"
#include "core/RefCounted.h"
#include "core/RwLock.h"
#include "core/Text.h"

namespace zavrik {

class Account;

// Called by Remove for the Contact that has just left the store (before ContactEvents 2):
// the history layer drops the messages, notifications update the blink.
using ContactRemovalHook = void (*)(Contact& contact);
void SetContactRemovalHook(ContactRemovalHook hook);

// A look-up's answer: the Contact, or null when none matched or when the store's lock timed
// out, which TimedOut tells apart (a caller that would add a missing Contact must not add
// one it merely could not see).
class ContactLookup : public Ref<Contact> {
public:
    ContactLookup() = default;
    ContactLookup(Ref<Contact> contact) : Ref<Contact>(std::move(contact)) {}
    static ContactLookup LockTimedOut() {
        ContactLookup lookup;
        lookup.timedOut_ = true;
        return lookup;
    }
    bool TimedOut() const { return timedOut_; }

private:
    bool timedOut_ = false;
};

class ContactStore {
public:
    ContactStore();
    ~ContactStore();
    ContactStore(const ContactStore&) = delete;
    ContactStore& operator=(const ContactStore&) = delete;

    RwLock& GetLock() { return lock_; }
    bool IsDirty() const { return dirty_.load() != 0; }
    void SetDirty() { dirty_.store(1); }
    void ClearDirty() { dirty_.store(0); }

    // Look-ups; with locked the store's lock is taken for reading (a caller that holds it
    // already passes false). Null when nothing matches, or when the lock timed out
    // (ContactLookup::TimedOut).
    ContactLookup Find(WStringView identifier, const Account* account, bool locked);
    ContactLookup FindByItemId(uint16_t itemId, const Account* account, bool locked);
    ContactGroup* FindGroup(WStringView name, const Account* account, bool locked);
    // The stored Contact whose Handle is that number; null for 0 and for a Contact that has
    // left the store.
    ContactLookup FindByHandle(uint32_t handle, bool locked);

    // A copy of the template owned by the account, appended; with announce ContactEvents 0
    // is posted for it. Null only when the write lock could not be taken.
    Ref<Contact> Add(const Contact& templ, Account* account, bool announce);
    // Find, and Add a fresh Contact (display name refreshed) when missing, as one step, so
    // two threads never create the same Contact twice. Null only when the lock timed out.
    Ref<Contact> FindOrAdd(WStringView identifier, Account* account, bool announce);
    ContactGroup* AddGroup(const ContactGroup& templ, Account* account);
    // Takes the Contact out of the store and every group, marks it removed and posts the
    // events; it is destroyed when its last holder lets go. False when it was not in the
    // store (removed already) or the lock timed out.
    bool Remove(const Ref<Contact>& contact);
    // Destroys a group (its members stay in the store).
    bool RemoveGroup(ContactGroup* group);

    void SetCurrent(const Ref<Contact>& contact);
    Ref<Contact> Current();

    static void RefreshDisplayName(Contact& contact);
    // Changes a stored Contact's identifier and keeps the index in step; false when another
    // Contact of its Account already has that identifier (or the lock timed out).
    bool SetIdentifier(Contact& contact, WStringView identifier);
    // Changes a stored Contact's roster item id and keeps the index in step.
    bool SetItemId(Contact& contact, uint16_t itemId);

    // Going offline: every Contact of the account gets status 1, x-status 0 and the presence
    // flags cleared. True when any status changed.
    bool SetOffline(const Account* account);

    // Snapshots in store order (null account: every Account), taken under the read lock;
    // empty when it timed out.
    std::vector<Ref<Contact>> Contacts(const Account* account = nullptr);
    std::vector<ContactGroup*> Groups(const Account* account = nullptr);
    size_t ContactCount();

    // Calls fn(Contact&) for each Contact of the account (null: all) under the read lock;
    // false when the lock timed out. fn must not add or remove Contacts.
    template <typename Fn>
    bool ForEachContact(const Account* account, Fn&& fn) {
        ReadGuard guard(lock_);
        if (!guard) {
            return false;
        }
        for (const auto& contact : contacts_) {
            if (!account || contact->account_ == account) {
                fn(*contact);
            }
        }
        return true;
    }

    uint32_t GroupFilterMask() const { return groupFilterMask_.load(); }
    void SetGroupFilterMask(uint32_t mask) { groupFilterMask_.store(mask); }

    // The profile's contact cache. Load with the Account from AccountList::GetOrCreate,
    // or the one given (tests); false when the file is missing or empty.
    bool Load(WStringView profile);
    bool Load(WStringView profile, Account& account);
    // Writes the profile's cache atomically; Save without an Account uses the profile's
    // registered one (nothing is written when there is none).
    bool Save(WStringView profile);
    bool Save(WStringView profile, Account& account);
    // When dirty: clears the flag and saves every registered profile that is still a
    // section of settings.txt (a removed profile's cache is not written again); the flag
    // is set again when any save failed. The Watchdog calls this on its passes and at
    // shutdown.
    bool SaveAll();
    // A removed profile: every Contact and group of its Account leaves the store, and its
    // cache file is deleted. False when the file exists and could not be deleted.
    bool ForgetProfile(WStringView profile, const Account& account);

    // The cache file's name inside the data folder, and its full path.
    static AString CacheFileName(WStringView profile);
    static std::string CacheFilePath(WStringView profile);

private:
    friend class ContactCache;
    struct Index;

    // The same operations with the lock already held for writing.
    Ref<Contact> AddLocked(const Contact& templ, Account* account);
    // Takes a Contact that nobody else holds yet into the store as it is (no copy).
    Ref<Contact> AdoptLocked(Ref<Contact> contact, Account* account);
    Contact* FindLocked(WStringView identifier, const Account* account) const;
    Contact* FindByItemIdLocked(uint16_t itemId, const Account* account) const;
    ContactGroup* FindGroupLocked(WStringView name, const Account* account) const;
    // The time both dates of cached Contacts get: that of the first load of the run.
    double FirstLoadTime();

    RwLock lock_;
    std::atomic<uint32_t> dirty_{0};
    std::atomic<uint32_t> groupFilterMask_{0};
    std::vector<Ref<Contact>> contacts_;                 // guarded by lock_
    std::vector<std::unique_ptr<ContactGroup>> groups_;  // guarded by lock_
    std::unique_ptr<Index> index_;                       // guarded by lock_
    std::mutex currentMutex_;
    Ref<Contact> current_;    // guarded by currentMutex_
    uint64_t nextOrder_ = 1;  // guarded by lock_
    std::mutex fileMutex_;
    std::atomic<double> firstLoadTime_{0.0};
};

// The process-wide store.
ContactStore& GetContactStore();

// What the Account base uses: the Contact of a correspondent, added (not announced) when
// missing; and going offline for all of an Account's Contacts.
Ref<Contact> FindOrAddContact(WStringView identifier, Account& account);
bool SetContactsOffline(const Account& account);

}  // namespace zavrik
