#pragma once
// Turns a profile name into a new Account of the right engine. Engines register their
// kind at start-up (name predicate and creator, first match wins); the AccountFactory
// listener on AccountRequests then fills AccountList's slot. Core never sees the Account
// type. The mutex guards the table; requests may come from any thread.

#include <memory>

#include "core/Text.h"

namespace zavrik {

class Account;

enum class AccountKind {
    AllAccounts,  // the empty name
    Xmpp,         // "XMPP://..."
    Icq,          // "ICQ://..." or only decimal digits
    Plain,        // anything else: no engine, AccountList makes a plain Account
};

AccountKind AccountKindOf(WStringView name);
// The predicates behind AccountKindOf, for engines to register with.
bool IsAllAccountsName(WStringView name);
bool IsXmppProfileName(WStringView name);
bool IsIcqProfileName(WStringView name);

using AccountNamePredicate = bool (*)(WStringView name);
using AccountCreator = void (*)(const WString& name, std::unique_ptr<Account>* slot);

// False when the same pair is already registered.
bool RegisterAccountKind(AccountNamePredicate matches, AccountCreator create);
bool UnregisterAccountKind(AccountNamePredicate matches, AccountCreator create);

// Subscribes the AccountFactory to AccountRequests (context 0); again does nothing.
void InstallAccountFactory();
void UninstallAccountFactory();

}  // namespace zavrik
