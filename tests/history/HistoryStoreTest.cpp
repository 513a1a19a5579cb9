#include "history/HistoryStore.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include "core/Events.h"
#include "core/FileSystem.h"
#include "history/HistoryFormat.h"
#include "net/StatusBoard.h"
#include "tests/history/HistoryTestSupport.h"

namespace zavrik {
namespace {

using testing::HistoryFixture;

class HistoryStoreTest : public HistoryFixture {
protected:
    Contact& contact() {
        if (!contact_) {
            contact_ = Ref<Contact>(&AddContact(u"123456"));
        }
        return *contact_;
    }
    HistoryStore& store() { return HistoryOf(contact()); }

    // What a fresh process would read: a new Contact's store loaded from the file.
    std::vector<std::pair<uint32_t, AString>> Reread() {
        Contact reader(u"123456");
        // A plain Contact has no Account: give it the same profile folder by reading the
        // file through the real Contact's path.
        HistoryStore fresh(reader);
        const std::string path = HistoryPath(contact());
        fresh.Load(path);
        std::vector<std::pair<uint32_t, AString>> result;
        for (const auto& record : fresh.Messages()) {
            result.emplace_back(record->Type(), AString(record->Text()));
        }
        return result;
    }

    Ref<Contact> contact_ = nullptr;
};

TEST_F(HistoryStoreTest, WritesTheFileFormatExactly) {
    const double time = FieldsToOle({2025, 12, 9, 7, 5, 3});
    store().Add(kMessageIncoming, time, "Привет");
    store().Add(kMessageOutgoing, time, "line one\r\nline two");
    store().Add(kMessageService, time, "");
    for (uint32_t type : {3u, 4u, 9u}) {
        store().Add(type, time, "x");
    }
    ASSERT_TRUE(store().Save(HistoryPath(contact())));
    EXPECT_EQ(HistoryPath(contact()), "ICQ100/msg_123456.txt");
    EXPECT_EQ(ReadAll(FileOf(contact())),
              "[I 09.12.2025 07:05:03]\r\nПривет\r\n"
              "[O 09.12.2025 07:05:03]\r\nline one\r\nline two\r\n"
              "[S 09.12.2025 07:05:03]\r\n\r\n"
              "[U 09.12.2025 07:05:03]\r\nx\r\n"
              "[R 09.12.2025 07:05:03]\r\nx\r\n"
              "[S 09.12.2025 07:05:03]\r\nx\r\n");
    // Reading back: one record each (the empty one is dropped), times and types kept.
    HistoryStore fresh(contact());
    fresh.Load(HistoryPath(contact()));
    const auto records = fresh.Messages();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[1]->Text(), "line one\r\nline two");
    EXPECT_EQ(records[0]->Time(), time);
    EXPECT_EQ(records[3]->Type(), kMessageAuthRequest);
    EXPECT_EQ(records[4]->Type(), kMessageService);
    EXPECT_TRUE(records[0]->Delivered());
    EXPECT_EQ(records[1]->FileOffset(), 39u);
}

TEST_F(HistoryStoreTest, SecondSaveAppendsOnlyNewRecords) {
    store().Add(kMessageIncoming, clock_.Now(), "one");
    ASSERT_TRUE(store().Save(HistoryPath(contact())));
    const std::string first = ReadAll(FileOf(contact()));
    ASSERT_TRUE(store().Save(HistoryPath(contact())));  // nothing new: unchanged
    EXPECT_EQ(ReadAll(FileOf(contact())), first);
    store().Add(kMessageOutgoing, clock_.Now(), "two");
    ASSERT_TRUE(store().Save(HistoryPath(contact())));
    EXPECT_EQ(Reread(), (std::vector<std::pair<uint32_t, AString>>{{0, "one"}, {1, "two"}}));
}

TEST_F(HistoryStoreTest, HeaderLikeLinesSurviveARoundTripAndOldFilesReadAsBefore) {
    const std::vector<AString> texts = {
        "[I 01.01.2020 00:00:00]",
        "before\r\n[quoted]\r\nafter",
        "\xE2\x81\xA0[already joined]",
        "[]\r\n[x]\r",
        "[not a header",
        "\r\nmiddle\r\n\r\nend\r\n",
    };
    for (const AString& text : texts) {
        store().Add(kMessageIncoming, clock_.Now(), text);
    }
    ASSERT_TRUE(store().Save(HistoryPath(contact())));
    const auto back = Reread();
    ASSERT_EQ(back.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(back[i].second, texts[i]) << i;
    }

    // A file written without protection splits at the header-like line, and drops an empty
    // first line, as it always did.
    WriteAll(FileOf(contact()),
             "[I 01.02.2024 10:00:00]\r\nhello\r\n[note]\r\nworld\r\n"
             "[I 01.02.2024 10:00:00]\r\n\r\nmiddle\r\n");
    const auto old = Reread();
    ASSERT_EQ(old.size(), 3u);
    EXPECT_EQ(old[0].second, "hello");
    EXPECT_EQ(old[1], (std::pair<uint32_t, AString>{kMessageService, "world"}));
    EXPECT_EQ(old[2].second, "middle");
}

// Every text reads back exactly as it was stored, whatever its blanks and line breaks, and
// the file still reads with the plain line rules (a reader that knows no escapes sees each
// text line as written, an escaped empty first line as an invisible joiner).
TEST_F(HistoryStoreTest, EveryTextReadsBackExactly) {
    const std::vector<AString> texts = {
        "trailing blanks   ",
        "   leading blanks",
        "\ttabs\tinside\t",
        " ",
        "\r\nstarts with a line break",
        "ends with a line break\r\n",
        "blank\r\n\r\n\r\nlines",
        "\r\n",
        "\r\n\r\n  \r\n",
        "ends with a carriage return\r",
        "\xE2\x81\xA0",
        "\xE2\x81\xA0\r\nafter a joiner line",
        "line\r\n[I 01.01.2024 10:00:00]\r\n  next  ",
    };
    for (const AString& text : texts) {
        store().Add(kMessageIncoming, clock_.Now(), text);
    }
    ASSERT_TRUE(store().Save(HistoryPath(contact())));
    const auto back = Reread();
    ASSERT_EQ(back.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(back[i].second, texts[i]) << i;
    }
    const std::string file = ReadAll(FileOf(contact()));
    EXPECT_NE(file.find("]\r\ntrailing blanks   \r\n["), std::string::npos);
    EXPECT_NE(file.find("]\r\n\xE2\x81\xA0\r\nstarts with a line break\r\n["), std::string::npos);
}

TEST_F(HistoryStoreTest, LoadPutsTheFileInFrontOfUnsavedRecordsWithoutDuplicates) {
    WriteAll(FileOf(contact()),
             "[I 01.02.2024 10:00:00]\r\nold one\r\n"
             "[O 01.02.2024 10:01:00]\r\nold two\r\n");
    store().Add(kMessageIncoming, clock_.Now(), "new one");
    store().Add(kMessageOutgoing, clock_.Now(), "new two");
    FlushAll(true);  // the two new records are appended while the history is not loaded
    LoadNow(contact(), true);
    EXPECT_EQ(contact().HistoryState(), kHistoryLoaded);
    std::vector<AString> texts;
    for (const auto& record : store().Messages()) {
        texts.emplace_back(record->Text());
    }
    EXPECT_EQ(texts, (std::vector<AString>{"old one", "old two", "new one", "new two"}));
    // Saving again writes nothing twice.
    ASSERT_TRUE(store().Save(HistoryPath(contact())));
    EXPECT_EQ(Reread().size(), 4u);
    // A record added after the load goes at the end, once.
    store().Add(kMessageIncoming, clock_.Now(), "newest");
    FlushAll();
    EXPECT_EQ(Reread().size(), 5u);
}

TEST_F(HistoryStoreTest, AddDuringLoadIsStillSaved) {
    // The store is modified again after a load that had nothing to save before it.
    WriteAll(FileOf(contact()), "[I 01.02.2024 10:00:00]\r\nold\r\n");
    LoadNow(contact(), true);
    store().Add(kMessageIncoming, clock_.Now(), "after");
    EXPECT_TRUE(store().NeedsSave());
    FlushAll();
    EXPECT_EQ(Reread().size(), 2u);
}

TEST_F(HistoryStoreTest, SaveHistoryOffWritesNothingButLoadStillReads) {
    GetSettings().Set(Setting::savehistory, 0);
    store().Add(kMessageIncoming, clock_.Now(), "unsaved");
    FlushAll(true);
    UnloadIdleHistories(clock_.Now() + 1.0);  // without saving, nothing is dropped either
    EXPECT_EQ(FileSizeOf(FileOf(contact())), -1);
    EXPECT_EQ(store().Count(), 1u);

    WriteAll(FileOf(contact()), "[I 01.02.2024 10:00:00]\r\nfrom file\r\n");
    LoadNow(contact(), true);
    std::vector<AString> texts;
    for (const auto& record : store().Messages()) {
        texts.emplace_back(record->Text());
    }
    EXPECT_EQ(texts, (std::vector<AString>{"from file", "unsaved"}));
    FlushAll(true);
    EXPECT_EQ(ReadAll(FileOf(contact())), "[I 01.02.2024 10:00:00]\r\nfrom file\r\n");
}

TEST_F(HistoryStoreTest, RemoveRecordRewritesTheFile) {
    WriteAll(FileOf(contact()),
             "[I 01.02.2024 10:00:00]\r\nfirst\r\n"
             "[I 01.02.2024 10:00:01]\r\nsecond\r\n"
             "[I 01.02.2024 10:00:02]\r\nthird\r\n");
    // Not loaded yet: RemoveRecord loads the whole conversation first.
    store().Add(kMessageOutgoing, clock_.Now(), "fourth");
    LoadNow(contact(), true);
    const auto records = store().Messages();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_TRUE(store().RemoveRecord(records[1].get()));
    EXPECT_FALSE(store().RemoveRecord(records[1].get()));
    EXPECT_EQ(OwnerOf(records[1].get()), nullptr);
    EXPECT_EQ(OwnerOf(records[2].get()).get(), &contact());
    FlushAll();
    EXPECT_EQ(Reread(), (std::vector<std::pair<uint32_t, AString>>{
                            {0, "first"}, {0, "third"}, {1, "fourth"}}));
    // Appending after the rewrite continues the new file.
    store().Add(kMessageIncoming, clock_.Now(), "fifth");
    FlushAll();
    EXPECT_EQ(Reread().size(), 4u);
}

TEST_F(HistoryStoreTest, DeleteRemovesTheFileAndTheNextMessageStartsANewOne) {
    store().Add(kMessageIncoming, clock_.Now(), "one");
    store().Add(kMessageIncoming, clock_.Now(), "two");
    FlushAll(true);
    ASSERT_GT(FileSizeOf(FileOf(contact())), 0);
    DeleteHistory(contact());
    EXPECT_EQ(FileSizeOf(FileOf(contact())), -1);
    EXPECT_EQ(store().Count(), 0u);
    EXPECT_EQ(contact().HistoryState(), kHistoryLoaded);
    store().Add(kMessageOutgoing, clock_.Now(), "fresh");
    FlushAll();
    EXPECT_EQ(Reread(), (std::vector<std::pair<uint32_t, AString>>{{1, "fresh"}}));
}

TEST_F(HistoryStoreTest, UnloadWritesAndDropsAndALaterLoadReadsEverythingOnce) {
    store().Add(kMessageIncoming, clock_.Now(), "one");
    LoadNow(contact(), true);
    const Ref<MessageRecord> held = store().Messages().front();
    ASSERT_TRUE(UnloadHistory(contact()));
    EXPECT_EQ(contact().HistoryState(), kHistoryNotLoaded);
    EXPECT_EQ(store().Count(), 0u);
    EXPECT_EQ(held->Text(), "one");  // a view's reference keeps the record alive
    EXPECT_EQ(OwnerOf(held.get()), nullptr);
    store().Add(kMessageOutgoing, clock_.Now(), "two");
    LoadNow(contact(), true);
    EXPECT_EQ(store().Count(), 2u);
}

TEST_F(HistoryStoreTest, AFailedWriteKeepsTheRecordsForTheNextTry) {
    store().Add(kMessageIncoming, clock_.Now(), "kept");
    // A folder where the file should be makes the append fail.
    std::filesystem::create_directories(FileOf(contact()));
    FlushAll(true);
    EXPECT_TRUE(HistoryChanged());
    EXPECT_FALSE(UnloadHistory(contact()));
    EXPECT_EQ(store().Count(), 1u);
    std::filesystem::remove(FileOf(contact()));
    FlushAll();
    EXPECT_EQ(Reread(), (std::vector<std::pair<uint32_t, AString>>{{0, "kept"}}));
}

// A file that cannot grow (here: the process's file-size limit, which fails a write part
// of the way through as a full disk does) must keep what it had, byte for byte; the
// records wait in memory with a note naming the folder, and the next try writes each
// of them once.
TEST_F(HistoryStoreTest, AFullDiskUndoesThePartialWriteAndTheRetryWritesOnce) {
    store().Add(kMessageIncoming, clock_.Now(), "already there");
    ASSERT_TRUE(FlushAll(true));
    const std::string before = ReadAll(FileOf(contact()));
    std::vector<AString> told;
    SetHistoryWrittenObserver(
        [&told](Contact&, const MessageRecord& record) { told.emplace_back(record.Text()); });

    struct rlimit original {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &original), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = original;
    limited.rlim_cur = before.size() + 10;  // room for part of the next record only
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    store().Add(kMessageIncoming, clock_.Now(), "first waiting message, longer than the room");
    store().Add(kMessageIncoming, clock_.Now(), "second");
    const bool flushed = FlushAll(true);
    std::string problem;
    const bool shutDown = ShutDownHistory(&problem);
    const bool unloaded = UnloadHistory(contact());
    const std::string during = ReadAll(FileOf(contact()));
    const WString note = GetStatusBoard().NewestText();
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &original), 0);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(flushed);
    EXPECT_EQ(during, before);
    EXPECT_TRUE(told.empty());
    const std::string folder = DataFolder() + "ICQ100";
    EXPECT_NE(note.find(Utf8ToWide(folder)), WString::npos) << WideToUtf8(note);
    EXPECT_FALSE(shutDown);
    EXPECT_EQ(problem, "history: 2 messages could not be written to " + folder + " and are lost");
    EXPECT_EQ(UnwrittenRecordCount(), 2u);
    EXPECT_FALSE(unloaded);
    EXPECT_TRUE(HistoryChanged());

    // Space again: the next pass writes both records once, and the note goes.
    EXPECT_TRUE(FlushAll());
    SetHistoryWrittenObserver({});
    EXPECT_EQ(told,
              (std::vector<AString>{"first waiting message, longer than the room", "second"}));
    EXPECT_EQ(Reread(), (std::vector<std::pair<uint32_t, AString>>{
                            {0, "already there"},
                            {0, "first waiting message, longer than the room"},
                            {0, "second"}}));
    EXPECT_EQ(ReadAll(FileOf(contact())).substr(0, before.size()), before);
    EXPECT_EQ(GetStatusBoard().NewestText().find(Utf8ToWide(folder)), WString::npos);
    EXPECT_EQ(UnwrittenRecordCount(), 0u);
    EXPECT_TRUE(ShutDownHistory());
}

// The profile folder is made once, not before every write; one removed meanwhile is made
// again by the next save, without losing or repeating a record.
TEST_F(HistoryStoreTest, TheProfileFolderIsMadeAgainWhenItWentAway) {
    store().Add(kMessageIncoming, clock_.Now(), "one");
    ASSERT_TRUE(FlushAll(true));
    std::filesystem::remove_all(DataFolder() + "ICQ100");
    store().Add(kMessageIncoming, clock_.Now(), "two");
    store().Add(kMessageIncoming, clock_.Now(), "three");
    EXPECT_TRUE(FlushAll(true));
    EXPECT_EQ(Reread(), (std::vector<std::pair<uint32_t, AString>>{{0, "two"}, {0, "three"}}));
    EXPECT_EQ(std::filesystem::status(DataFolder() + "ICQ100").permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST_F(HistoryStoreTest, HostileFilesLoadWithoutHarm) {
    std::string garbage;
    uint32_t seed = 12345;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 1103515245 + 12345;
        garbage += static_cast<char>(seed >> 24);
    }
    const std::string longLine(10u << 20, 'x');
    const std::vector<std::string> files = {
        garbage,
        "[I 99.99.9999 99:99:99]\r\nbad date\r\n[O 31.02.2024 10:00:00]\r\nfeb\r\n"
        "[I -1.-1.-1 -1:-1:-1]\r\nneg\r\n[I]\r\nno blank\r\n[Q 01.01.2000 00:00:00]\r\nq\r\n",
        "[I 01.01.2020 00:00:00]\r\n" + longLine + "\r\n",
        std::string("\0\0\0[\0]\r\n\0", 10),
    };
    for (const std::string& bytes : files) {
        WriteAll(FileOf(contact()), bytes);
        Contact reader(u"x");
        HistoryStore fresh(reader);
        fresh.Load(HistoryPath(contact()));
        for (const auto& record : fresh.Messages()) {
            EXPECT_FALSE(record->Text().empty());
        }
    }
    // The dates: impossible ones leave the record's time at zero; the type letters still
    // count, and unknown letters read as service notices.
    WriteAll(FileOf(contact()), files[1]);
    Contact reader(u"x");
    HistoryStore fresh(reader);
    fresh.Load(HistoryPath(contact()));
    const auto records = fresh.Messages();
    ASSERT_EQ(records.size(), 5u);
    for (size_t i : {0u, 1u, 2u}) {
        EXPECT_EQ(records[i]->Time(), 0.0) << i;
    }
    EXPECT_EQ(records[1]->Type(), kMessageOutgoing);
    EXPECT_EQ(records[3]->Type(), kMessageService);
    EXPECT_EQ(records[4]->Type(), kMessageService);
    EXPECT_EQ(records[4]->Time(), FieldsToOle({2000, 1, 1, 0, 0, 0}));
}

TEST_F(HistoryStoreTest, AHugeFileLoadsWithinASmallMultipleOfItsSize) {
    // 200 MB of records without line breaks inside: one header, one enormous line.
    const std::string path = FileOf(contact());
    {
        std::ofstream out(path, std::ios::binary);
        out << "[I 01.01.2020 00:00:00]\r\n";
        const std::string chunk(1 << 20, 'y');
        for (int i = 0; i < 200; ++i) {
            out << chunk;
        }
        out << "\r\n";
    }
    struct rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    {
        Contact reader(u"x");
        HistoryStore fresh(reader);
        fresh.Load(HistoryPath(contact()));
        ASSERT_EQ(fresh.Count(), 1u);
        EXPECT_EQ(fresh.Messages()[0]->Text().size(), 200u << 20);
    }
    struct rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
#ifndef __SANITIZE_THREAD__  // ThreadSanitizer's shadow memory counts as resident
    // Peak resident size grew by at most three times the file (in kB).
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 3 * 205 * 1024);
#endif
}

TEST_F(HistoryStoreTest, SurvivesAKillBetweenMessages) {
    const std::string relative = HistoryPath(contact());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child stores and flushes messages one by one and reports each, until killed.
        ::close(ready[0]);
        Contact writer(u"123456");
        HistoryStore store(writer);
        for (int i = 0;; ++i) {
            store.Add(static_cast<uint32_t>(i % 2), 46000.5,
                      "message " + std::to_string(i) + "\r\nsecond line");
            if (!store.Save(relative)) {
                ::_exit(2);
            }
            char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) {
                ::_exit(3);
            }
        }
    }
    ::close(ready[1]);
    int confirmed = 0;
    char byte = 0;
    while (confirmed < 50 && ::read(ready[0], &byte, 1) == 1) {
        ++confirmed;
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ASSERT_TRUE(WIFSIGNALED(status));

    // Every confirmed record reads back whole, and so does every later one the child got to
    // write before the kill, except that the kill may land inside the one write still going
    // on: the kernel can stop a write at a page boundary for a fatal signal, so the last
    // record may be cut short, never garbled.
    const auto back = Reread();
    ASSERT_GE(back.size(), static_cast<size_t>(confirmed));
    for (size_t i = 0; i < back.size(); ++i) {
        const std::pair<uint32_t, AString> expected{
            static_cast<uint32_t>(i % 2), "message " + std::to_string(i) + "\r\nsecond line"};
        if (i + 1 < back.size() || i < static_cast<size_t>(confirmed)) {
            EXPECT_EQ(back[i], expected) << "record " << i;
        } else {
            EXPECT_EQ(back[i].first, expected.first);
            EXPECT_EQ(expected.second.rfind(back[i].second, 0), 0u) << back[i].second;
        }
    }
}

TEST_F(HistoryStoreTest, RecordAfterACutShortWriteStartsOnItsOwnLine) {
    // What a crash in the middle of a write leaves: the last record without its line end.
    std::filesystem::create_directories(std::filesystem::path(FileOf(contact())).parent_path());
    std::ofstream(FileOf(contact()), std::ios::binary)
        << "[I 09.12.2025 07:05:03]\r\nfirst\r\n[O 09.12.2025 07:05:04]\r\ncut sh";
    HistoryStore next(contact());
    next.Add(kMessageIncoming, FieldsToOle({2025, 12, 9, 7, 6, 0}), "after the crash");
    ASSERT_TRUE(next.Save(HistoryPath(contact())));
    EXPECT_EQ(Reread(),
              (std::vector<std::pair<uint32_t, AString>>{{kMessageIncoming, "first"},
                                                         {kMessageOutgoing, "cut sh"},
                                                         {kMessageIncoming, "after the crash"}}));
}

TEST_F(HistoryStoreTest, RequestLoadAsksTheWatchdogOnce) {
    RequestLoad(contact());
    EXPECT_EQ(contact().HistoryState(), kHistoryRequested);
    contact().SetHistoryState(kHistoryLoading);
    RequestLoad(contact());
    EXPECT_EQ(contact().HistoryState(), kHistoryLoading);
    // Not wanted: nothing is read.
    contact().SetHistoryState(kHistoryNotLoaded);
    LoadNow(contact(), false);
    EXPECT_EQ(contact().HistoryState(), kHistoryNotLoaded);
}

TEST_F(HistoryStoreTest, AViewsCopyOfTheNewestRecordsFollowsTheStore) {
    for (int i = 0; i < 5; ++i) {
        store().Add(kMessageIncoming, 46000, "r" + std::to_string(i));
    }
    HistoryStore::RecordCopy copy;
    size_t first = 0;
    const auto texts = [&] {
        std::string out;
        for (const Ref<MessageRecord>& record : copy) {
            out += AString(record->Text()) + " ";
        }
        return out + "from " + std::to_string(first);
    };
    HistoryStore::CopyUpdate update = store().UpdateCopy(copy, first, 2);
    EXPECT_EQ(texts(), "r3 r4 from 3");
    EXPECT_EQ(update.prepended, 2u);
    EXPECT_FALSE(update.replaced);

    store().Add(kMessageIncoming, 46000, "r5");
    update = store().UpdateCopy(copy, first, 2);
    EXPECT_EQ(texts(), "r3 r4 r5 from 3");
    EXPECT_EQ(update.appended, 1u);
    EXPECT_EQ(update.prepended, 0u);
    EXPECT_EQ(store().CopyOlder(copy, first, 2), 2u);
    EXPECT_EQ(texts(), "r1 r2 r3 r4 r5 from 1");

    // A record removed: the copy no longer matches and is made anew, as long as it was.
    const Ref<MessageRecord> removed = copy[2];
    ASSERT_TRUE(store().RemoveRecord(removed.get()));
    EXPECT_EQ(store().CopyOlder(copy, first, 1), 0u);
    HistoryStore::RecordCopy previous;
    update = store().UpdateCopy(copy, first, 2, &previous);
    EXPECT_TRUE(update.replaced);
    EXPECT_EQ(texts(), "r0 r1 r2 r4 r5 from 0");
    ASSERT_EQ(previous.size(), 5u);
    EXPECT_EQ(previous[2], removed);

    // Emptied, then one new record.
    store().Delete();
    store().Add(kMessageIncoming, 46000, "new");
    update = store().UpdateCopy(copy, first, 2);
    EXPECT_TRUE(update.replaced);
    EXPECT_EQ(texts(), "new from 0");
}

}  // namespace
}  // namespace zavrik
