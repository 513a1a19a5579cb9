// Routing of replies to the receiver that was current when the request was sent.

#include <gtest/gtest.h>

#include <vector>

#include "icq/PendingRequests.h"

namespace zavrik {
namespace {

// Keeps deliveries in order of arrival. No lock is needed, as the tests call the registry and read
// the list on one thread.
struct Recorder : DetailsReceiver {
    struct Delivery {
        uint32_t key;
        DetailsPairs pairs;
        bool last;
    };
    void OnDetails(uint32_t key, const DetailsPairs& pairs, bool last) override {
        got.push_back({key, pairs, last});
    }
    std::vector<Delivery> got;
};

TEST(PendingRequestsTest, RoutesByKeyUntilTheLastDelivery) {
    PendingRequests registry;
    Recorder first;
    Recorder second;
    // A refused registration leaves no trace, so the delivery for key 1 below finds no receiver.
    EXPECT_FALSE(registry.RegisterCurrent(1));  // nobody waiting
    registry.SetCurrentReceiver(&first);
    EXPECT_TRUE(registry.RegisterCurrent(2));
    registry.SetCurrentReceiver(&second);
    EXPECT_TRUE(registry.RegisterCurrent(3));
    // Clearing the current receiver affects later registrations only; keys 2 and 3 stay tied to
    // the receivers they were registered with.
    registry.SetCurrentReceiver(nullptr);

    EXPECT_FALSE(registry.Deliver(1, {{u"a", u"b"}}, true));
    EXPECT_TRUE(registry.Deliver(3, {{u"name", u"x"}}, false));
    EXPECT_TRUE(registry.Deliver(3, {}, true));
    EXPECT_FALSE(registry.Deliver(3, {}, true));  // gone after its last delivery
    ASSERT_EQ(second.got.size(), 2u);
    EXPECT_EQ(second.got[0].pairs, (DetailsPairs{{u"name", u"x"}}));
    EXPECT_FALSE(second.got[0].last);
    EXPECT_TRUE(second.got[1].last);
    EXPECT_TRUE(first.got.empty());

    // Only key 2 is still open. Its receiver gets one empty delivery marked last, so it does not
    // wait for ever, and the key is then gone.
    registry.CancelAll();
    ASSERT_EQ(first.got.size(), 1u);
    EXPECT_EQ(first.got[0].key, 2u);
    EXPECT_TRUE(first.got[0].last);
    EXPECT_TRUE(first.got[0].pairs.empty());
    EXPECT_FALSE(registry.IsRegistered(2));
}

TEST(PendingRequestsTest, ForgottenReceiverGetsNothingMore) {
    PendingRequests registry;
    Recorder window;
    registry.SetCurrentReceiver(&window);
    ASSERT_TRUE(registry.RegisterCurrent(7));
    // Forget clears the current receiver and also drops key 7, so a late reply cannot reach a
    // window that no longer exists.
    registry.Forget(&window);
    EXPECT_EQ(registry.CurrentReceiver(), nullptr);
    EXPECT_FALSE(registry.Deliver(7, {}, true));
    EXPECT_TRUE(window.got.empty());
}

}  // namespace
}  // namespace zavrik
