/*
 * Turns one call into calls on the other Accounts of the list and folds their answers into one:
 * any, sum, largest or first found. Each operation takes a fresh snapshot through Others or
 * ActiveOthers and works on it without the list's lock, so an engine may use the list during the
 * call. Which of the two it uses decides whether inactive profiles take part.
 */
#include "accounts/AllAccounts.h"

#include <algorithm>

#include "accounts/Contact.h"
#include "accounts/Profiles.h"
#include "core/AccountFactory.h"

namespace zavrik {

std::vector<Account*> AllAccounts::Others() const {
    std::vector<Account*> others = list_.Accounts();
    // The composite is registered in the same list; left in, it would call itself without end.
    std::erase(others, static_cast<const Account*>(this));
    return others;
}

std::vector<Account*> AllAccounts::ActiveOthers() const {
    std::vector<Account*> others = Others();
    std::erase_if(others, [](const Account* account) { return !account->isActive(); });
    return others;
}

bool AllAccounts::isOnline() const {
    const std::vector<Account*> active = ActiveOthers();
    return std::any_of(active.begin(), active.end(),
                       [](const Account* account) { return account->isOnline(); });
}

int AllAccounts::isConnectWanted() const {
    size_t wanting = 0;
    const std::vector<Account*> active = ActiveOthers();
    for (const Account* account : active) {
        if (account->isConnectWanted() != 0) {
            ++wanting;
        }
    }
    // Has to come before the comparison: with no active Account both counts are 0, and the
    // comparison would answer 1. With three active Accounts, two wanting gives 2 and three wanting
    // gives 1.
    if (wanting == 0) {
        return 0;
    }
    return wanting == active.size() ? 1 : 2;
}

void AllAccounts::connect() {
    // Accounts are created first because the snapshot for the second loop is taken afterwards and
    // can then include them.
    for (const WString& profile : Profiles::All()) {
        if (Profiles::IsActive(profile)) {
            list_.GetOrCreate(profile);
        }
    }
    for (Account* account : ActiveOthers()) {
        // An Account that already wants a connection is left alone, so connect is not called on it
        // twice.
        if (account->isConnectWanted() == 0) {
            account->connect();
        }
    }
}

void AllAccounts::disconnect(bool clearNote) {
    // Includes inactive Accounts, so a connection that one of them still has is closed as well.
    for (Account* account : Others()) {
        account->disconnect(clearNote);
    }
}

int AllAccounts::requestRoster() {
    for (Account* account : ActiveOthers()) {
        account->requestRoster();
    }
    return 0;
}

int AllAccounts::contactAction(int action, const WString& contact, const WString& text) {
    int result = 0;
    for (Account* account : ActiveOthers()) {
        // Every active Account is asked, with no early exit, and the result bits are merged:
        // answers 1 and 2 give 3.
        result |= account->contactAction(action, contact, text);
    }
    return result;
}

void AllAccounts::checkKeepAlive() {
    for (Account* account : ActiveOthers()) {
        account->checkKeepAlive();
    }
}

int AllAccounts::search(const SearchFields& fields) {
    // Asks inactive Accounts too and stops at the first one that accepts, so at most one search is
    // started.
    for (Account* account : Others()) {
        if (account->search(fields) != 0) {
            return 1;
        }
    }
    return 0;
}

// The engines store the status and announce it; with no active profile nobody would store
// it, and the user's choice would be lost, so the base store follows (it does nothing
// when an engine already stored the value).
void AllAccounts::setStatus(int value) {
    for (Account* account : ActiveOthers()) {
        account->setStatus(value);
    }
    Account::setStatus(value);
}

// Same order as setStatus: the engines first, the base store last.
void AllAccounts::setXStatus(int index) {
    for (Account* account : ActiveOthers()) {
        account->setXStatus(index);
    }
    Account::setXStatus(index);
}

uint32_t AllAccounts::failedAttempts() const {
    uint32_t largest = 0;
    for (const Account* account : ActiveOthers()) {
        largest = std::max(largest, account->failedAttempts());
    }
    return largest;
}

Ref<Contact> AllAccounts::lastCorrespondent() {
    // Goes by creation order, not by time: the first active Account that has a correspondent wins,
    // even if another one's is more recent.
    for (Account* account : ActiveOthers()) {
        if (Ref<Contact> contact = account->lastCorrespondent()) {
            return contact;
        }
    }
    return nullptr;
}

void AllAccounts::clearLastCorrespondent() {
    for (Account* account : ActiveOthers()) {
        account->clearLastCorrespondent();
    }
}

uint32_t AllAccounts::bytesIn() const {
    uint32_t total = 0;
    // Inactive Accounts count too, so switching a profile off does not make the total drop.
    for (const Account* account : Others()) {
        total += account->bytesIn();
    }
    return total;
}

uint32_t AllAccounts::bytesOut() const {
    uint32_t total = 0;
    for (const Account* account : Others()) {
        total += account->bytesOut();
    }
    return total;
}

int32_t AllAccounts::connectionState() const {
    // The starting value is also the answer when no Account is active.
    int32_t largest = kStateOffline;
    for (const Account* account : ActiveOthers()) {
        largest = std::max(largest, account->connectionState());
    }
    return largest;
}

void AllAccounts::settingsChanged() {
    for (Account* account : Others()) {
        account->settingsChanged();
    }
}

namespace {

// The name is unused because IsAllAccountsName has already matched it. The constructor only stores
// the list reference and takes no lock.
void CreateAllAccounts(const WString&, std::unique_ptr<Account>* slot) {
    *slot = std::make_unique<AllAccounts>(GetAccountList());
}

}  // namespace

void RegisterAllAccountsKind() {
    RegisterAccountKind(&IsAllAccountsName, &CreateAllAccounts);
}

}  // namespace zavrik
