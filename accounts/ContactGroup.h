#pragma once
// One group of an Account's contact list. Threads: engines and the user-interface thread
// share it; numbers are atomics, the name and the members are guarded by mutex_. The
// account is fixed once the group is in the ContactStore. Members are kept in insertion
// order with a hash index beside them, so large groups load in linear time. Members are
// held by reference, and ContactStore::Remove takes a removed Contact out of every group.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "accounts/Contact.h"
#include "core/RefCounted.h"
#include "core/Text.h"

namespace zavrik {

class Account;

class ContactGroup {
public:
    using Member = std::pair<uint32_t, Ref<Contact>>;

    ContactGroup() = default;
    explicit ContactGroup(WStringView name);
    ContactGroup(const ContactGroup& other);
    ContactGroup& operator=(const ContactGroup&) = delete;

    WString Name() const;
    void SetName(WStringView name);
    Account* GetAccount() const { return account_; }

    uint16_t GroupId() const { return groupId_.load(std::memory_order_relaxed); }
    void SetGroupId(uint16_t id) { groupId_.store(id, std::memory_order_relaxed); }
    uint32_t OnlineMembers() const { return onlineMembers_.load(std::memory_order_relaxed); }
    bool Selected() const { return selected_.load(std::memory_order_relaxed) != 0; }
    void SetSelected(bool on) { selected_.store(on ? 1 : 0, std::memory_order_relaxed); }
    uint32_t Generation() const { return generation_.load(std::memory_order_relaxed); }
    void SetGeneration(uint32_t value) { generation_.store(value, std::memory_order_relaxed); }

    // Members by roster item id, in insertion order. A member may be null (its Contact is
    // not known yet).
    Ref<Contact> FindMember(uint32_t itemId) const;
    bool HasMember(uint32_t itemId) const;
    // Replaces the Contact of an existing id in place, or appends. A Contact already
    // removed from the store is kept as an unknown (null) member, so no group holds it.
    void SetMember(uint32_t itemId, Ref<Contact> contact);
    bool RemoveMember(uint32_t itemId);
    // Removes every entry that points to the Contact; returns how many.
    size_t RemoveContact(const Contact* contact);
    size_t MemberCount() const;
    std::vector<Member> Members() const;
    // Counts the members that are not offline and stores the count in online members.
    uint32_t RecountOnline();

private:
    friend class ContactStore;
    friend class ContactCache;

    void ReindexFrom(size_t position);

    Account* account_ = nullptr;
    std::atomic<uint16_t> groupId_{0};
    std::atomic<uint32_t> onlineMembers_{0};
    std::atomic<uint32_t> selected_{0};
    std::atomic<uint32_t> generation_{0};

    mutable std::mutex mutex_;
    WString name_;
    std::vector<Member> members_;
    std::unordered_map<uint32_t, size_t> positions_;  // item id -> index in members_
};

}  // namespace zavrik
