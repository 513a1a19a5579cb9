/*
 * Keeps a table of predicate and creator pairs and answers account requests from it. A request
 * walks the rows in the order they were registered, copies the first match and calls its creator
 * once the mutex is released. The name predicates defined here need no table: they look at the
 * text alone, so AccountKindOf gives the same answer whether or not an engine has registered.
 */
#include "core/AccountFactory.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "core/Events.h"

namespace zavrik {

namespace {

// Equality compares both pointers; the duplicate check and the removal rely on it.
struct Registration {
    AccountNamePredicate matches;
    AccountCreator create;
    bool operator==(const Registration&) const = default;
};

// Function-local so that an engine may register from a static initialiser.
struct Table {
    std::mutex mutex;
    std::vector<Registration> rows;
};

Table& Kinds() {
    static Table kinds;
    return kinds;
}

bool StartsWith(WStringView name, std::u16string_view prefix) {
    return name.substr(0, prefix.size()) == prefix;
}

void AccountFactory(const WString& name, std::unique_ptr<Account>* slot, void* /*context*/) {
    if (slot == nullptr) {
        return;
    }
    // A copy, not a pointer into rows: once the lock is gone, another thread's push_back could
    // move the rows. With no match the slot stays as it came.
    std::optional<Registration> found;
    {
        Table& kinds = Kinds();
        std::lock_guard lock(kinds.mutex);
        for (const Registration& registration : kinds.rows) {
            if (registration.matches(name)) {
                found = registration;
                break;
            }
        }
    }
    // The creator runs outside the lock: a new Account may post events or register.
    if (found) {
        found->create(name, slot);
    }
}

}  // namespace

bool IsAllAccountsName(WStringView name) {
    return name.empty();
}

bool IsXmppProfileName(WStringView name) {
    return StartsWith(name, u"XMPP://");
}

bool IsIcqProfileName(WStringView name) {
    return StartsWith(name, u"ICQ://") ||
           (!name.empty() && std::all_of(name.begin(), name.end(),
                                         [](char16_t c) { return c >= u'0' && c <= u'9'; }));
}

AccountKind AccountKindOf(WStringView name) {
    if (IsAllAccountsName(name)) {
        return AccountKind::AllAccounts;
    }
    if (IsXmppProfileName(name)) {
        return AccountKind::Xmpp;
    }
    if (IsIcqProfileName(name)) {
        return AccountKind::Icq;
    }
    return AccountKind::Plain;
}

bool RegisterAccountKind(AccountNamePredicate matches, AccountCreator create) {
    if (matches == nullptr || create == nullptr) {
        return false;
    }
    Table& kinds = Kinds();
    std::lock_guard lock(kinds.mutex);
    const Registration registration{matches, create};
    // Only the whole pair counts as a duplicate. The same predicate with another creator is
    // accepted, but its row is not reached while the earlier one stands.
    if (std::find(kinds.rows.begin(), kinds.rows.end(), registration) != kinds.rows.end()) {
        return false;
    }
    kinds.rows.push_back(registration);
    return true;
}

bool UnregisterAccountKind(AccountNamePredicate matches, AccountCreator create) {
    Table& kinds = Kinds();
    std::lock_guard lock(kinds.mutex);
    return std::erase(kinds.rows, Registration{matches, create}) != 0;
}

void InstallAccountFactory() {
    AccountRequests().Subscribe(&AccountFactory, nullptr);
}

void UninstallAccountFactory() {
    // Must name the same function and context as the Subscribe call.
    AccountRequests().Unsubscribe(&AccountFactory, nullptr);
}

}  // namespace zavrik
