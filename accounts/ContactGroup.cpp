/*
 * Keeps a vector of members and a hash map from item id to vector index in step under one mutex.
 * SetMember appends or replaces in place, while both removals shift later members and therefore
 * repair the map through ReindexFrom before the mutex is released. Lookups and lists hand out
 * copies, so callers use the results without the lock.
 */
#include "accounts/ContactGroup.h"

#include "accounts/Contact.h"
#include "accounts/Status.h"

namespace zavrik {

ContactGroup::ContactGroup(WStringView name) : name_(name) {}

// The name, members and index are copied in the body, under the other group's mutex, so that they
// match each other. The atomics are read before it; the new group has its own mutex.
ContactGroup::ContactGroup(const ContactGroup& other)
    : account_(other.account_),
      groupId_(other.GroupId()),
      onlineMembers_(other.OnlineMembers()),
      selected_(other.selected_.load(std::memory_order_relaxed)),
      generation_(other.Generation()) {
    std::lock_guard lock(other.mutex_);
    name_ = other.name_;
    members_ = other.members_;
    positions_ = other.positions_;
}

WString ContactGroup::Name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void ContactGroup::SetName(WStringView name) {
    std::lock_guard lock(mutex_);
    name_.assign(name);
}

// Null means either an unknown id or a member whose Contact is not known yet; HasMember tells the
// two apart.
Ref<Contact> ContactGroup::FindMember(uint32_t itemId) const {
    std::lock_guard lock(mutex_);
    const auto found = positions_.find(itemId);
    return found != positions_.end() ? members_[found->second].second : Ref<Contact>();
}

bool ContactGroup::HasMember(uint32_t itemId) const {
    std::lock_guard lock(mutex_);
    return positions_.count(itemId) != 0;
}

void ContactGroup::SetMember(uint32_t itemId, Ref<Contact> contact) {
    std::lock_guard lock(mutex_);
    // Remove marks the Contact before it visits the groups under their mutexes, so a
    // Contact seen here unmarked is still taken out by that visit.
    if (contact && contact->IsRemoved()) {
        contact = nullptr;
    }
    // The size before the append is the index the new member will get, so one lookup serves both
    // cases.
    const auto [found, inserted] = positions_.try_emplace(itemId, members_.size());
    if (inserted) {
        members_.emplace_back(itemId, std::move(contact));
    } else {
        members_[found->second].second = std::move(contact);
    }
}

// The caller holds mutex_. Entries before position must still be correct.
void ContactGroup::ReindexFrom(size_t position) {
    for (size_t i = position; i < members_.size(); ++i) {
        positions_[members_[i].first] = i;
    }
}

bool ContactGroup::RemoveMember(uint32_t itemId) {
    std::lock_guard lock(mutex_);
    const auto found = positions_.find(itemId);
    if (found == positions_.end()) {
        return false;
    }
    const size_t position = found->second;
    positions_.erase(found);
    // With ids 7, 8, 9, erasing 8 moves 9 from index 2 to 1, so the map is rewritten from index 1
    // on.
    members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(position));
    ReindexFrom(position);
    return true;
}

size_t ContactGroup::RemoveContact(const Contact* contact) {
    std::lock_guard lock(mutex_);
    size_t kept = 0;
    size_t removed = 0;
    for (size_t i = 0; i < members_.size(); ++i) {
        if (members_[i].second.get() == contact) {
            positions_.erase(members_[i].first);
            ++removed;
        } else {
            // Compacts in one pass and keeps the order; the test avoids moving a member onto
            // itself.
            if (kept != i) {
                members_[kept] = std::move(members_[i]);
            }
            ++kept;
        }
    }
    if (removed != 0) {
        members_.resize(kept);
        ReindexFrom(0);
    }
    return removed;
}

size_t ContactGroup::MemberCount() const {
    std::lock_guard lock(mutex_);
    return members_.size();
}

std::vector<ContactGroup::Member> ContactGroup::Members() const {
    std::lock_guard lock(mutex_);
    return members_;
}

uint32_t ContactGroup::RecountOnline() {
    uint32_t online = 0;
    {
        std::lock_guard lock(mutex_);
        for (const Member& member : members_) {
            if (member.second && member.second->Status() != kStatusOffline) {
                ++online;
            }
        }
    }
    onlineMembers_.store(online, std::memory_order_relaxed);
    return online;
}

}  // namespace zavrik
