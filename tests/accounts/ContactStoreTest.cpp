/*
 * Exercises a ContactStore from outside: contacts go in as stack-built templates, come back as
 * counted references, and are then looked up, changed, grouped and removed. Results are compared
 * with the store's own ordered list and with the posts seen on the ContactEvents channel. The
 * fixture supplies a fake clock, two accounts and a fresh store, so a look-up leaking from one
 * account into the other shows up. The last two tests run several threads on that one store and
 * check the totals and indexes after joining them.
 */
#include "accounts/ContactStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "accounts/Account.h"
#include "accounts/Status.h"
#include "core/Clock.h"
#include "core/Events.h"

namespace zavrik {
namespace {

// Records every ContactEvents post while alive.
class ContactEventRecorder {
public:
    // The channel hands this back as the callback's context, so the recorder must stay at one
    // address between the two calls. Subscribing and unsubscribing name the same function and
    // context pair.
    ContactEventRecorder() { ContactEvents().Subscribe(&OnEvent, this); }
    ~ContactEventRecorder() { ContactEvents().Unsubscribe(&OnEvent, this); }
    // Each entry holds a counted reference, so a living recorder also keeps its Contacts alive.
    // Tests that check RefCount must let it go first.
    std::vector<std::pair<int, Ref<Contact>>> events;

private:
    // Static because the channel takes a plain function plus a context pointer; the cast recovers
    // the object that subscribed.
    static void OnEvent(int code, const Ref<Contact>& contact, void* context) {
        static_cast<ContactEventRecorder*>(context)->events.emplace_back(code, contact);
    }
};

// Gives each test its own store and two accounts on different protocols. GoogleTest builds the
// members before SetUp runs, so the clock is installed after the store is constructed but before
// the test body adds a Contact.
class ContactStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallClock(&clock_);
        icq_.SetProfileName(u"ICQ://100");
        xmpp_.SetProfileName(u"XMPP://me@example.org");
    }
    // The installed clock is a member of the fixture, so the global pointer has to be cleared
    // before the fixture is destroyed.
    void TearDown() override { InstallClock(nullptr); }

    // Adds without announcing and returns the stored Contact, not the local template, which dies
    // on return. Adding an identifier twice gives two Contacts, which the duplicate tests rely on.
    Ref<Contact> AddWithId(WStringView identifier, uint16_t itemId, Account& account) {
        Contact templ(identifier);
        templ.SetItemId(itemId);
        return store_.Add(templ, &account, false);
    }

    // Members are destroyed in reverse order, so store_ goes first, while the accounts its
    // Contacts point to still exist.
    FakeClock clock_;
    Account icq_;
    Account xmpp_;
    ContactStore store_;
};

TEST_F(ContactStoreTest, NewContactStartsOfflineWithNowAndAnnouncesOnlyWhenAsked) {
    // Subscribed before the first Add, so the empty list afterwards shows that the unannounced add
    // posted nothing.
    ContactEventRecorder recorder;
    Contact templ(u"12345");
    templ.SetProperty(u"name", u"Вася");
    Ref<Contact> quiet = store_.Add(templ, &icq_, false);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_TRUE(store_.IsDirty());
    Ref<Contact> loud = store_.Add(Contact(u"777"), &icq_, true);
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0], std::make_pair(kContactAdded, loud));

    EXPECT_EQ(quiet->GetAccount(), &icq_);
    EXPECT_EQ(quiet->ProfileName(), u"ICQ://100");
    EXPECT_EQ(quiet->Property(u"name"), u"Вася");
    EXPECT_EQ(quiet->Status(), kStatusOffline);
    EXPECT_EQ(quiet->Flags(), 0u);
    EXPECT_EQ(quiet->Unread(), 0);
    EXPECT_EQ(quiet->HistoryState(), kHistoryNotLoaded);
    // Nothing advances the fake clock in this test, so the stamps made by Add can be compared with
    // Now exactly.
    EXPECT_EQ(quiet->LastOpened(), clock_.Now());
    EXPECT_EQ(quiet->LastActivity(), clock_.Now());
}

TEST_F(ContactStoreTest, LookUpsAreExactPerAccountAndAnswerTheFirstInStoreOrder) {
    // All three share identifier and item id 5. Two belong to xmpp_ and one to icq_, so a look-up
    // must honour the account first and then pick the earlier of the two.
    Ref<Contact> first = AddWithId(u"a@x", 5, xmpp_);
    Ref<Contact> other = AddWithId(u"a@x", 5, icq_);
    Ref<Contact> duplicate = AddWithId(u"a@x", 5, xmpp_);
    EXPECT_EQ(store_.Find(u"a@x", &xmpp_, true), first);
    EXPECT_EQ(store_.Find(u"a@x", &icq_, false), other);
    // Identifiers compare by case, and a null account in a look-up matches no Contact here.
    EXPECT_EQ(store_.Find(u"A@x", &xmpp_, true), nullptr);
    EXPECT_EQ(store_.Find(u"a@x", nullptr, true), nullptr);
    EXPECT_EQ(store_.FindByItemId(5, &xmpp_, true), first);
    EXPECT_EQ(store_.FindByItemId(6, &xmpp_, true), nullptr);

    // The index follows an item id change and a removal.
    ASSERT_TRUE(store_.SetItemId(*first, 9));
    EXPECT_EQ(first->ItemId(), 9);
    EXPECT_EQ(store_.FindByItemId(9, &xmpp_, true), first);
    // Once first has moved to 9, item id 5 on xmpp_ must lead to duplicate. An index that kept one
    // Contact per key would have lost it.
    EXPECT_EQ(store_.FindByItemId(5, &xmpp_, true), duplicate);
    store_.Remove(first);
    EXPECT_EQ(store_.Find(u"a@x", &xmpp_, true), duplicate);
    EXPECT_EQ(store_.FindByItemId(9, &xmpp_, true), nullptr);
    // Removing first closes the gap without reordering the rest: other was added before duplicate
    // and stays ahead of it.
    EXPECT_EQ(store_.Contacts(), (std::vector<Ref<Contact>>{other, duplicate}));
}

// Markup names Contacts by handle: one that left the store is never found again, not even
// through a handle a later Contact could have taken over.
TEST_F(ContactStoreTest, HandlesNameOneStoredContactForTheRun) {
    // A template has handle 0; a real handle is given when the store takes the Contact in.
    const Contact templ(u"t");
    EXPECT_EQ(templ.Handle(), 0u);
    Ref<Contact> a = AddWithId(u"a", 1, icq_);
    Ref<Contact> b = AddWithId(u"b", 2, xmpp_);
    Ref<Contact> c = AddWithId(u"c", 3, icq_);
    EXPECT_NE(a->Handle(), 0u);
    // The handles rise across both accounts, since a and c belong to icq_ and b to xmpp_. One
    // sequence serves the whole store.
    EXPECT_LT(a->Handle(), b->Handle());
    EXPECT_LT(b->Handle(), c->Handle());
    for (const Ref<Contact>& contact : {a, b, c}) {
        EXPECT_EQ(store_.FindByHandle(contact->Handle(), true), contact);
    }
    EXPECT_EQ(store_.FindByHandle(0, true), nullptr);
    // c was added last, so the number after its handle has not been given out yet.
    EXPECT_EQ(store_.FindByHandle(c->Handle() + 1, true), nullptr);

    const uint32_t gone = b->Handle();
    store_.Remove(b);
    EXPECT_EQ(store_.FindByHandle(gone, true), nullptr);
    // Same identifier, item id and account as the removed b, yet it must get a handle above c's.
    // Reusing the old number would make stale markup point at the new Contact.
    Ref<Contact> d = AddWithId(u"b", 2, xmpp_);
    EXPECT_GT(d->Handle(), c->Handle());
    EXPECT_EQ(store_.FindByHandle(gone, false), nullptr);
    EXPECT_EQ(store_.FindByHandle(d->Handle(), false), d);
    EXPECT_EQ(store_.FindByHandle(c->Handle(), true), c);
}

// The indexes must answer exactly what a walk over the ordered vector answers.
TEST_F(ContactStoreTest, IndexesAgreeWithALinearSearchThroughRandomChanges) {
    // The fixed seed gives the same sequence on each run, so the step number printed by a failing
    // assertion can be reached again.
    std::mt19937 random(7);
    Account* accounts[] = {&icq_, &xmpp_};
    for (int step = 0; step < 3000; ++step) {
        Account* account = accounts[random() % 2];
        // The small ranges force duplicates. Half the steps add and a quarter remove, so about 750
        // Contacts remain after 3000 steps, spread over 80 account and identifier pairs, or
        // roughly nine for each.
        const WString id = AsciiToWide(std::to_string(random() % 40));
        const uint16_t itemId = static_cast<uint16_t>(random() % 12);
        // A copy of the list, so the picked reference stays valid while the store changes its own
        // vector.
        const std::vector<Ref<Contact>> all = store_.Contacts();
        switch (random() % 4) {
            case 0:
            case 1:
                AddWithId(id, itemId, *account);
                break;
            case 2:
                if (!all.empty()) {
                    // The picked Contact may belong to the other account, in which case the change
                    // must not show in this step's look-ups.
                    store_.SetItemId(*all[random() % all.size()], itemId);
                }
                break;
            default:
                if (!all.empty()) {
                    store_.Remove(all[random() % all.size()]);
                }
                break;
        }
        Ref<Contact> byId = nullptr;
        Ref<Contact> byItem = nullptr;
        for (const Ref<Contact>& contact : store_.Contacts()) {
            if (contact->GetAccount() != account) {
                continue;
            }
            // Keeps the first match and ignores later ones, which is the answer the store promises
            // when keys repeat.
            if (!byId && contact->Identifier() == id) {
                byId = contact;
            }
            if (!byItem && contact->ItemId() == itemId) {
                byItem = contact;
            }
        }
        // With no match both sides are null, so misses are compared as well as hits.
        ASSERT_EQ(store_.Find(id, account, true), byId) << step;
        ASSERT_EQ(store_.FindByItemId(itemId, account, true), byItem) << step;
    }
}

TEST_F(ContactStoreTest, RemoveTakesTheContactOutOfGroupsAndTheCurrentChat) {
    Ref<Contact> five = AddWithId(u"5", 5, icq_);
    Ref<Contact> seven = AddWithId(u"7", 7, icq_);
    ContactGroup templ(u"Друзья");
    templ.SetMember(5, five);
    templ.SetMember(7, seven);
    ContactGroup* group = store_.AddGroup(templ, &icq_);
    ASSERT_EQ(store_.FindGroup(u"Друзья", &icq_, true), group);
    EXPECT_EQ(store_.FindGroup(u"Друзья", &xmpp_, true), nullptr);
    five->SetUnread(3);
    store_.SetCurrent(five);
    // The adds above may have marked the store dirty; clearing it makes the later check speak for
    // Remove alone.
    store_.ClearDirty();

    // Created after SetCurrent, so the post for choosing the current chat is not in the list
    // compared below.
    ContactEventRecorder recorder;
    store_.Remove(five);
    // The order matters to subscribers: the removal is announced first, then the current chat
    // becoming empty.
    EXPECT_EQ(recorder.events, (std::vector<std::pair<int, Ref<Contact>>>{
                                   {kContactRemoving, five}, {kCurrentChatChanged, nullptr}}));
    EXPECT_TRUE(store_.IsDirty());
    EXPECT_EQ(store_.Current(), nullptr);
    EXPECT_EQ(group->Members(), (std::vector<ContactGroup::Member>{{7, seven}}));
    EXPECT_EQ(store_.Find(u"5", &icq_, true), nullptr);

    // The removed pointer counts as none: no current change, no second removal.
    recorder.events.clear();
    // The local reference still keeps the Contact alive, so passing it is valid. The store treats
    // it as null, and as the current chat is null already, nothing is posted.
    store_.SetCurrent(five);
    store_.Remove(five);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(store_.Current(), nullptr);
}

TEST_F(ContactStoreTest, ARemovedContactLivesOnForItsHoldersAndNothingElseKeepsIt) {
    Ref<Contact> held = AddWithId(u"5", 5, icq_);
    held->SetProperty(u"name", u"Петя");
    ContactGroup* group = nullptr;
    {
        // The template holds a reference of its own. The inner scope ends it, so it does not count
        // in the RefCount check at the end.
        ContactGroup templ(u"G");
        templ.SetMember(5, held);
        group = store_.AddGroup(templ, &icq_);
    }
    // A template filled in before the removal and added after it.
    auto late = std::make_unique<ContactGroup>(u"Late");
    late->SetMember(5, held);
    store_.SetCurrent(held);
    Ref<Contact> removedInEvent;
    {
        // The recorder's events hold references too, so it must be gone before the count is taken.
        // The copy in removedInEvent outlives it to show that a Contact carried out of an event
        // stays usable.
        ContactEventRecorder recorder;
        EXPECT_TRUE(store_.Remove(held));
        ASSERT_FALSE(recorder.events.empty());
        removedInEvent = recorder.events[0].second;
    }
    EXPECT_EQ(removedInEvent, held);
    removedInEvent = nullptr;
    EXPECT_TRUE(held->IsRemoved());
    EXPECT_EQ(held->Property(u"name"), u"Петя");
    // Remove answers true just for the call that took the Contact out; repeating it gives false.
    EXPECT_FALSE(store_.Remove(held));
    EXPECT_EQ(group->MemberCount(), 0u);

    ContactGroup* added = store_.AddGroup(*late, &icq_);
    // Frees the reference inside the template, leaving only what the stored group itself would
    // hold.
    late.reset();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->FindMember(5), nullptr);
    // A group given the removed Contact afterwards keeps an unknown member instead.
    group->SetMember(5, held);
    EXPECT_TRUE(group->HasMember(5));
    EXPECT_EQ(group->FindMember(5), nullptr);
    // Neither the store, nor a group, nor the current chat still holds it.
    EXPECT_EQ(held->RefCount(), 1);
    EXPECT_FALSE(AddWithId(u"6", 6, icq_)->IsRemoved());
}

// A look-up that waited its bound for the lock says so.
TEST_F(ContactStoreTest, ALookUpThatTimedOutIsToldFromNotFound) {
    Ref<Contact> known = AddWithId(u"1", 1, icq_);
    // The baseline: a plain miss on a free lock is null but not timed out.
    EXPECT_FALSE(store_.Find(u"2", &icq_, true).TimedOut());
    {
        // This thread holds the write lock: its own read waits run into their bound.
        WriteGuard writing(store_.GetLock());
        ASSERT_TRUE(writing);
        const ContactLookup locked = store_.Find(u"1", &icq_, true);
        EXPECT_TRUE(locked.TimedOut());
        // A timed-out look-up also compares equal to null, so a caller that tests only for null
        // cannot tell a busy store from an absent Contact.
        EXPECT_EQ(locked, nullptr);
        // The last argument false skips taking the lock. That is allowed here because this thread
        // already holds it for writing.
        const ContactLookup unlocked = store_.Find(u"1", &icq_, false);
        EXPECT_FALSE(unlocked.TimedOut());
        EXPECT_EQ(unlocked, known);
    }
    EXPECT_EQ(store_.ContactCount(), 1u);
}

TEST_F(ContactStoreTest, SetCurrentPostsOnlyOnChangeAndStampsLastOpened) {
    Ref<Contact> contact = AddWithId(u"1", 0, icq_);
    // Add stamps LastOpened too, so the clock has to move on before SetCurrent; otherwise the
    // check below would pass without a new stamp.
    clock_.AdvanceSeconds(60);
    ContactEventRecorder recorder;
    store_.SetCurrent(contact);
    store_.SetCurrent(contact);
    EXPECT_EQ(contact->LastOpened(), clock_.Now());
    store_.SetCurrent(nullptr);
    // Three calls give two posts, because the repeated one changes nothing.
    EXPECT_EQ(recorder.events,
              (std::vector<std::pair<int, Ref<Contact>>>{{kCurrentChatChanged, contact},
                                                         {kCurrentChatChanged, nullptr}}));
}

TEST_F(ContactStoreTest, GoingOfflineClearsPresenceOfOneAccountAndSaysWhetherStatusChanged) {
    Ref<Contact> away = AddWithId(u"1", 0, icq_);
    Ref<Contact> offline = AddWithId(u"2", 0, icq_);
    Ref<Contact> elsewhere = AddWithId(u"3", 0, xmpp_);
    away->SetStatus(kStatusAway);
    away->SetXStatus(4);
    away->SetFlags(0x3FF);
    // Already offline but with an extended status left over, so the pass must clear that even
    // where the status itself does not change.
    offline->SetXStatus(2);
    elsewhere->SetStatus(kStatusOnline);

    EXPECT_TRUE(store_.SetOffline(&icq_));
    EXPECT_EQ(away->Status(), kStatusOffline);
    EXPECT_EQ(away->XStatus(), 0);
    // 0x3FF sets the ten lowest flag bits. Going offline drops the three named flags and leaves
    // the other bits as they were.
    EXPECT_EQ(away->Flags(),
              0x3FFu & ~(kContactRelayCapable | kContactUtf8Capable | kContactTyping));
    EXPECT_EQ(offline->XStatus(), 0);
    EXPECT_EQ(elsewhere->Status(), kStatusOnline);
    // On the second pass no Contact of the account changes status, so the answer is false.
    EXPECT_FALSE(store_.SetOffline(&icq_));
}

TEST_F(ContactStoreTest, FindOrAddCreatesOnceWithTheIdentifierAsName) {
    Ref<Contact> created = store_.FindOrAdd(u"42", &icq_, false);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->DisplayName(), u"42");
    // The second call must return the very same Contact, which the count of one confirms.
    EXPECT_EQ(store_.FindOrAdd(u"42", &icq_, false), created);
    EXPECT_EQ(store_.ContactCount(), 1u);

    created->SetProperty(u"name", u"Ответ");
    // The display name started as the identifier; after the refresh the name property takes
    // precedence.
    ContactStore::RefreshDisplayName(*created);
    EXPECT_EQ(created->DisplayName(), u"Ответ");
}

// Connection threads, the Watchdog and the user-interface thread on one store; run under
// ThreadSanitizer this is the check that no field is read torn or raced.
TEST_F(ContactStoreTest, SeveralThreadsShareOneStore) {
    constexpr int kRounds = 300;
    std::vector<std::thread> threads;
    // One thread for each account, so a Contact is added and removed by a single thread while the
    // others read and change it.
    for (Account* account : {&icq_, &xmpp_}) {
        threads.emplace_back([this, account] {
            for (int i = 0; i < kRounds; ++i) {
                const WString id = AsciiToWide(std::to_string(i % 50));
                Ref<Contact> contact = store_.FindOrAdd(id, account, true);
                // A failed ASSERT returns from this lambda only: this thread ends and the others
                // run on.
                ASSERT_NE(contact, nullptr);
                contact->SetStatus(kStatusAway);
                contact->SetFlags(kContactTyping);
                contact->SetProperty(u"name", u"Имя " + id);
                contact->SetStatusText(kStatusAway, u"нет дома");
                // Seven item ids shared among fifty identifiers keep Contacts moving between index
                // entries that have several holders.
                store_.SetItemId(*contact, static_cast<uint16_t>(i % 7));
                // Rounds 9, 19, 29, 39 and 49 of each pass over the fifty identifiers remove their
                // Contact, so 300 rounds make six passes of adding again what was removed.
                if (i % 10 == 9) {
                    store_.Remove(store_.Find(id, account, true));
                }
            }
        });
    }
    threads.emplace_back([this] {  // the Watchdog: offline passes and cache snapshots
        for (int i = 0; i < kRounds; ++i) {
            store_.SetOffline(&icq_);
            // The values read are thrown away; reading them while the connection threads write is
            // the whole purpose.
            store_.ForEachContact(nullptr, [](Contact& contact) {
                (void)contact.Properties();
                (void)contact.StatusTexts();
            });
        }
    });
    threads.emplace_back([this] {  // the user-interface thread
        for (int i = 0; i < kRounds; ++i) {
            store_.ForEachContact(&xmpp_, [](Contact& contact) {
                contact.AddUnread();
                contact.SetUnsentText(u"черновик");
                (void)contact.DisplayName();
            });
            const std::vector<Ref<Contact>> all = store_.Contacts(&xmpp_);
            // The front Contact may be removed between the snapshot and this call. The snapshot
            // keeps it alive, and the store counts a removed one as none.
            store_.SetCurrent(all.empty() ? nullptr : all.front());
            store_.SetCurrent(nullptr);
        }
    });
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (Account* account : {&icq_, &xmpp_}) {
        for (const Ref<Contact>& contact : store_.Contacts(account)) {
            // Also shows that no identifier was stored twice in an account: the look-up would
            // answer the first of the two, and the second would not match.
            EXPECT_EQ(store_.Find(contact->Identifier(), account, true), contact);
            EXPECT_EQ(contact->Property(u"name"), u"Имя " + contact->Identifier());
        }
    }
}

// Removals and re-adds on one thread while others read through look-ups, snapshots, the
// current chat, a group's members and Contacts carried out of the events; holders keep
// Contacts past their removal. Run under AddressSanitizer and ThreadSanitizer this is the
// check that no reader ever touches a destroyed Contact.
TEST_F(ContactStoreTest, ReadersNeverSeeADestroyedContactWhileContactsComeAndGo) {
    constexpr int kRounds = 150;
    constexpr int kIds = 40;
    // Static so that the hook below can use it without capturing, since only a lambda without
    // captures converts to a plain function pointer. A static keeps its value if the test is
    // repeated in one process, hence the reset.
    static std::atomic<int> hookCalls{0};
    hookCalls.store(0);
    // By the time the hook runs the Contact is already marked as removed.
    SetContactRemovalHook(+[](Contact& contact) {
        EXPECT_TRUE(contact.IsRemoved());
        hookCalls.fetch_add(1);
    });
    ContactGroup* group = store_.AddGroup(ContactGroup(u"G"), &icq_);
    ASSERT_NE(group, nullptr);
    auto identifierOf = [](int n) { return AsciiToWide("c" + std::to_string(n)); };
    // Every field a reader touches must still be the Contact's own.
    auto read = [](const Contact& contact) {
        const WString id = contact.Identifier();
        EXPECT_EQ(contact.DisplayName(), u"name " + id);
        EXPECT_EQ(contact.Property(u"name"), u"name " + id);
        EXPECT_NE(contact.GetAccount(), nullptr);
        (void)contact.Status();
    };

    // What a bridge does: the subscriber, on the posting thread, keeps the reference; a
    // consumer thread reads it later, when the Contact may be long gone from the store.
    struct Carried {
        // Guards the queue and the removing count while the threads run. The count is read without
        // it once they are joined.
        std::mutex mutex;
        std::deque<std::pair<int, Ref<Contact>>> queue;
        int removing = 0;
    } carried;
    auto onEvent = +[](int code, const Ref<Contact>& contact, void* context) {
        auto* self = static_cast<Carried*>(context);
        if (code == kContactRemoving) {
            // The mark is set before the post, so a subscriber can already tell that the Contact
            // has left the store.
            EXPECT_TRUE(contact && contact->IsRemoved());
        }
        std::lock_guard lock(self->mutex);
        self->removing += code == kContactRemoving ? 1 : 0;
        self->queue.emplace_back(code, contact);
    };
    // Subscribed before the threads start and unsubscribed after they are joined, so carried
    // outlives the posts that reach it.
    ContactEvents().Subscribe(onEvent, &carried);

    std::atomic<bool> done{false};
    // A plain int is enough: one thread writes it, and it is read only after the join.
    int removed = 0;
    std::vector<std::thread> threads;
    threads.emplace_back([&] {  // the connection thread: roster pushes in and out
        for (int round = 0; round < kRounds; ++round) {
            for (int n = 0; n < kIds; ++n) {
                Contact templ(identifierOf(n));
                // Name and display name go on the template before Add, because a reader may find
                // the Contact as soon as it is stored and read expects both to match the
                // identifier.
                templ.SetProperty(u"name", u"name " + identifierOf(n));
                ContactStore::RefreshDisplayName(templ);
                // Item ids and group member keys run from 1 to 40 for n from 0 to 39, so a look-up
                // by n + 1 leads to the same Contact as one by identifier.
                templ.SetItemId(static_cast<uint16_t>(n + 1));
                const Ref<Contact> added = store_.Add(templ, &icq_, true);
                ASSERT_TRUE(added);
                group->SetMember(static_cast<uint32_t>(n + 1), added);
                // Five of the forty become current in turn, n = 0, 8, 16, 24 and 32. The last
                // stays current until the removal loop reaches it, so removals hit the current
                // chat as well.
                if (n % 8 == 0) {
                    store_.SetCurrent(added);
                }
            }
            for (int n = 0; n < kIds; ++n) {
                removed += store_.Remove(store_.Find(identifierOf(n), &icq_, true)) ? 1 : 0;
            }
        }
        // Set after the last removal has posted its events, which the consumer thread relies on to
        // know when to stop.
        done.store(true);
    });
    std::vector<Ref<Contact>> kept;  // the holders: some Contacts outlive their removal
    threads.emplace_back([&] {       // look-ups, as engines and the console make them
        std::mt19937 random(11);
        while (!done.load()) {
            const int n = static_cast<int>(random() % kIds);
            // The reference lives for the whole branch, so the Contact can be removed meanwhile
            // and still be read.
            if (const ContactLookup found = store_.Find(identifierOf(n), &icq_, true)) {
                EXPECT_EQ(found->Identifier(), identifierOf(n));
                read(*found);
                // Keeps about one find in sixteen and at most 200, possibly the same Contact more
                // than once.
                if (random() % 16 == 0 && kept.size() < 200) {
                    kept.push_back(found);
                }
            }
            if (const Ref<Contact> byItem =
                    store_.FindByItemId(static_cast<uint16_t>(n + 1), &icq_, true)) {
                read(*byItem);
            }
        }
    });
    threads.emplace_back([&] {  // the list: snapshots, the current chat, the group
        while (!done.load()) {
            for (const Ref<Contact>& contact : store_.Contacts(&icq_)) {
                read(*contact);
            }
            if (const Ref<Contact> current = store_.Current()) {
                read(*current);
            }
            for (const ContactGroup::Member& member : group->Members()) {
                // A group can hold a member id without a Contact, so the reference is tested
                // first.
                if (member.second) {
                    read(*member.second);
                }
            }
        }
    });
    threads.emplace_back([&] {  // the user-interface side of the events
        for (;;) {
            std::pair<int, Ref<Contact>> event;
            {
                std::lock_guard lock(carried.mutex);
                if (carried.queue.empty()) {
                    // Checked only while the queue is empty and locked. Nothing can be queued in
                    // between, and done follows the last post, so leaving here drops no event.
                    if (done.load()) {
                        break;
                    }
                    std::this_thread::yield();
                    continue;
                }
                // Moved out under the lock and read after it is released, so the posting thread
                // does not wait for the reading.
                event = std::move(carried.queue.front());
                carried.queue.pop_front();
            }
            // The post for a current chat that became empty carries a null Contact.
            if (event.second) {
                read(*event.second);
            }
        }
    });
    for (std::thread& thread : threads) {
        thread.join();
    }
    ContactEvents().Unsubscribe(onEvent, &carried);
    // The hook is global, so it is taken off before other tests remove Contacts.
    SetContactRemovalHook(nullptr);

    // 150 rounds of 40 identifiers make 6000 removals. The true answers of Remove, the hook calls
    // and the removal events must all agree on that number.
    EXPECT_EQ(removed, kRounds * kIds);
    EXPECT_EQ(hookCalls.load(), removed);
    EXPECT_EQ(carried.removing, removed);
    EXPECT_EQ(store_.ContactCount(), 0u);
    EXPECT_EQ(group->MemberCount(), 0u);
    EXPECT_EQ(store_.Current(), nullptr);
    // A kept Contact is removed, still whole, and held by its holder alone.
    EXPECT_FALSE(kept.empty());
    carried.queue.clear();
    // Sorting by address brings repeated references to one Contact together so that unique can
    // drop the extras; otherwise RefCount would exceed 1 below. The addresses are distinct for
    // distinct Contacts because kept holds all of them alive.
    std::sort(kept.begin(), kept.end(),
              [](const Ref<Contact>& a, const Ref<Contact>& b) { return a.get() < b.get(); });
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    for (const Ref<Contact>& contact : kept) {
        EXPECT_TRUE(contact->IsRemoved());
        read(*contact);
        EXPECT_EQ(contact->RefCount(), 1);
    }
}

}  // namespace
}  // namespace zavrik
