#pragma once
// The composite Account behind the menu commands that mean no single profile: most
// operations go to every other Account of its AccountList, many only to the active ones.
// Threads as Account; it keeps no state of its own beyond the list it reads.

#include "accounts/Account.h"
#include "accounts/AccountList.h"

namespace zavrik {

class AllAccounts final : public Account {
public:
    explicit AllAccounts(AccountList& list = GetAccountList()) : list_(list) {}

    bool isOnline() const override;
    // 0 when no active Account wants a connection, 1 when all do, 2 when some do.
    int isConnectWanted() const override;
    void connect() override;
    void disconnect(bool clearNote) override;
    int requestRoster() override;
    int contactAction(int action, const WString& contact, const WString& text) override;
    void checkKeepAlive() override;
    int search(const SearchFields& fields) override;
    void setStatus(int status) override;
    void setXStatus(int index) override;
    uint32_t failedAttempts() const override;
    Ref<Contact> lastCorrespondent() override;
    void clearLastCorrespondent() override;
    uint32_t bytesIn() const override;
    uint32_t bytesOut() const override;
    int32_t connectionState() const override;
    void settingsChanged() override;

private:
    std::vector<Account*> Others() const;
    std::vector<Account*> ActiveOthers() const;

    AccountList& list_;
};

// Registers the AllAccounts kind (the empty profile name) with the AccountFactory; it is
// created over the process-wide AccountList.
void RegisterAllAccountsKind();

}  // namespace zavrik
