#pragma once
// Profile name -> Account, in creation order. Accounts are never removed (a deleted
// profile keeps its Account until the process ends), so the pointers handed out stay
// valid for the list's life. Any thread may look up or create; mutex_ guards the table.
// New Accounts are made outside the lock (their creation posts on AccountRequests).

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "accounts/Account.h"
#include "core/Text.h"

namespace zavrik {

class AccountList {
public:
    AccountList() = default;
    AccountList(const AccountList&) = delete;
    AccountList& operator=(const AccountList&) = delete;
    // Destroys the Accounts newest first; each joins its connection thread.
    ~AccountList();

    // The Account registered under the name (compared exactly), or null.
    Account* Get(WStringView name) const;
    // The registered Account, or a new one from the AccountFactory (a plain Account when
    // no engine takes the name), registered under the name.
    Account& GetOrCreate(WStringView name);
    // Registers an Account made elsewhere; false (and it is dropped) when the name is taken.
    bool Add(const WString& name, std::unique_ptr<Account> account);
    // The profile name of an Account of this list; empty when it is not registered.
    WString NameOf(const Account* account) const;
    // Every Account, in creation order.
    std::vector<Account*> Accounts() const;
    // Waits for every connection thread to end (shutdown, after the quit signal).
    void JoinConnectionThreads();

private:
    // The Account registered under the name; mutex_ is held.
    Account* FindLocked(WStringView name) const;

    mutable std::mutex mutex_;
    std::vector<std::pair<WString, std::unique_ptr<Account>>> accounts_;
};

// The process-wide list.
AccountList& GetAccountList();

}  // namespace zavrik
