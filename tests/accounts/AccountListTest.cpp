/*
 * Checks how AccountList finds, creates and names its accounts. GetOrCreate returns a listed
 * account or sends a request whose subscribers may fill a slot; if none does, a plain Account is
 * registered under the name. Subscriptions live outside the list, so a test that adds one must
 * also remove it.
 */
#include "accounts/AccountList.h"

#include <gtest/gtest.h>

#include <memory>

#include "accounts/AllAccounts.h"
#include "core/AccountFactory.h"
#include "core/Events.h"

namespace zavrik {
namespace {

class MarkedAccount : public Account {};

// Leaves the slot untouched for other names, which is how a subscriber declines a request.
void FillForStub(const WString& name, std::unique_ptr<Account>* slot, void*) {
    if (name == u"stub") {
        *slot = std::make_unique<MarkedAccount>();
    }
}

TEST(AccountListTest, GetOrCreateAsksTheFactoryOnceAndRegisters) {
    AccountRequests().Subscribe(&FillForStub, nullptr);
    AccountList list;
    Account& stub = list.GetOrCreate(u"stub");
    Account& plain = list.GetOrCreate(u"other");
    AccountRequests().Unsubscribe(&FillForStub, nullptr);

    EXPECT_NE(dynamic_cast<MarkedAccount*>(&stub), nullptr);
    EXPECT_EQ(dynamic_cast<MarkedAccount*>(&plain), nullptr);  // nobody took the name
    // The subscriber is gone by now, so getting the same object back shows that it came from the
    // list.
    EXPECT_EQ(&list.GetOrCreate(u"stub"), &stub);
    EXPECT_EQ(list.Get(u"stub"), &stub);
    EXPECT_EQ(list.Get(u"STUB"), nullptr);  // names compare exactly
    EXPECT_EQ(list.NameOf(&plain), u"other");
    EXPECT_EQ(plain.ProfileName(), u"other");
    Account stranger;
    EXPECT_EQ(list.NameOf(&stranger), u"");
    EXPECT_EQ(list.Accounts(), (std::vector<Account*>{&stub, &plain}));
}

TEST(AccountListTest, EmptyNameGivesAllAccountsOnceRegistered) {
    InstallAccountFactory();
    RegisterAllAccountsKind();
    AccountList list;
    EXPECT_NE(dynamic_cast<AllAccounts*>(&list.GetOrCreate(u"")), nullptr);
    UninstallAccountFactory();
}

TEST(AccountListTest, AddRefusesATakenName) {
    AccountList list;
    EXPECT_TRUE(list.Add(u"a", std::make_unique<Account>()));
    EXPECT_FALSE(list.Add(u"a", std::make_unique<Account>()));
    EXPECT_EQ(list.Accounts().size(), 1u);
}

}  // namespace
}  // namespace zavrik
