/*
 * Exercises the queue between event producers on any thread and handlers that run on the event
 * loop's thread. Small builders make events, Push queues them, and a headless loop delivers them
 * to handlers which record what came, so the checks compare lists of events. Folding of repeats,
 * order across threads, dropped subscriptions, a bridge destroyed early and the model channels are
 * each tested in turn. A handler stays subscribed while its token lives, and apart from the
 * closing Flush nothing is delivered until the loop runs, so tests push first and run afterwards.
 */
#include "app/UiBridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "accounts/Contact.h"
#include "core/Events.h"
#include "net/StatusBoard.h"
#include "platform/headless/HeadlessEventLoop.h"

namespace zavrik {
namespace {

using namespace std::chrono_literals;

// The profile part of the key is fixed at p1, so two of these events concern the same contact
// exactly when their identifiers match. The status doubles as a serial number that shows which
// snapshot survived folding.
BridgeEvent ContactChanged(const char16_t* identifier, int32_t status) {
    BridgeEvent event;
    event.kind = BridgeKind::Contact;
    event.code = kContactChanged;
    event.contact = {u"p1", identifier};
    event.snapshot.status = status;
    return event;
}

// Status stays 0, so events for one contact built here differ in their code alone.
BridgeEvent ContactCode(const char16_t* identifier, int code) {
    BridgeEvent event = ContactChanged(identifier, 0);
    event.code = code;
    return event;
}

BridgeEvent List() {
    BridgeEvent event;
    event.kind = BridgeKind::List;
    event.code = kUiContactListChanged;
    return event;
}

// Leaves `kind` at the default of BridgeEvent; only the code and the state list mark this as a
// status change.
BridgeEvent States(int32_t state) {
    BridgeEvent event;
    event.code = kUiStatusChanged;
    event.states = {{u"p1", state}};
    return event;
}

BridgeEvent Note(const char16_t* text) {
    BridgeEvent event;
    event.kind = BridgeKind::Note;
    event.text = text;
    return event;
}

// The contact is the same for every message, so the text alone tells two of them apart.
BridgeEvent Message(std::string text) {
    BridgeEvent event;
    event.kind = BridgeKind::Message;
    event.contact = {u"p1", u"bob"};
    event.messageText = std::move(text);
    return event;
}

// The loop runs on the test's thread until `done` holds (checked every few milliseconds)
// or a generous limit passes; a loop runs once.
class UiBridgeTest : public ::testing::Test {
protected:
    // Polls `done` from a 2 ms timer on the loop's own thread, so a predicate may read what the
    // handlers wrote without a lock. The predicate is tried before the deadline, so a condition
    // met on the last tick still counts; false means the limit passed first.
    bool RunUntil(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        bool met = false;
        const int timer = loop_.StartTimer(2, [&] {
            met = done();
            if (met || std::chrono::steady_clock::now() > deadline) {
                loop_.Quit(0);
            }
        });
        loop_.Run();
        // The timer's callback refers to locals of this call, so it must not outlive them.
        loop_.StopTimer(timer);
        return met;
    }
    // Runs until nothing has been delivered for a while.
    void RunUntilQuiet(const std::vector<BridgeEvent>& seen) {
        size_t last = 0;
        int quiet = 0;
        RunUntil([&] {
            quiet = seen.size() == last ? quiet + 1 : 0;
            last = seen.size();
            return quiet > 100;
        });
    }

    platform::HeadlessEventLoop loop_;
};

TEST_F(UiBridgeTest, RepeatsFoldIntoTheirLastOccurrence) {
    struct Case {
        const char* name;
        std::vector<BridgeEvent> pushed;
        std::vector<BridgeEvent> delivered;
    };
    // Repeats differ in the place they keep. Contact changes a1, a2, b1, a3 leave b1, a3: the
    // survivor stands where the last one was pushed. States 1, 2, 2, 4, 2 lose only the second 2,
    // because the final 2 follows a 4 and is a real change. For contacts the code counts too: an
    // addition folds into a later addition, not into a removal.
    const Case cases[] = {
        {"one contact changing keeps its newest snapshot, in the place of its last change",
         {ContactChanged(u"a", 1), ContactChanged(u"a", 2), ContactChanged(u"b", 1),
          ContactChanged(u"a", 3)},
         {ContactChanged(u"b", 1), ContactChanged(u"a", 3)}},
        {"many list changes are one rebuild", {List(), List(), List(), List()}, {List()}},
        {"a state equal to the newest waiting one is dropped, any other kept in order",
         {States(1), States(2), States(2), States(4), States(2)},
         {States(1), States(2), States(4), States(2)}},
        {"a repeated state keeps its place before what came after it",
         {States(2), Note(u"Connecting"), States(2), States(4)},
         {States(2), Note(u"Connecting"), States(4)}},
        {"a note equal to the newest waiting one is dropped",
         {Note(u"x"), Note(u"y"), Note(u"y"), Note(u"x")},
         {Note(u"x"), Note(u"y"), Note(u"x")}},
        {"messages never fold",
         {Message("hi"), Message("hi"), Message("hi")},
         {Message("hi"), Message("hi"), Message("hi")}},
        {"added, changed and removed stay three, in order",
         {ContactCode(u"a", kContactAdded), ContactCode(u"a", kContactChanged),
          ContactCode(u"a", kContactRemoving)},
         {ContactCode(u"a", kContactAdded), ContactCode(u"a", kContactChanged),
          ContactCode(u"a", kContactRemoving)}},
        {"a contact re-added after removal ends added",
         {ContactCode(u"a", kContactAdded), ContactCode(u"a", kContactRemoving),
          ContactCode(u"a", kContactAdded)},
         {ContactCode(u"a", kContactRemoving), ContactCode(u"a", kContactAdded)}},
    };
    for (const Case& c : cases) {
        // A loop runs once, so each case needs its own instead of the fixture's.
        platform::HeadlessEventLoop loop;
        UiBridge bridge(loop);
        std::vector<BridgeEvent> seen;
        auto token = bridge.Subscribe([&](const BridgeEvent& event) {
            seen.push_back(event);
            // Quitting at the first event means the full list is seen only if the rest of the
            // batch is handed over in the same turn.
            loop.Quit(0);
        });
        // Everything is queued before the loop runs, so it is all one batch.
        for (const BridgeEvent& event : c.pushed) {
            bridge.Push(event);
        }
        loop.Run();
        EXPECT_EQ(seen, c.delivered) << c.name;
    }
}

TEST_F(UiBridgeTest, DeliversOnTheLoopThreadInOrderFromManyThreads) {
    UiBridge bridge(loop_, 5);
    constexpr int kThreads = 8;
    constexpr int kEach = 500;
    std::vector<BridgeEvent> seen;
    // Atomic because, in the failure it looks for, the handler would be running on some other
    // thread.
    std::atomic<bool> offLoop{false};
    const std::thread::id loopThread = std::this_thread::get_id();
    auto token = bridge.Subscribe([&](const BridgeEvent& event) {
        if (std::this_thread::get_id() != loopThread) {
            offLoop = true;
        }
        seen.push_back(event);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&bridge, t] {
            // One contact per thread, so each contact's statuses come from a single producer in
            // rising order.
            const std::u16string key = u"c" + AsciiToWide(std::to_string(t));
            for (int i = 1; i <= kEach; ++i) {
                // The text carries thread and serial number, such as "3 17", for the order check
                // below to split at the blank.
                bridge.Push(Message(std::to_string(t) + " " + std::to_string(i)));
                bridge.Push(ContactChanged(key.c_str(), i));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Messages never fold, so exactly 8 * 500 = 4000 must arrive. Contact changes may fold and
    // cannot be counted this way.
    const size_t messages = size_t{kThreads} * kEach;
    ASSERT_TRUE(RunUntil([&] {
        size_t count = 0;
        for (const auto& event : seen) {
            count += event.kind == BridgeKind::Message ? 1 : 0;
        }
        return count == messages;
    }));
    RunUntilQuiet(seen);
    EXPECT_FALSE(offLoop);

    // Each thread's messages arrive in its own order; each contact's snapshots only grow,
    // and the last one delivered is the last one pushed.
    std::vector<int> nextMessage(kThreads, 1);
    std::vector<int32_t> lastStatus(kThreads, 0);
    for (const auto& event : seen) {
        if (event.kind == BridgeKind::Message) {
            const size_t blank = event.messageText.find(' ');
            const int t = std::stoi(event.messageText.substr(0, blank));
            // For "3 17" the entry for thread 3 must stand at 17, so a lost, repeated or swapped
            // message shows up here.
            EXPECT_EQ(std::stoi(event.messageText.substr(blank + 1)), nextMessage[size_t(t)]);
            ++nextMessage[size_t(t)];
        } else {
            const int t = std::stoi(WideToUtf8(event.contact.identifier.substr(1)));
            // Folding may skip statuses but must not go back or repeat; the first pushed is 1,
            // hence the start at 0.
            EXPECT_GT(event.snapshot.status, lastStatus[size_t(t)]);
            lastStatus[size_t(t)] = event.snapshot.status;
        }
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(lastStatus[size_t(t)], kEach) << t;
    }
}

TEST_F(UiBridgeTest, WhatArrivesWhileTheLoopIsBusyComesAsOneBatch) {
    UiBridge bridge(loop_, 1);
    std::vector<BridgeEvent> seen;
    std::thread producer;
    auto token = bridge.Subscribe([&](const BridgeEvent& event) {
        seen.push_back(event);
        if (seen.size() == 1) {
            // The loop is busy in this handler while another thread changes a thousand
            // presences of ten contacts and the list each time.
            producer = std::thread([&bridge] {
                for (int i = 1; i <= 1000; ++i) {
                    const std::u16string key = u"c" + AsciiToWide(std::to_string(i % 10));
                    bridge.Push(ContactChanged(key.c_str(), i));
                    bridge.Push(List());
                }
            });
            // Joining inside the handler holds the loop until all 2000 events are waiting. It also
            // requires that Push does not wait for a running handler, or both threads would hang.
            producer.join();
        }
    });
    bridge.Push(List());
    RunUntilQuiet(seen);
    // The opening list event, one change for each of c0 to c9 (100 pushes apiece), and one list
    // event for the thousand. That one comes last because the producer's final push was a list.
    ASSERT_EQ(seen.size(), 1u + 10u + 1u);
    EXPECT_EQ(bridge.Delivered(BridgeKind::List), 2u);
    EXPECT_EQ(bridge.Delivered(BridgeKind::Contact), 10u);
    EXPECT_EQ(seen.back(), List());
}

TEST_F(UiBridgeTest, NoDeliveryAfterTheTokenIsGone) {
    UiBridge bridge(loop_);
    int dropped = 0;
    int second = 0;
    int selfDropping = 0;
    int survivor = 0;
    // Declared ahead of the handlers that reset them, as those capture them by reference.
    UiBridge::Subscription secondToken;
    UiBridge::Subscription selfToken;
    auto droppedToken = bridge.Subscribe([&](const BridgeEvent&) { ++dropped; });
    // The first handler drops the second's token during the batch's first event.
    auto first = bridge.Subscribe([&](const BridgeEvent&) { secondToken.Reset(); });
    // Stands behind `first` in subscription order, so a count of 0 means a drop takes effect even
    // within the event being delivered.
    secondToken = bridge.Subscribe([&](const BridgeEvent&) { ++second; });
    selfToken = bridge.Subscribe([&](const BridgeEvent&) {
        ++selfDropping;
        // Dropping its own token from inside the call must not wait for that call to end.
        selfToken.Reset();
    });
    // A later batch, pushed from a handler (the loop runs once per test).
    auto last = bridge.Subscribe([&](const BridgeEvent&) {
        // Messages do not fold, so the count reaches 3 with the third one, and "4" is pushed once.
        // It checks that dropped handlers stay silent in a later batch as well.
        if (++survivor == 3) {
            bridge.Push(Message("4"));
        }
    });
    bridge.Push(Message("1"));
    bridge.Push(Message("2"));
    bridge.Push(Message("3"));
    droppedToken.Reset();  // queued events, but gone before the loop delivers them
    ASSERT_TRUE(RunUntil([&] { return survivor == 4; }));
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(selfDropping, 1);
}

TEST_F(UiBridgeTest, DroppingOnAnotherThreadWaitsForTheCallAndEndsDeliveries) {
    UiBridge bridge(loop_, 1);
    std::atomic<bool> stop{false};
    std::atomic<bool> lateCall{false};
    std::atomic<int> rounds{0};
    std::thread producer([&] {
        while (!stop) {
            bridge.Push(Message("x"));
            std::this_thread::sleep_for(50us);
        }
    });
    // Each round subscribes a handler, lets it be called, then drops the token on another
    // thread while deliveries go on; a call that starts after the drop returned is a fault.
    std::thread dropper([&] {
        for (int round = 0; round < 50; ++round) {
            // Shared with the handler by value, so a call that came too late would still find live
            // flags to report through.
            auto gone = std::make_shared<std::atomic<bool>>(false);
            auto calls = std::make_shared<std::atomic<int>>(0);
            auto token = bridge.Subscribe([gone, calls, &lateCall](const BridgeEvent&) {
                if (gone->load()) {
                    lateCall = true;
                }
                calls->fetch_add(1);
            });
            // Waiting for a first call makes the drop fall among active deliveries. The check of
            // `stop` lets this thread finish if the loop has ended and no call will come.
            while (calls->load() == 0 && !stop) {
                std::this_thread::yield();
            }
            token.Reset();
            // Set only after Reset has returned, so a handler that sees it true must have started
            // too late.
            gone->store(true);
            rounds.fetch_add(1);
        }
    });
    const bool finished = RunUntil([&] { return rounds.load() == 50; });
    // Must precede the joins: both threads watch it, and with the loop no longer running the
    // dropper could otherwise wait forever.
    stop = true;
    dropper.join();
    producer.join();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(lateCall);
}

TEST_F(UiBridgeTest, ABridgeGoneBeforeItsDrainRunsDeliversNothing) {
    int calls = 0;
    UiBridge::Subscription token;
    {
        UiBridge bridge(loop_);
        token = bridge.Subscribe([&](const BridgeEvent&) { ++calls; });
        bridge.Push(List());  // posts a drain that now outlives the bridge
    }
    // Posted behind the leftover drain, so that one gets its turn before the loop quits.
    loop_.Post([this] { loop_.Quit(0); });
    loop_.Run();
    // The token has outlived its bridge, and resetting it must still work.
    token.Reset();
    EXPECT_EQ(calls, 0);
}

TEST_F(UiBridgeTest, AttachedItCarriesTheModelChannelsUntilDetached) {
    UiBridge bridge(loop_);
    std::vector<BridgeEvent> seen;
    auto token = bridge.Subscribe([&](const BridgeEvent& event) { seen.push_back(event); });
    bridge.Attach();
    const Ref<Contact> contact = MakeRef<Contact>(u"bob");
    contact->SetDisplayName(u"Bob");
    contact->SetStatus(3);
    StatusNote note;
    std::thread changer([&] {
        ContactEvents().Post(kContactChanged, contact);
        UiEvents().Post(kUiContactListChanged);
        note.Put(u"Connecting");
    });
    // With the thread finished before the loop runs, all three changes are already queued.
    changer.join();
    // The note is posted last, so once it is seen the contact and list events have been delivered
    // too.
    ASSERT_TRUE(RunUntil([&] {
        for (const auto& event : seen) {
            if (event.kind == BridgeKind::Note && event.text == u"Connecting") {
                return true;
            }
        }
        return false;
    }));
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, BridgeKind::Contact);
    // The contact was made without a profile, so the first half of its key is empty.
    EXPECT_EQ(seen[0].contact, (ContactKey{u"", u"bob"}));
    EXPECT_EQ(seen[0].snapshot.displayName, u"Bob");
    EXPECT_EQ(seen[0].snapshot.status, 3);
    // The contact's change and the list change fold into one rebuild.
    EXPECT_EQ(bridge.Delivered(BridgeKind::List), 1u);

    bridge.Detach();
    note.Remove();
    const size_t before = seen.size();
    ContactEvents().Post(kContactChanged, contact);
    UiEvents().Post(kUiContactListChanged);
    bridge.Push(Message("after"));  // Push still works without the channels
    // Delivers on the spot, without another run of the loop.
    bridge.Flush();
    // Exactly one more event: the pushed message came through, the two channel posts after Detach
    // did not.
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_EQ(seen.back(), Message("after"));
}

}  // namespace
}  // namespace zavrik
