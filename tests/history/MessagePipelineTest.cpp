/*
 * Follows messages through the history code: incoming texts go in through ReceiveMessage, outgoing
 * ones through SendFromChat or SendToContact and, when the account is offline, the queue that
 * SendQueuedMessages empties. MarkDelivered then handles the acknowledgements. The tests read the
 * outcome back from the contact, its history and the sent messages and actions that the fixture's
 * account records. An observer set before each test also logs a line per stored or delivered
 * message. Sounds play on workers, so a test waits for those before it counts plays.
 */
#include "history/MessagePipeline.h"

#include <gtest/gtest.h>

#include "core/Events.h"
#include "history/HistoryStore.h"
#include "tests/history/HistoryTestSupport.h"

namespace zavrik {
namespace {

using testing::HistoryFixture;

class MessagePipelineTest : public HistoryFixture {
protected:
    void SetUp() override {
        HistoryFixture::SetUp();
        // A stored message logs its contact, type letter and text, as in "message 777 O pong"; a
        // delivered one logs only the contact, as in "delivered 888". Both callbacks take the same
        // lock as Lines().
        SetMessageObserver({
            .stored =
                [this](Contact& contact, const MessageRecord& record) {
                    std::lock_guard lock(mutex_);
                    lines_.push_back("message " + WideToUtf8(contact.Identifier()) + " " +
                                     TypeLetter(record.Type()) + " " + AString(record.Text()));
                },
            .delivered =
                [this](Contact& contact, const MessageRecord&) {
                    std::lock_guard lock(mutex_);
                    lines_.push_back("delivered " + WideToUtf8(contact.Identifier()));
                },
        });
    }

    // Returns a copy made under the lock, so a test can compare it without holding mutex_.
    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Looks only under the fixture's account. A null result means the contact is not in the store,
    // which is how the tests below see that a stranger was turned away.
    Ref<Contact> Find(WStringView id) { return GetContactStore().Find(id, &account_, true); }

    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The first message from a stranger is dropped and answered with the question; the next one is
// judged as the answer. For "6" the contact stays, its expected answer is cleared, the
// confirmation goes out and the third message is stored.
TEST_F(MessagePipelineTest, AntispamAsksStrangersAndJudgesTheAnswer) {
    GetSettings().Set(Setting::antispam, 1);
    const WString ask = GetSettings().GetText(Setting::spamAsk);
    const WString answer = GetSettings().GetText(Setting::spamAnsver);
    // The cases below are built around this answer, so another default stops the test here instead
    // of failing in a confusing way later.
    ASSERT_EQ(answer, u"6");

    struct Case {
        WString reply;
        bool accepted;
    };
    // The comparison is exact: a blank before or after the 6 is as wrong as a different word.
    const Case cases[] = {{u"6", true}, {u"six", false}, {u"6 ", false}, {u" 6", false}};
    for (const Case& c : cases) {
        // The reply is part of the name, so each case starts with a contact the store does not
        // have yet.
        const WString stranger = u"stranger" + c.reply;
        EXPECT_FALSE(ReceiveMessage(account_, stranger, u"hello, buy this"));
        // This reference keeps the contact alive even after a wrong answer takes it out of the
        // store.
        Ref<Contact> contact = Find(stranger);
        ASSERT_NE(contact, nullptr);
        EXPECT_EQ(contact->AntispamAnswer(), u"6");
        // A contact may have no history at all at this point, so a null result counts as zero
        // records.
        EXPECT_EQ(FindHistory(*contact) ? FindHistory(*contact)->Count() : 0u, 0u);
        ASSERT_FALSE(account_.SentMessages().empty());
        EXPECT_EQ(account_.SentMessages().back().text, ask);

        EXPECT_FALSE(ReceiveMessage(account_, stranger, c.reply));
        if (c.accepted) {
            ASSERT_EQ(Find(stranger), contact);
            EXPECT_EQ(contact->AntispamAnswer(), u"");
            EXPECT_EQ(account_.SentMessages().back().text, GetSettings().GetText(Setting::spamOK));
            // The answer itself is not stored; the next message is.
            EXPECT_TRUE(ReceiveMessage(account_, stranger, u"now a real message"));
            EXPECT_EQ(contact->Unread(), 1);
        } else {
            EXPECT_EQ(Find(stranger), nullptr);
            EXPECT_EQ(account_.Actions().back(), std::make_pair(4, stranger));
        }
    }
    // Four strangers wrote nine messages in all, yet one line is logged: neither the first texts
    // nor the answers reach the observer.
    EXPECT_EQ(Lines(), std::vector<std::string>{"message stranger6 I now a real message"});
}

TEST_F(MessagePipelineTest, OnlyListedContactsGetThrough) {
    GetSettings().Set(Setting::onlylist, 1);
    EXPECT_FALSE(ReceiveMessage(account_, u"nobody", u"hi"));
    EXPECT_EQ(Find(u"nobody"), nullptr);
    // The whole list is compared, so turning the stranger away must cause exactly one action, and
    // unlike antispam it sends no question.
    EXPECT_EQ(account_.Actions(), (std::vector<std::pair<int, WString>>{{4, u"nobody"}}));
    EXPECT_TRUE(account_.SentMessages().empty());

    Contact& friendly = AddContact(u"friend");
    EXPECT_TRUE(ReceiveMessage(account_, u"friend", u"hi"));
    EXPECT_EQ(friendly.Unread(), 1);
    // An empty text never makes a record.
    EXPECT_FALSE(ReceiveMessage(account_, u"friend", u""));
}

TEST_F(MessagePipelineTest, IncomingRecordsCountAsUnreadAndNotify) {
    GetSettings().Set(Setting::vibro, 0);
    Contact& contact = AddContact(u"555");
    // The name carries markup characters so that the pop-up title below shows their escaping:
    // "<&>" becomes "&lt;&amp;&gt;".
    contact.SetDisplayName(u"Ann <&>");
    account_.online = true;
    for (uint32_t type : {kMessageIncoming, kMessageService, kMessageLink}) {
        const MessageReference reference =
            ReceiveMessage(account_, u"555", u"Привет\r\nмир 'x'", type);
        ASSERT_TRUE(reference);
        EXPECT_EQ(OwnerOf(reference.record.get()).get(), &contact);
        NotifyMessage(account_, reference);
        // Played before the next comes: a repeat still waiting in the queue would join it.
        GetNotifier().WaitForWorkers();
    }
    // Each of the three record types raises the count by one, and the total agrees because no
    // other contact has unread messages here.
    EXPECT_EQ(contact.Unread(), 3);
    EXPECT_EQ(TotalUnread(), 3u);
    EXPECT_EQ(account_.LastCorrespondentId(), u"555");
    GetNotifier().WaitForWorkers();
    EXPECT_EQ(player_.Plays().size(), 3u);  // the incoming sound, each time online
    const auto popups = shell_.Popups();
    ASSERT_EQ(popups.size(), 3u);
    EXPECT_EQ(popups[0].title, u"ICQ: Ann &lt;&amp;&gt; (555)");
    // Escaping is done for the pop-up alone; the observer's line below still has the plain quotes.
    EXPECT_EQ(popups[0].text, u"Привет\r\nмир &apos;x&apos;");
    EXPECT_EQ(popups[0].icon, 137);
    // The pop-up names its contact, so its buttons act on that contact.
    EXPECT_EQ(popups[0].subject, (platform::PopupSubject{contact.ProfileName(), u"555"}));
    // Index 1 is the second type of the loop, kMessageService, which is logged with the letter S.
    EXPECT_EQ(Lines()[1], "message 555 S Привет\r\nмир 'x'");

    // Offline: no sound, but still the pop-up.
    account_.online = false;
    NotifyMessage(account_, ReceiveMessage(account_, u"555", u"quiet"));
    GetNotifier().WaitForWorkers();
    EXPECT_EQ(player_.Plays().size(), 3u);
    EXPECT_EQ(shell_.Popups().size(), 4u);
}

TEST_F(MessagePipelineTest, SendStoresFirstAndClearsUnread) {
    account_.online = true;
    Contact& contact = AddContact(u"777");
    ReceiveMessage(account_, u"777", u"ping");
    ASSERT_EQ(contact.Unread(), 1);
    contact.SetUnsentText(u"draft");

    // An empty send only clears the unread count.
    EXPECT_FALSE(SendFromChat(contact, u"  \r\n\t"));
    EXPECT_EQ(contact.Unread(), 0);
    EXPECT_EQ(contact.UnsentText(), u"");
    EXPECT_TRUE(account_.SentMessages().empty());

    ReceiveMessage(account_, u"777", u"ping again");
    // Moving the clock on separates the send from the message before it, so an activity time left
    // over from "ping again" would fail the check against sentAt.
    clock_.AdvanceSeconds(30);
    const double sentAt = clock_.Now();
    EXPECT_TRUE(SendFromChat(contact, u"pong  \r\n"));
    EXPECT_EQ(contact.Unread(), 0);
    EXPECT_TRUE(contact.HasFlag(kContactChatOpen));
    // The sending sound's worker moves the fake clock on by its short pause meanwhile.
    EXPECT_GE(contact.LastActivity(), sentAt);
    EXPECT_LE(contact.LastActivity(), clock_.Now());
    const auto sent = account_.SentMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].contact, u"777");
    EXPECT_EQ(sent[0].text, u"pong");
    // The account is handed a reference, not the record. Resolving it must lead back to the stored
    // record, since that is how a later acknowledgement finds what to mark.
    const MessageReference reference = ResolveReference(sent[0].reference);
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference.contact.get(), &contact);
    EXPECT_EQ(reference.record->Text(), "pong");
    EXPECT_EQ(reference.record->Type(), kMessageOutgoing);
    EXPECT_FALSE(reference.record->Delivered());
    EXPECT_EQ(Lines().back(), "message 777 O pong");
}

TEST_F(MessagePipelineTest, DeliveryMarksOnlyHistoriesInMemory) {
    account_.online = true;
    Contact& contact = AddContact(u"888");
    ASSERT_TRUE(SendFromChat(contact, u"first"));
    ASSERT_TRUE(SendFromChat(contact, u"second"));
    const auto sent = account_.SentMessages();
    // Sending plays sounds too. They have to finish before the count is taken, or a late one would
    // look like the sound of the delivery.
    GetNotifier().WaitForWorkers();
    const size_t soundsBefore = player_.Plays().size();

    EXPECT_TRUE(MarkDelivered(sent[0].reference));
    EXPECT_TRUE(HistoryOf(contact).Messages()[0]->Delivered());
    EXPECT_FALSE(HistoryOf(contact).Messages()[1]->Delivered());
    GetNotifier().WaitForWorkers();
    EXPECT_EQ(player_.Plays().size(), soundsBefore + 1);
    EXPECT_EQ(Lines().back(), "delivered 888");

    // After an unload the acknowledgement changes nothing and plays nothing.
    LoadNow(contact, true);
    ASSERT_TRUE(UnloadHistory(contact));
    // The second message was never acknowledged, but its record is no longer in memory, so its
    // reference is refused just like a number this test was never given.
    EXPECT_FALSE(MarkDelivered(sent[1].reference));
    EXPECT_FALSE(MarkDelivered(12345678u));
    GetNotifier().WaitForWorkers();
    EXPECT_EQ(player_.Plays().size(), soundsBefore + 1);
}

TEST_F(MessagePipelineTest, OfflineSendStaysUndeliveredAndIsWritten) {
    Account plain;  // no engine: sendMessage sends nothing
    plain.SetProfileName(u"XMPP://me@example.org");
    Ref<Contact> contact = GetContactStore().FindOrAdd(u"you@example.org", &plain, false);
    ASSERT_TRUE(SendFromChat(*contact, u"are you there?"));
    // Writes the history out now, so that the file can be read right after.
    FlushAll(true);
    // The folder comes from the profile name without its "://", and the file name from the
    // contact's identifier.
    EXPECT_EQ(HistoryPath(*contact), "XMPPme@example.org/msg_you@example.org.txt");
    const std::string file = ReadAll(DataFolder() + HistoryPath(*contact));
    EXPECT_NE(file.find("\r\nare you there?\r\n"), std::string::npos);
    EXPECT_FALSE(HistoryOf(*contact).Messages()[0]->Delivered());
    // The contact was added under plain, a local, so it leaves the store before plain goes out of
    // scope.
    GetContactStore().Remove(contact);
}

// Sent while the Account is offline or connecting: stored undelivered, sent in order once
// it is online, and later messages wait behind the earlier ones.
TEST_F(MessagePipelineTest, MessagesSentOfflineGoOutInOrderOnceOnline) {
    Contact& contact = AddContact(u"321");
    ASSERT_TRUE(SendFromChat(contact, u"one"));
    ASSERT_TRUE(SendToContact(account_, u"321", u"two  "));
    EXPECT_TRUE(account_.SentMessages().empty());
    // Both ways of sending feed one queue, so "one" from the chat and "two  " from SendToContact
    // make two.
    EXPECT_EQ(QueuedMessageCount(&account_), 2u);
    EXPECT_EQ(SendQueuedMessages(account_), 0u);  // still offline
    for (const auto& record : HistoryOf(contact).Messages()) {
        EXPECT_FALSE(record->Delivered());
    }
    // Idle unloading leaves a history with waiting messages alone.
    EXPECT_TRUE(HistoryOf(contact).InUse());

    account_.online = true;
    EXPECT_EQ(SendQueuedMessages(account_), 2u);
    // The queue is empty by now, so this message goes straight out and lands third.
    ASSERT_TRUE(SendFromChat(contact, u"three"));
    const auto sent = account_.SentMessages();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].text, u"one");
    EXPECT_EQ(sent[1].text, u"two  ");
    EXPECT_EQ(sent[2].text, u"three");
    EXPECT_EQ(QueuedMessageCount(), 0u);
    EXPECT_FALSE(HistoryOf(contact).InUse());
    // The references name the stored records, so acknowledgements mark them.
    EXPECT_TRUE(MarkDelivered(sent[1].reference));
    EXPECT_TRUE(HistoryOf(contact).Messages()[1]->Delivered());
    EXPECT_FALSE(HistoryOf(contact).Messages()[0]->Delivered());

    // A Contact removed while its messages wait takes them along.
    account_.online = false;
    ASSERT_TRUE(SendFromChat(contact, u"never"));
    EXPECT_EQ(QueuedMessageCount(&account_), 1u);
    GetContactStore().Remove(Ref<Contact>(&contact));
    EXPECT_EQ(QueuedMessageCount(), 0u);
}

// The console keeps a text exactly as given; the chat editor's text loses its trailing
// blanks; either way line breaks are stored as CR LF, and incoming texts are kept whole.
TEST_F(MessagePipelineTest, TextsAreStoredExactly) {
    account_.online = true;
    Contact& contact = AddContact(u"654");
    ASSERT_TRUE(SendToContact(account_, u"654", u"  console\n\ttext  "));
    ASSERT_TRUE(SendFromChat(contact, u"editor  \r\n"));
    // Blanks are kept around a text, but a text of blanks alone is still refused.
    EXPECT_FALSE(SendToContact(account_, u"654", u" \t "));
    ASSERT_TRUE(ReceiveMessage(account_, u"654", u"\nin\n\ncoming \t "));
    const auto records = HistoryOf(contact).Messages();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]->Text(), "  console\r\n\ttext  ");
    EXPECT_EQ(records[1]->Text(), "editor");
    // Each lone LF turns into one CR LF, so the empty line between "in" and "coming" survives as
    // two breaks in a row.
    EXPECT_EQ(records[2]->Text(), "\r\nin\r\n\r\ncoming \t ");
}

TEST_F(MessagePipelineTest, RemovingAContactSavesItsHistoryAndForgetsItsRecords) {
    Contact& contact = AddContact(u"999");
    const MessageReference reference = ReceiveMessage(account_, u"999", u"last words");
    // The path is worked out from the contact, so it has to be read before the contact is removed.
    const std::string file = FileOf(contact);
    GetContactStore().Remove(Ref<Contact>(&contact));
    // The reference still holds the record, but the record no longer leads to an owner.
    EXPECT_EQ(OwnerOf(reference.record.get()), nullptr);
    EXPECT_NE(ReadAll(file).find("last words"), std::string::npos);
}

TEST_F(MessagePipelineTest, QuotesListOperations) {
    EXPECT_FALSE(QuoteExists(0));
    EXPECT_FALSE(AddQuote(u""));
    EXPECT_TRUE(AddQuote(u"Здравствуйте!"));
    EXPECT_TRUE(QuoteExists(0));
    // The insertion adds a blank after the quote, so typing can go on; an index past the end of
    // the list gives an empty text.
    EXPECT_EQ(QuoteInsertion(0), u"Здравствуйте! ");
    EXPECT_EQ(QuoteInsertion(1), u"");
    EXPECT_TRUE(RemoveQuote(u"Здравствуйте!"));
    EXPECT_FALSE(RemoveQuote(u"Здравствуйте!"));
    const auto record = MakeRef<MessageRecord>(kMessageIncoming, 0.0, "a\r\nb");
    // The mark stands once before the whole message, not before each line, and a line break closes
    // the quote.
    EXPECT_EQ(QuoteOfMessage(*record), u">> a\r\nb\r\n");
}

}  // namespace
}  // namespace zavrik
