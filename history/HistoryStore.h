#pragma once
// A Contact's conversation: its message records in memory, oldest first, and the state of
// its history file (one append-only text file per Contact). Threads: Add runs on whatever
// thread sends or receives; loading, saving and unloading on the Watchdog (and at
// shutdown); views read on the user-interface thread. lock_ (GetLock) guards messages_;
// fileMutex_ serialises the file work and guards path_, written_, firstAppended_, flags_
// and the record under construction (taken before lock_, never inside it).

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "accounts/Contact.h"
#include "core/IniFile.h"
#include "core/QuitSignal.h"
#include "core/RefCounted.h"
#include "core/RwLock.h"
#include "history/MessageRecord.h"

namespace zavrik {

class HistoryStore final : public IniFile, public ContactHistory {
public:
    static constexpr uint64_t kNothingAppended = UINT64_MAX;

    explicit HistoryStore(Contact& owner);
    ~HistoryStore() override;
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    RwLock& GetLock() override { return lock_; }
    // The records not yet in the file; fileMutex_ and the read lock are held.
    void Write(LineWriter& writer) override;
    void OnLine(uint64_t position, int kind, std::string_view line) override;

    // Stores a new record at the end; marks the store and the process modified and
    // restarts the unread reminder. Null only when the lock timed out.
    Ref<MessageRecord> Add(uint32_t type, double time, AString text, bool delivered = false);

    // Appends the unsaved records to the file (path relative to the data folder), or
    // writes it anew after a record was removed. True when nothing was left to write.
    bool Save(const std::string& path);
    // Reads the file in front of the records in memory (after saving them).
    void Load(const std::string& path);
    // Saves, then drops every record; false (records kept) when the save failed.
    bool Unload();
    // Deletes the file and drops every record.
    void Delete();
    // Removes one record; the file is rewritten by the next save. False when not held.
    bool RemoveRecord(const MessageRecord* record);
    // The owner is being destroyed: save what is unsaved and let go of the records.
    void Detach();

    std::vector<Ref<MessageRecord>> Messages();
    size_t Count();
    // A view's copy of the newest records, so that the view holds the lock only while it
    // copies what it needs: `copy` holds the records from index `first` of the list to its
    // end. Records are only ever appended as new objects, so the copy's first and last
    // records found at their places tell that it still matches the list.
    struct CopyUpdate {
        bool ok = true;         // false: the lock timed out, nothing changed
        bool replaced = false;  // the copy no longer matched and was made anew
        size_t appended = 0;    // newer records added at the end
        size_t prepended = 0;   // older records put in front
    };
    using RecordCopy = std::deque<Ref<MessageRecord>>;
    // Brings the copy up to date under the read lock: the records added since are appended,
    // and a copy that no longer matches (a load put older records in front, one was
    // removed, the store was emptied) is replaced by as many of the newest records (its old
    // records move to `previous` when given). Then older records are put in front until it
    // holds `wanted` or the whole list.
    CopyUpdate UpdateCopy(RecordCopy& copy, size_t& first, size_t wanted,
                          RecordCopy* previous = nullptr);
    // Only puts up to `more` older records in front, while the copy still matches (0 when
    // it does not, or when the lock timed out): the caller's newest records keep their
    // places.
    size_t CopyOlder(RecordCopy& copy, size_t& first, size_t more);
    // Sets the delivered flag of a record held here; false when it is not held.
    bool MarkDelivered(const MessageRecord* record);

    Contact& Owner() const { return owner_; }
    // Set while a view or an operation holds the store; the Watchdog leaves it loaded.
    void BeginUse() { inUse_.fetch_add(1); }
    void EndUse() { inUse_.fetch_sub(1); }
    bool InUse() const { return inUse_.load() != 0; }
    // Whether the file has been read since the store was last emptied.
    bool Loaded();
    bool NeedsSave();
    // How many records are not in the file yet.
    size_t Unwritten();

    // The Contact whose in-memory history holds the record; null when none does.
    static Ref<Contact> OwnerOf(const MessageRecord* record);

private:
    bool SaveLocked(const std::string& path);
    // Puts up or takes down the status note about history that cannot be written.
    void NoteWriteResult(bool ok, const std::string& folder);
    bool NeedsSaveLocked();
    void LoadLocked(const std::string& path);
    // Drops every record and resets the file counters; fileMutex_ is held.
    void DropLocked();
    // Points the records' owner links at store (null: held by no store).
    static void SetLinks(const std::vector<Ref<MessageRecord>>& records, HistoryStore* store);

    Contact& owner_;
    RwLock lock_;
    std::vector<Ref<MessageRecord>> messages_;  // guarded by lock_

    std::mutex fileMutex_;
    std::string path_;
    size_t written_ = 0;
    uint64_t firstAppended_ = kNothingAppended;
    uint32_t flags_ = 0;
    std::vector<uint64_t> pendingOffsets_;
    // The load under way: the records read so far and the one under construction.
    std::vector<Ref<MessageRecord>> loading_;
    // Texts are views into block_ while their lines follow each other in the file, and
    // copies (buildText_) only when they do not.
    Ref<TextBlock> block_;
    bool building_ = false;
    uint64_t buildOffset_ = 0;
    uint32_t buildType_ = kMessageService;
    double buildTime_ = 0;
    std::string_view buildSpan_;
    bool buildCopied_ = false;
    AString buildText_;
    size_t buildLines_ = 0;  // text lines of the record under construction so far
    bool failing_ = false;   // the last save failed; guarded by the failure mutex

    std::atomic<int> inUse_{0};
};

// Told about each record once it is in its history file (written and synced to the disk),
// oldest first, on the thread that saved it; a record may be told again when the file is
// rewritten after a removal. With "savehistory" off nothing is written and nothing told.
// It runs with the store's file lock held: it may read records and mark them delivered,
// but must not save, load or unload a history.
using HistoryWrittenObserver = std::function<void(Contact& contact, const MessageRecord& record)>;
void SetHistoryWrittenObserver(HistoryWrittenObserver observer);

// The Contact's store, created on first use.
HistoryStore& HistoryOf(Contact& contact);
// The Contact's store when it has one.
HistoryStore* FindHistory(Contact& contact);
// Whether the Contact's history is in memory (loaded, or holding records).
bool HistoryInMemory(Contact& contact);
// The relative path of the Contact's file ("PROFILE/msg_ID.txt"); creates the profile's
// folder inside the data folder.
std::string HistoryPath(Contact& contact);

// Whether some history changed since the last FlushAll.
bool HistoryChanged();
// Writes every modified history in memory when some history changed (always with force).
// A failed write leaves the process flag set, so the next pass tries again. False when
// some records could not be written.
bool FlushAll(bool force = false);
// The records in memory that are not in their files yet (savehistory on), and the folder
// of the newest history that could not be written (empty when none failed).
size_t UnwrittenRecordCount();
std::string FailedHistoryFolder();
// Asks the Watchdog to load the Contact's history.
void RequestLoad(Contact& contact);
// Loads the history now when wanted and not loaded yet; waits when another thread loads.
HistoryStore& LoadNow(Contact& contact, bool wanted, QuitSignal& quit = GetQuitSignal());
// Unload of the Contact's history with its state and event; false when the save failed.
bool UnloadHistory(Contact& contact);
// The "delete conversation" command for the Contact.
void DeleteHistory(Contact& contact);

}  // namespace zavrik
