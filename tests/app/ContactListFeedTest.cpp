#include "app/ContactListFeed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "accounts/Account.h"
#include "accounts/ContactListModel.h"
#include "accounts/ContactStore.h"
#include "accounts/Status.h"
#include "core/Events.h"
#include "core/Settings.h"
#include "platform/headless/HeadlessEventLoop.h"

namespace zavrik {
namespace {

using namespace std::chrono_literals;

// The program's path for the list: the model's channels, the bridge, the feed, and the
// model rebuilt when the loop is idle, on a store of the test's own.
class ContactListFeedTest : public ::testing::Test {
protected:
    void SetUp() override {
        account_.SetProfileName(u"XMPP://me@localhost");
        account_.setActive(true, false);
        feed_.Subscribe();
        bridge_.Attach();
        loop_.SetIdleHook([this] { model_.RebuildIfDirty(); });
        model_.SetRowsObserver([this](const RowChanges& changes) { changes_.push_back(changes); });
    }
    void TearDown() override {
        bridge_.Detach();
        feed_.Unsubscribe();
    }

    // Runs the loop on this thread until `done` holds or a generous limit passes.
    bool RunUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        bool met = false;
        const int timer = loop_.StartTimer(2, [&] {
            met = done();
            if (met || std::chrono::steady_clock::now() > deadline) {
                loop_.Quit(0);
            }
        });
        loop_.Run();
        loop_.StopTimer(timer);
        return met;
    }

    // A presence as an engine reports it: the status, then the change.
    static void Presence(const Ref<Contact>& contact, int32_t status) {
        contact->SetStatus(status);
        ContactEvents().Post(kContactChanged, contact);
    }

    std::vector<Ref<Contact>> AddContacts(int count) {
        std::vector<Ref<Contact>> added;
        for (int i = 0; i < count; ++i) {
            const std::string id = "friend" + std::to_string(i) + "@localhost";
            added.push_back(
                store_.Add(Contact(std::u16string(id.begin(), id.end())), &account_, true));
        }
        return added;
    }

    platform::HeadlessEventLoop loop_;
    UiBridge bridge_{loop_};
    Account account_;
    ContactStore store_;
    Settings settings_;
    ContactListModel model_{store_, settings_};
    ContactListFeed feed_{model_, bridge_};
    std::vector<RowChanges> changes_;
};

TEST_F(ContactListFeedTest, ALoginWaitingForTheLoopCostsOneRebuild) {
    constexpr int kContacts = 2000;
    const std::vector<Ref<Contact>> contacts = AddContacts(kContacts);
    for (const Ref<Contact>& contact : contacts) {
        Presence(contact, kStatusAway);
    }
    // Once the login is shown, one more presence: one more rebuild, and the view redraws
    // the rows that moved.
    uint64_t loginRebuilds = 0;
    std::vector<RowChanges> loginChanges;
    bool presenceSent = false;
    ASSERT_TRUE(RunUntil([&] {
        if (!presenceSent && model_.RowCount() == kContacts) {
            loginRebuilds = model_.RebuildCount();
            loginChanges.swap(changes_);
            Presence(contacts[0], kStatusOffline);
            presenceSent = true;
        }
        return presenceSent && !changes_.empty();
    }));
    EXPECT_EQ(loginRebuilds, 1u);
    ASSERT_EQ(loginChanges.size(), 1u);
    EXPECT_EQ(loginChanges[0].rows.size(), size_t{kContacts});

    EXPECT_EQ(model_.RebuildCount(), 2u);
    EXPECT_EQ(model_.RowAt(kContacts - 1), contacts[0]);
    ASSERT_EQ(changes_.size(), 1u);
    EXPECT_EQ(changes_[0].rows.size(), size_t{kContacts});  // every row moved by one
}

TEST_F(ContactListFeedTest, EventsFromAConnectionThreadRebuildAtMostOncePerDelivery) {
    constexpr int kContacts = 1000;
    const std::vector<Ref<Contact>> contacts = AddContacts(kContacts);
    std::atomic<bool> finished{false};
    std::thread engine([&] {
        for (int round = 0; round < 5; ++round) {
            for (const Ref<Contact>& contact : contacts) {
                Presence(contact, round % 2 == 0 ? kStatusOnline : kStatusAway);
            }
            std::this_thread::sleep_for(5ms);
        }
        finished = true;
    });
    // Quiet for a while after the engine is done: the last batch has been shown.
    int quiet = 0;
    const bool shown = RunUntil([&] {
        quiet = finished && !model_.IsDirty() ? quiet + 1 : 0;
        return quiet > 100;
    });
    engine.join();
    ASSERT_TRUE(shown);
    EXPECT_EQ(model_.RowCount(), size_t{kContacts});
    // 6,000 list events reach the model in a few deliveries; it rebuilds at most once for
    // each.
    EXPECT_GE(model_.RebuildCount(), 1u);
    EXPECT_LE(model_.RebuildCount(), bridge_.Delivered(BridgeKind::List));
    EXPECT_LT(bridge_.Delivered(BridgeKind::List), uint64_t{kContacts});
}

TEST_F(ContactListFeedTest, ACurrentChatChangeMovesTheSelectionWithoutARebuild) {
    const std::vector<Ref<Contact>> contacts = AddContacts(3);
    uint64_t rebuilds = 0;
    bool switched = false;
    ASSERT_TRUE(RunUntil([&] {
        if (!switched && model_.RowCount() == 3 && !model_.IsDirty()) {
            rebuilds = model_.RebuildCount();
            store_.SetCurrent(contacts[2]);
            switched = true;
        }
        return switched && model_.Selected() == contacts[2];
    }));
    EXPECT_EQ(model_.RebuildCount(), rebuilds);
}

}  // namespace
}  // namespace zavrik
