#include <filesystem>
#include <string>
#include <vector>

#include "accounts/Contact.h"
#include "core/FileSystem.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "fuzz/targets/EngineScene.h"
#include "fuzz/targets/FuzzInput.h"
#include "fuzz/targets/FuzzTargets.h"
#include "history/HistoryFormat.h"
#include "history/HistoryStore.h"

namespace zavrik::fuzz {
namespace {

constexpr char kFile[] = "fuzz/msg_1.txt";
constexpr char kCopy[] = "fuzz/msg_2.txt";
// Whole seconds, so that the header written for them names the same time.
constexpr double kTime = 45000.5;
// A record that holds lines shaped like headers, and one that does not.
constexpr std::string_view kHeaderLike = "[I 01.01.2020 10:00:00]\r\n\xE2\x81\xA0[x]";
constexpr std::string_view kPlain = "ответ";

struct Read {
    uint32_t type;
    AString header;
    AString text;
    bool operator==(const Read&) const = default;
};

Read ReadOf(const MessageRecord& record) {
    return {record.Type(), FormatRecordHeader(record.Type(), record.Time()),
            AString(record.Text())};
}

std::vector<Read> Loaded(const std::string& path) {
    Contact owner(u"1");
    HistoryStore store(owner);
    store.Load(path);
    std::vector<Read> reads;
    for (const auto& record : store.Messages()) {
        reads.push_back(ReadOf(*record));
    }
    return reads;
}

}  // namespace

// The first byte chooses what happens around the load; the rest is a history file as a
// crash, another version or a hand edit may have left it. A record in memory before the
// load stays once, at the end; every record read writes back and reads again the same;
// and a record appended after the file's last bytes reads back whole.
int HistoryTarget(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t mode = input.Byte();
    const std::string_view file = input.Rest();
    const TemporaryHome home;
    const SettingForCall saving(Setting::savehistory, 1);
    std::error_code error;
    std::filesystem::create_directories(DataFolder() + "fuzz", error);
    if (!ReplaceFileAtomically(DataFolder() + kFile, file)) {
        return 0;
    }

    Contact owner(u"1");
    HistoryStore store(owner);
    Ref<MessageRecord> early;
    if ((mode & 1) != 0) {
        early = store.Add(kMessageIncoming, kTime, AString(kHeaderLike));
    }
    store.Load(kFile);
    const std::vector<Ref<MessageRecord>> records = store.Messages();
    const uint64_t fileSize = static_cast<uint64_t>(FileSizeOf(DataFolder() + kFile));
    for (size_t i = 0; i < records.size(); ++i) {
        ZAVRIK_FUZZ_CHECK(!records[i]->Text().empty());
        ZAVRIK_FUZZ_CHECK(records[i]->FileOffset() < fileSize);
        ZAVRIK_FUZZ_CHECK(i == 0 || records[i - 1]->FileOffset() < records[i]->FileOffset());
        ZAVRIK_FUZZ_CHECK(records[i].get() != early.get() || i + 1 == records.size());
    }
    if (early) {
        ZAVRIK_FUZZ_CHECK(!records.empty() && records.back().get() == early.get());
    }

    // Written anew and read again, every record is what it was.
    {
        Contact other(u"2");
        HistoryStore copy(other);
        std::vector<Read> expected;
        for (const auto& record : records) {
            copy.Add(record->Type(), record->Time(), AString(record->Text()));
            expected.push_back(ReadOf(*record));
        }
        ZAVRIK_FUZZ_CHECK(copy.Save(kCopy));
        ZAVRIK_FUZZ_CHECK(Loaded(kCopy) == expected);
    }

    // Appended after whatever the file ends with, a new record is read back whole.
    if ((mode & 2) != 0) {
        const std::string_view text = (mode & 4) != 0 ? kPlain : kHeaderLike;
        const Ref<MessageRecord> added = store.Add(kMessageOutgoing, kTime + 1.0, AString(text));
        ZAVRIK_FUZZ_CHECK(store.Save(kFile));
        const std::vector<Read> again = Loaded(kFile);
        ZAVRIK_FUZZ_CHECK(!again.empty() && again.back() == ReadOf(*added));
    }
    return 0;
}

}  // namespace zavrik::fuzz
