/*
 * Drives account start-up from settings to status query: profile entries go in, one open and close
 * of a Watchdog loads them, and the accounts are then looked up by name and used. The fixture adds
 * the account factory and the accounts to the base fixture's fake clock and default settings, and
 * takes them down in reverse order. Profile entries must be set before the watchdog opens.
 */
#include "accounts/AccountsSetup.h"

#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "accounts/AccountList.h"
#include "core/AccountFactory.h"
#include "core/CommandRouter.h"
#include "core/StatusSnapshot.h"
#include "core/Watchdog.h"

namespace zavrik {
namespace {

class AccountsSetupTest : public testing::AccountFixture {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        InstallAccountFactory();
        InstallAccounts();
    }
    void TearDown() override {
        // The base TearDown comes last because it resets the settings and removes the fake clock.
        UninstallAccounts();
        UninstallAccountFactory();
        AccountFixture::TearDown();
    }
};

// Start-up creates every profile's Account and enables it without connecting; the
// commands and the status query then reach the accounts.
TEST_F(AccountsSetupTest, ProfilesLoadAndCommandsAndStatusQueryReachTheAccounts) {
    GetSettings().SetProfileEntry(u"setup-on", u"active", u"1");
    GetSettings().SetProfileEntry(u"setup-off", u"active", u"0");
    {
        Watchdog watchdog(GetQuitSignal(), WatchdogSettingsSave::Off);
        AddAccountWatchdogTasks(watchdog);
        watchdog.Open();
        watchdog.Close();
    }
    Account* on = GetAccountList().Get(u"setup-on");
    Account* off = GetAccountList().Get(u"setup-off");
    ASSERT_NE(on, nullptr);
    ASSERT_NE(off, nullptr);
    EXPECT_TRUE(on->isActive());
    EXPECT_FALSE(off->isActive());
    EXPECT_EQ(on->isConnectWanted(), 0);

    CommandItem ping(40259, true);
    EXPECT_TRUE(RouteCommand(ping));
    EXPECT_EQ(GetSettings().Get(Setting::ping), 2);

    GetSettings().Set(Setting::status, 5);
    GetSettings().Set(Setting::xstatus, 0x10007);
    on->AddBytesIn(40);
    on->AddBytesOut(4);
    StatusSnapshot snapshot = CurrentStatusSnapshot();
    EXPECT_EQ(snapshot.ownStatus, 1u);  // nobody online
    // Only the low part of 0x10007 comes through, so the 0x10000 bit must be masked off.
    EXPECT_EQ(snapshot.ownExtStatus, 7u);
    EXPECT_GE(snapshot.bytesReceived, 40u);
    on->setState(kStateOnline);
    // With one account online the snapshot gives the status setting, 5, instead of 1.
    EXPECT_EQ(CurrentStatusSnapshot().ownStatus, 5u);

    ShutDownAccounts();
    EXPECT_EQ(on->connectionState(), kStateOffline);
}

}  // namespace
}  // namespace zavrik
