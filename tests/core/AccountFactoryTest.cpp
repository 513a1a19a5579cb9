#include "core/AccountFactory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Events.h"

namespace zavrik {
namespace {

TEST(AccountFactoryTest, ProfileNamesChooseTheirKind) {
    struct Case {
        std::u16string name;
        AccountKind kind;
    };
    const Case cases[] = {
        {u"", AccountKind::AllAccounts},
        {u"XMPP://user@example.org", AccountKind::Xmpp},
        {u"XMPP://", AccountKind::Xmpp},
        {u"xmpp://user@example.org", AccountKind::Plain},  // the prefix is exact
        {u"XMPP:/user", AccountKind::Plain},
        {u"ICQ://123456", AccountKind::Icq},
        {u"ICQ://", AccountKind::Icq},
        {u"123456789", AccountKind::Icq},
        {u"0", AccountKind::Icq},
        {u"12345a", AccountKind::Plain},
        {u" 12345", AccountKind::Plain},
        {u"-12345", AccountKind::Plain},
        {u"\u0661\u0662\u0663", AccountKind::Plain},  // only ASCII digits make an ICQ number
        {u"Профиль", AccountKind::Plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.name));
        EXPECT_EQ(AccountKindOf(c.name), c.kind);
    }
}

// Creators record what they were asked for; the slot is only an address to them, since
// core tests have no Account type to put in it.
std::vector<std::string> created;
void CreateXmpp(const WString& name, std::unique_ptr<Account>*) {
    created.push_back("xmpp " + WideToUtf8(name));
}
void CreateIcq(const WString& name, std::unique_ptr<Account>*) {
    created.push_back("icq " + WideToUtf8(name));
}
bool AnyName(WStringView) {
    return true;
}

class AccountFactoryDispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        created.clear();
        ASSERT_TRUE(RegisterAccountKind(&IsXmppProfileName, &CreateXmpp));
        ASSERT_TRUE(RegisterAccountKind(&IsIcqProfileName, &CreateIcq));
        ASSERT_TRUE(RegisterAccountKind(&AnyName, &CreateXmpp));  // later rows lose
        InstallAccountFactory();
    }
    void TearDown() override {
        UninstallAccountFactory();
        UnregisterAccountKind(&IsXmppProfileName, &CreateXmpp);
        UnregisterAccountKind(&IsIcqProfileName, &CreateIcq);
        UnregisterAccountKind(&AnyName, &CreateXmpp);
    }

    void Request(const std::u16string& name) {
        AccountRequests().Post(WString(name), reinterpret_cast<std::unique_ptr<Account>*>(&slot_));
    }
    int slot_ = 0;
};

TEST_F(AccountFactoryDispatchTest, RequestsReachTheFirstMatchingEngine) {
    const size_t subscribers = AccountRequests().Count();
    InstallAccountFactory();  // a second install changes nothing
    EXPECT_EQ(AccountRequests().Count(), subscribers);
    EXPECT_FALSE(RegisterAccountKind(&IsIcqProfileName, &CreateIcq));

    Request(u"XMPP://a@b");
    Request(u"123");
    Request(u"someone");
    EXPECT_EQ(created, (std::vector<std::string>{"xmpp XMPP://a@b", "icq 123", "xmpp someone"}));

    // Without the catch-all row a plain name leaves the slot alone.
    created.clear();
    UnregisterAccountKind(&AnyName, &CreateXmpp);
    Request(u"someone");
    EXPECT_TRUE(created.empty());

    UninstallAccountFactory();
    Request(u"123");
    EXPECT_TRUE(created.empty());
}

}  // namespace
}  // namespace zavrik
