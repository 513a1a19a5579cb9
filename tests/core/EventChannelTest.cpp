/*
 * Checks the subscriber list of an event channel: pairs of callback and context are unique, the
 * list moves between inline and heap storage, and it may change while a post is walking it.
 * Subscribers write to a shared log, so one comparison shows who was called, how often and in what
 * order. Their actions unsubscribe or post again from inside a callback, which is where a walk by
 * plain index would skip or repeat someone.
 */
#include "core/EventChannel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/Events.h"

namespace zavrik {
namespace {

// A subscriber whose context is itself: it logs "<id><code>" and then runs its action.
struct Subscriber {
    char id;
    std::vector<std::string>* log;
    std::function<void(int code)> action;

    static void Call(int code, void* context) {
        auto* self = static_cast<Subscriber*>(context);
        // Logging comes before the action, so entries from a nested post follow the entry of the
        // call that caused it.
        self->log->push_back(std::string(1, self->id) + std::to_string(code));
        if (self->action) {
            self->action(code);
        }
    }
};

void Noop(int, void*) {}

TEST(EventChannelTest, SubscribingTheSamePairTwiceLeavesOneEntry) {
    UiEventChannel channel;
    int a = 0;
    int b = 0;
    EXPECT_TRUE(channel.Subscribe(&Noop, &a));
    EXPECT_FALSE(channel.Subscribe(&Noop, &a));
    EXPECT_TRUE(channel.Subscribe(&Noop, &b));  // another context is another pair
    EXPECT_EQ(channel.Count(), 2u);
    EXPECT_TRUE(channel.Unsubscribe(&Noop, &a));
    EXPECT_FALSE(channel.Unsubscribe(&Noop, &a));
    EXPECT_EQ(channel.Count(), 1u);
}

TEST(EventChannelTest, EleventhSubscriberMovesToTheHeapAndBack) {
    UiEventChannel channel;
    std::vector<std::string> log;
    std::vector<Subscriber> subscribers;
    // 'a' to 'k' makes eleven subscribers. The vector is filled completely before any address is
    // taken, because growth would move the elements and leave the contexts dangling.
    for (char id = 'a'; id <= 'k'; ++id) {
        subscribers.push_back({id, &log, nullptr});
    }
    for (size_t i = 0; i < 10; ++i) {
        channel.Subscribe(&Subscriber::Call, &subscribers[i]);
    }
    // Ten entries still fit inside the channel; the eleventh needs the heap.
    EXPECT_FALSE(channel.OnHeap());
    channel.Subscribe(&Subscriber::Call, &subscribers[10]);
    EXPECT_TRUE(channel.OnHeap());

    channel.Post(4);
    ASSERT_EQ(log.size(), 11u);
    EXPECT_EQ(log.front(), "a4");
    EXPECT_EQ(log.back(), "k4");

    // Dropping back to ten returns the list to inline storage, and the next post shows that the
    // move kept the order.
    channel.Unsubscribe(&Subscriber::Call, &subscribers[0]);
    EXPECT_FALSE(channel.OnHeap());
    log.clear();
    channel.Post(1);
    const std::vector<std::string> expected = {"b1", "c1", "d1", "e1", "f1",
                                               "g1", "h1", "i1", "j1", "k1"};
    EXPECT_EQ(log, expected);
}

// b's action changes the list while the post is at b; every remaining subscriber must be
// called exactly once and a removed one not at all.
TEST(EventChannelTest, UnsubscribingDuringPostCallsEveryRemainingSubscriberOnce) {
    struct Case {
        const char* name;
        std::vector<char> removedByB;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"itself", {'b'}, {"a0", "b0", "c0", "d0"}},
        {"a later one", {'c'}, {"a0", "b0", "d0"}},
        {"an earlier one", {'a'}, {"a0", "b0", "c0", "d0"}},
        {"an earlier one and itself", {'a', 'b'}, {"a0", "b0", "c0", "d0"}},
        {"itself and every later one", {'b', 'c', 'd'}, {"a0", "b0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiEventChannel channel;
        std::vector<std::string> log;
        Subscriber subscribers[] = {
            {'a', &log, nullptr}, {'b', &log, nullptr}, {'c', &log, nullptr}, {'d', &log, nullptr}};
        // When b removes a, the later entries shift down by one: c takes b's old index, and a walk
        // that simply stepped on would miss it. The row still expects c0 and d0. The a0 entry
        // stays, since a was called before its removal.
        subscribers[1].action = [&](int) {
            for (char id : c.removedByB) {
                channel.Unsubscribe(&Subscriber::Call, &subscribers[id - 'a']);
            }
        };
        for (Subscriber& s : subscribers) {
            channel.Subscribe(&Subscriber::Call, &s);
        }
        channel.Post(0);
        EXPECT_EQ(log, c.expected);
    }
}

TEST(EventChannelTest, CallbackMayPostAgainOnTheSameThread) {
    UiEventChannel channel;
    std::vector<std::string> log;
    Subscriber a{'a', &log, nullptr};
    Subscriber b{'b', &log, nullptr};
    Subscriber c{'c', &log, nullptr};
    // Only code 0 posts again; without the test the nested post would recurse forever.
    a.action = [&](int code) {
        if (code == 0) {
            channel.Post(1);
        }
    };
    // The inner post removes the outer poster; the outer post must still reach b and c
    // once each.
    b.action = [&](int code) {
        if (code == 1) {
            channel.Unsubscribe(&Subscriber::Call, &a);
        }
    };
    channel.Subscribe(&Subscriber::Call, &a);
    channel.Subscribe(&Subscriber::Call, &b);
    channel.Subscribe(&Subscriber::Call, &c);

    channel.Post(0);
    // Post(0) calls a, which posts 1 to a, b and c in turn; b removes a during that inner post.
    // The outer walk then resumes with b0 and c0, although its current entry is gone and the list
    // is shorter.
    const std::vector<std::string> expected = {"a0", "a1", "b1", "c1", "b0", "c0"};
    EXPECT_EQ(log, expected);
}

}  // namespace
}  // namespace zavrik
