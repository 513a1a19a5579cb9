/*
 * Owns the Accounts and finds them by a linear scan of one vector. Public methods take mutex_ and
 * use FindLocked beneath it, because the mutex is not recursive and Get would block inside another
 * locked method. Work on an Account itself, such as creating, joining or destroying it, happens
 * with the lock released.
 */
#include "accounts/AccountList.h"

#include "core/Events.h"

namespace zavrik {

AccountList::~AccountList() {
    // The table is emptied under the lock but destroyed without it: a connection thread that looks
    // something up while it is being joined finds an empty list instead of waiting for mutex_
    // forever.
    std::vector<std::pair<WString, std::unique_ptr<Account>>> accounts;
    {
        std::lock_guard lock(mutex_);
        accounts.swap(accounts_);
    }
    while (!accounts.empty()) {
        accounts.pop_back();
    }
}

Account* AccountList::FindLocked(WStringView name) const {
    for (const auto& [registered, account] : accounts_) {
        if (registered == name) {
            return account.get();
        }
    }
    return nullptr;
}

Account* AccountList::Get(WStringView name) const {
    std::lock_guard lock(mutex_);
    return FindLocked(name);
}

Account& AccountList::GetOrCreate(WStringView name) {
    if (Account* found = Get(name)) {
        return *found;
    }
    const WString key(name);
    std::unique_ptr<Account> created;
    // The handler fills created through the pointer, and the next line already reads it, so this
    // relies on Post having run the handler before it returns.
    AccountRequests().Post(key, &created);
    if (!created) {
        created = std::make_unique<Account>();
    }
    created->SetProfileName(key);
    // Declared after created, so an early return releases the lock before the unused Account is
    // destroyed.
    std::lock_guard lock(mutex_);
    // Another thread may have registered the name meanwhile: its Account wins, the
    // unused one (never started) is dropped.
    if (Account* registered = FindLocked(key)) {
        return *registered;
    }
    accounts_.emplace_back(key, std::move(created));
    return *accounts_.back().second;
}

bool AccountList::Add(const WString& name, std::unique_ptr<Account> account) {
    if (!account) {
        return false;
    }
    account->SetProfileName(name);
    std::lock_guard lock(mutex_);
    if (FindLocked(name) != nullptr) {
        return false;
    }
    accounts_.emplace_back(name, std::move(account));
    return true;
}

WString AccountList::NameOf(const Account* account) const {
    std::lock_guard lock(mutex_);
    for (const auto& [registered, entry] : accounts_) {
        if (entry.get() == account) {
            return registered;
        }
    }
    return {};
}

std::vector<Account*> AccountList::Accounts() const {
    std::lock_guard lock(mutex_);
    std::vector<Account*> result;
    result.reserve(accounts_.size());
    for (const auto& entry : accounts_) {
        result.push_back(entry.second.get());
    }
    return result;
}

void AccountList::JoinConnectionThreads() {
    // Loops over a snapshot, so a thread being waited for can still use the list.
    for (Account* account : Accounts()) {
        account->Join();
    }
}

AccountList& GetAccountList() {
    static AccountList list;
    return list;
}

}  // namespace zavrik
