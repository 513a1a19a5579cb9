#include "history/HistoryStore.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <unordered_set>

#include "accounts/ContactStore.h"
#include "core/Events.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "core/Strings.h"
#include "core/Watchdog.h"
#include "history/HistoryFormat.h"
#include "net/StatusBoard.h"

namespace zavrik {
namespace {

// Guards every record's link to the store that holds it, so OwnerOf never follows a link
// to a store that is being destroyed.
std::mutex gOwnerMutex;
// Serialises the creation of a Contact's store.
std::mutex gCreateMutex;
std::atomic<bool> gHistoryChanged{false};

constexpr uint32_t kLoadedFlag = 1;
constexpr uint16_t kStringHistoryNotWritten = 63100;
constexpr uint32_t kLoadWaitMs = 100;

std::string FullPath(const std::string& relative) {
    return DataFolder() + relative;
}

// The folder part of a path ("" when it has none).
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The profile folders made (or found) so far, so that a save does not ask the file system
// every time. A failed save forgets its folder: it may have gone, and is made again.
std::mutex gFoldersMutex;
std::unordered_set<std::string> gFolders;  // guarded by gFoldersMutex

void EnsureFolder(const std::string& folder) {
    {
        std::lock_guard lock(gFoldersMutex);
        if (gFolders.contains(folder)) {
            return;
        }
    }
    // Histories are private: a folder we create is the owner's only.
    std::error_code error;
    const std::filesystem::path path = folder;
    if (std::filesystem::create_directory(path, error)) {
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, error);
    }
    if (std::filesystem::is_directory(path, error)) {
        std::lock_guard lock(gFoldersMutex);
        gFolders.insert(folder);
    }
}

void ForgetFolder(const std::string& folder) {
    std::lock_guard lock(gFoldersMutex);
    gFolders.erase(folder);
}

// The status line's note while some history cannot be written (a full disk, a folder
// without write access). It names the newest folder that failed and goes once every
// store that failed has written again.
std::mutex gFailureMutex;
StatusNote gFailureNote;
size_t gFailingStores = 0;  // guarded by gFailureMutex
std::string gFailedFolder;  // guarded by gFailureMutex

// Server or user text in the Markup status line must not open tags.
WString NeutralMarkup(WString text) {
    for (char16_t& c : text) {
        if (c == u'<') {
            c = u'\x01';
        }
    }
    return text;
}

std::mutex gWrittenMutex;
HistoryWrittenObserver gWrittenObserver;  // guarded by gWrittenMutex

}  // namespace

void SetHistoryWrittenObserver(HistoryWrittenObserver observer) {
    std::lock_guard lock(gWrittenMutex);
    gWrittenObserver = std::move(observer);
}

void HistoryStore::NoteWriteResult(bool ok, const std::string& folder) {
    std::lock_guard lock(gFailureMutex);
    if (ok) {
        if (failing_) {
            failing_ = false;
            if (--gFailingStores == 0) {
                gFailedFolder.clear();
                gFailureNote.Remove();
                WriteLog("history: writing works again");
            }
        }
        return;
    }
    const bool newFolder = folder != gFailedFolder;
    if (!failing_) {
        failing_ = true;
        ++gFailingStores;
    }
    if (newFolder || gFailureNote.Empty()) {
        gFailedFolder = folder;
        gFailureNote.Put(
            Format(GetStringView(kStringHistoryNotWritten), NeutralMarkup(Utf8ToWide(folder))));
    }
}

HistoryStore::HistoryStore(Contact& owner) : owner_(owner) {}

HistoryStore::~HistoryStore() {
    SetLinks(messages_, nullptr);
}

void HistoryStore::SetLinks(const std::vector<Ref<MessageRecord>>& records, HistoryStore* store) {
    std::lock_guard lock(gOwnerMutex);
    for (const auto& record : records) {
        record->store_ = store;
    }
}

Ref<Contact> HistoryStore::OwnerOf(const MessageRecord* record) {
    if (!record) {
        return nullptr;
    }
    std::lock_guard lock(gOwnerMutex);
    if (!record->store_) {
        return nullptr;
    }
    // A store Contact whose last holder let go is being destroyed and waits for this lock
    // to unlink its records: it is not handed out again. A template (never counted) is
    // not handed out either.
    Contact& owner = record->store_->owner_;
    if (!owner.TryAddRef()) {
        return nullptr;
    }
    Ref<Contact> held(&owner);
    owner.Release();
    return held;
}

Ref<MessageRecord> HistoryStore::Add(uint32_t type, double time, AString text, bool delivered) {
    auto record = MakeRef<MessageRecord>(type, time, std::move(text), delivered);
    {
        WriteGuard guard(lock_);
        if (!guard) {
            return nullptr;
        }
        messages_.push_back(record);
        std::lock_guard link(gOwnerMutex);
        record->store_ = this;
    }
    SetDirty();
    gHistoryChanged.store(true);
    RestartReminderClock();
    return record;
}

void HistoryStore::Write(LineWriter& writer) {
    pendingOffsets_.clear();
    for (size_t i = written_; i < messages_.size(); ++i) {
        const MessageRecord& record = *messages_[i];
        pendingOffsets_.push_back(writer.Position());
        AString bytes = FormatRecordHeader(record.Type(), record.Time());
        bytes += "\r\n";
        bytes += EscapeRecordText(record.Text());
        writer.LineBytes(bytes);
    }
}

bool HistoryStore::Save(const std::string& path) {
    std::lock_guard file(fileMutex_);
    return SaveLocked(path);
}

bool HistoryStore::SaveLocked(const std::string& path) {
    if (!GetSettings().IsOn(Setting::savehistory) || path.empty()) {
        return true;
    }
    path_ = path;
    const std::string full = FullPath(path_);
    const std::string folder = FolderOf(full);
    bool append = true;
    size_t target = 0;
    AString bytes;
    std::vector<Ref<MessageRecord>> writing;
    {
        ReadGuard guard(lock_);
        if (!guard) {
            return false;
        }
        target = messages_.size();
        if (written_ >= target) {
            return true;
        }
        writing.assign(messages_.begin() + static_cast<std::ptrdiff_t>(written_), messages_.end());
        // A loaded store none of which is in the file (a record was removed) is written
        // anew; everything else is appended.
        append = written_ > 0 || (flags_ & kLoadedFlag) == 0;
        int64_t size = append ? FileSizeOf(full) : 0;
        // A write cut short by a crash (the kernel may stop one at a page boundary) leaves
        // the file without its last line end; the next record must still start a line, or
        // its header would read as text of the cut one.
        const bool cutShort = size > 0 && LastByteOf(full) != '\n';
        if (cutShort) {
            bytes = "\r\n";
            size += 2;
        }
        LineWriter writer(size > 0 ? static_cast<uint64_t>(size) : 0);
        Write(writer);
        bytes += writer.Bytes();
    }
    ClearDirty();
    if (!folder.empty()) {
        EnsureFolder(folder);
    }
    // One write call per save, so that a crash leaves whole records behind; a failed
    // append is undone, so the retry writes each record once.
    const auto write = [&] {
        return append ? AppendToFile(full, bytes, 0600, true)
                      : ReplaceFileAtomically(full, bytes, 0600);
    };
    bool ok = write();
    if (!ok && !folder.empty() && !std::filesystem::is_directory(folder)) {
        // The folder went away since it was made (or checked): make it again.
        ForgetFolder(folder);
        EnsureFolder(folder);
        ok = write();
    }
    NoteWriteResult(ok, folder);
    if (!ok) {
        // The records stay unwritten and the store modified: the next save tries again.
        WriteLog("history: cannot write %s (%u records wait)", full,
                 static_cast<uint32_t>(target - written_));
        ForgetFolder(folder);
        SetDirty();
        return false;
    }
    {
        ReadGuard guard(lock_, RwLock::kNoBound);
        for (size_t i = 0; i < pendingOffsets_.size(); ++i) {
            messages_[written_ + i]->SetFileOffset(pendingOffsets_[i]);
        }
    }
    if (firstAppended_ == kNothingAppended && !pendingOffsets_.empty()) {
        firstAppended_ = pendingOffsets_.front();
    }
    written_ = target;
    pendingOffsets_.clear();
    HistoryWrittenObserver observer;
    {
        std::lock_guard lock(gWrittenMutex);
        observer = gWrittenObserver;
    }
    if (observer && !writing.empty()) {
        // A rewrite (after a removal) puts every record in again, so a record may be
        // told twice; what matters to the listener is that it is in the file.
        for (const Ref<MessageRecord>& record : writing) {
            observer(owner_, *record);
        }
    }
    return true;
}

void HistoryStore::Load(const std::string& path) {
    std::lock_guard file(fileMutex_);
    LoadLocked(path);
}

void HistoryStore::LoadLocked(const std::string& path) {
    SaveLocked(path);
    path_ = path;
    if (path_.empty()) {
        return;
    }
    const std::string full = FullPath(path_);
    loading_.clear();
    building_ = false;
    block_ = MakeRef<TextBlock>();
    const bool read = ReadWholeFile(full, block_->bytes) && !block_->bytes.empty();
    if (read) {
        // About one record per hundred bytes; a guess that spares most regrowth.
        loading_.reserve(block_->bytes.size() / 128);
        ReadBytes(*this, block_->bytes);
    }
    block_.reset();
    // A file that exists but could not be read (too large, unreadable) must not count as
    // loaded: a later rewrite would otherwise replace it with what is in memory.
    if (read || FileSizeOf(full) <= 0) {
        flags_ |= kLoadedFlag;
    }
    std::vector<Ref<MessageRecord>> loaded;
    loaded.swap(loading_);
    SetLinks(loaded, this);
    WriteGuard guard(lock_, RwLock::kNoBound);
    const size_t count = loaded.size();
    if (messages_.empty()) {
        messages_.swap(loaded);
    } else {
        messages_.insert(messages_.begin(), std::make_move_iterator(loaded.begin()),
                         std::make_move_iterator(loaded.end()));
    }
    written_ += count;
    // Reading clears the modified flag; a record added meanwhile must still be saved.
    if (written_ < messages_.size()) {
        SetDirty();
    }
}

void HistoryStore::OnLine(uint64_t position, int kind, std::string_view line) {
    const bool appended = firstAppended_ != kNothingAppended && position >= firstAppended_;
    switch (kind) {
        case kHeader: {
            building_ = !appended;
            if (!building_) {
                return;  // those records are in memory already
            }
            buildOffset_ = position;
            buildType_ = kMessageService;
            buildTime_ = 0;
            buildSpan_ = std::string_view();
            buildCopied_ = false;
            buildText_.clear();
            buildLines_ = 0;
            const size_t blank = line.find(' ', 2);
            if (blank != std::string_view::npos) {
                buildType_ = TypeOfLetter(line[1]);
                const size_t first = line.find(' ');
                if (auto time = ParseHeaderTime(line.substr(first + 1, line.size() - first - 2))) {
                    buildTime_ = *time;
                }
            }
            return;
        }
        case kEntry: {
            if (!building_ || appended) {
                return;
            }
            if (buildLines_ == 0 && line.empty()) {
                return;  // an empty first line is dropped (one the text had is escaped)
            }
            const std::string_view text =
                buildLines_ == 0 ? UnescapeFirstRecordLine(line) : UnescapeRecordLine(line);
            if (buildCopied_) {
                buildText_ += "\r\n";
                buildText_ += text;
            } else if (buildLines_ == 0) {
                buildSpan_ = text;
            } else if (text.data() == buildSpan_.data() + buildSpan_.size() + 2 &&
                       buildSpan_.data()[buildSpan_.size()] == '\r') {
                // The next line right after CR LF: the text is still one piece of the file.
                buildSpan_ =
                    std::string_view(buildSpan_.data(), buildSpan_.size() + 2 + text.size());
            } else {
                buildText_.assign(buildSpan_);
                buildText_ += "\r\n";
                buildText_ += text;
                buildCopied_ = true;
            }
            ++buildLines_;
            return;
        }
        default: {
            // The end of a record comes at the next header's position, which may be the
            // first appended one: the record before it still belongs to the file's part.
            if (building_ && (buildCopied_ ? !buildText_.empty() : !buildSpan_.empty())) {
                Ref<MessageRecord> record =
                    buildCopied_
                        ? MakeRef<MessageRecord>(buildType_, buildTime_, std::move(buildText_),
                                                 true)
                        : MakeRef<MessageRecord>(buildType_, buildTime_, block_, buildSpan_, true);
                record->SetFileOffset(buildOffset_);
                loading_.push_back(std::move(record));
            }
            building_ = false;
            buildSpan_ = std::string_view();
            buildCopied_ = false;
            buildText_.clear();
            buildLines_ = 0;
            return;
        }
    }
}

void HistoryStore::DropLocked() {
    std::vector<Ref<MessageRecord>> dropped;
    {
        WriteGuard guard(lock_, RwLock::kNoBound);
        dropped.swap(messages_);
    }
    SetLinks(dropped, nullptr);
    firstAppended_ = kNothingAppended;
    written_ = 0;
    flags_ &= ~kLoadedFlag;
}

bool HistoryStore::Unload() {
    std::lock_guard file(fileMutex_);
    if (NeedsSaveLocked() && GetSettings().IsOn(Setting::savehistory)) {
        if (!SaveLocked(HistoryPath(owner_))) {
            return false;
        }
    }
    DropLocked();
    ClearDirty();
    return true;
}

void HistoryStore::Delete() {
    std::lock_guard file(fileMutex_);
    const std::string path = path_.empty() ? HistoryPath(owner_) : path_;
    if (!path.empty()) {
        std::remove(FullPath(path).c_str());
    }
    DropLocked();
    ClearDirty();
}

bool HistoryStore::RemoveRecord(const MessageRecord* record) {
    std::lock_guard file(fileMutex_);
    if ((flags_ & kLoadedFlag) == 0) {
        LoadLocked(HistoryPath(owner_));
    }
    Ref<MessageRecord> removed;
    {
        WriteGuard guard(lock_);
        if (!guard) {
            return false;
        }
        const auto found =
            std::find_if(messages_.begin(), messages_.end(),
                         [record](const auto& held) { return held.get() == record; });
        if (found == messages_.end()) {
            return false;
        }
        removed = std::move(*found);
        messages_.erase(found);
        written_ = 0;
    }
    SetLinks({removed}, nullptr);
    SetDirty();
    gHistoryChanged.store(true);
    return true;
}

void HistoryStore::Detach() {
    std::lock_guard file(fileMutex_);
    if (NeedsSaveLocked() && GetSettings().IsOn(Setting::savehistory)) {
        SaveLocked(HistoryPath(owner_));
    }
    DropLocked();
}

std::vector<Ref<MessageRecord>> HistoryStore::Messages() {
    ReadGuard guard(lock_);
    return guard ? messages_ : std::vector<Ref<MessageRecord>>();
}

size_t HistoryStore::Count() {
    ReadGuard guard(lock_);
    return guard ? messages_.size() : 0;
}

namespace {

// Whether the copy is still the part of the list from `first` on (or, empty, its end).
bool CopyMatches(const std::vector<Ref<MessageRecord>>& messages,
                 const HistoryStore::RecordCopy& copy, size_t first) {
    if (copy.empty()) {
        return first <= messages.size();
    }
    return first + copy.size() <= messages.size() && messages[first] == copy.front() &&
           messages[first + copy.size() - 1] == copy.back();
}

size_t PrependOlder(const std::vector<Ref<MessageRecord>>& messages, HistoryStore::RecordCopy& copy,
                    size_t& first, size_t more) {
    size_t added = 0;
    while (added < more && first > 0) {
        copy.push_front(messages[--first]);
        ++added;
    }
    return added;
}

}  // namespace

HistoryStore::CopyUpdate HistoryStore::UpdateCopy(RecordCopy& copy, size_t& first, size_t wanted,
                                                  RecordCopy* previous) {
    CopyUpdate update;
    ReadGuard guard(lock_);
    if (!guard) {
        update.ok = false;
        return update;
    }
    if (!CopyMatches(messages_, copy, first)) {
        wanted = std::max(wanted, copy.size());
        if (previous != nullptr) {
            *previous = std::move(copy);
        }
        copy.clear();
        first = messages_.size();
        update.replaced = true;
    } else if (copy.empty()) {
        first = messages_.size();
    }
    for (size_t i = first + copy.size(); i < messages_.size(); ++i) {
        copy.push_back(messages_[i]);
        ++update.appended;
    }
    if (copy.size() < wanted) {
        update.prepended = PrependOlder(messages_, copy, first, wanted - copy.size());
    }
    return update;
}

size_t HistoryStore::CopyOlder(RecordCopy& copy, size_t& first, size_t more) {
    ReadGuard guard(lock_);
    if (!guard || copy.empty() || !CopyMatches(messages_, copy, first)) {
        return 0;
    }
    return PrependOlder(messages_, copy, first, more);
}

bool HistoryStore::MarkDelivered(const MessageRecord* record) {
    ReadGuard guard(lock_);
    if (!guard) {
        return false;
    }
    // Newest first: an acknowledgement is usually for one of the last messages.
    for (auto held = messages_.rbegin(); held != messages_.rend(); ++held) {
        if (held->get() == record) {
            (*held)->SetDelivered();
            return true;
        }
    }
    return false;
}

bool HistoryStore::Loaded() {
    std::lock_guard file(fileMutex_);
    return (flags_ & kLoadedFlag) != 0;
}

size_t HistoryStore::Unwritten() {
    std::lock_guard file(fileMutex_);
    ReadGuard guard(lock_, RwLock::kNoBound);
    return messages_.size() > written_ ? messages_.size() - written_ : 0;
}

bool HistoryStore::NeedsSave() {
    // written_ is the file's: another thread may be saving this very store.
    std::lock_guard file(fileMutex_);
    return NeedsSaveLocked();
}

bool HistoryStore::NeedsSaveLocked() {
    if (IsDirty()) {
        return true;
    }
    ReadGuard guard(lock_);
    return guard && written_ < messages_.size();
}

HistoryStore& HistoryOf(Contact& contact) {
    std::lock_guard lock(gCreateMutex);
    if (auto* store = dynamic_cast<HistoryStore*>(contact.History())) {
        return *store;
    }
    auto store = std::make_unique<HistoryStore>(contact);
    HistoryStore& result = *store;
    contact.SetHistory(std::move(store));
    return result;
}

HistoryStore* FindHistory(Contact& contact) {
    return dynamic_cast<HistoryStore*>(contact.History());
}

bool HistoryInMemory(Contact& contact) {
    if (contact.HistoryState() == kHistoryLoaded) {
        return true;
    }
    HistoryStore* store = FindHistory(contact);
    return store && store->Count() > 0;
}

std::string HistoryPath(Contact& contact) {
    const AString folder = ProfileFolderName(contact.ProfileName());
    EnsureFolder(DataFolder() + folder);
    return folder + "/msg_" + EncodeFileName(WideToUtf8(contact.Identifier())) + ".txt";
}

bool HistoryChanged() {
    return gHistoryChanged.load();
}

bool FlushAll(bool force) {
    if (!gHistoryChanged.exchange(false) && !force) {
        return true;
    }
    bool failed = false;
    const bool locked = GetContactStore().ForEachContact(nullptr, [&failed](Contact& contact) {
        HistoryStore* store = FindHistory(contact);
        if (!store || (contact.HistoryState() != kHistoryLoaded && store->Count() == 0)) {
            return;
        }
        store->BeginUse();
        if (store->NeedsSave() && !store->Save(HistoryPath(contact))) {
            failed = true;
        }
        store->EndUse();
    });
    if (failed || !locked) {
        gHistoryChanged.store(true);
    }
    return !failed && locked;
}

size_t UnwrittenRecordCount() {
    if (!GetSettings().IsOn(Setting::savehistory)) {
        return 0;
    }
    size_t count = 0;
    GetContactStore().ForEachContact(nullptr, [&count](Contact& contact) {
        if (HistoryStore* store = FindHistory(contact)) {
            count += store->Unwritten();
        }
    });
    return count;
}

std::string FailedHistoryFolder() {
    std::lock_guard lock(gFailureMutex);
    return gFailedFolder;
}

void RequestLoad(Contact& contact) {
    int32_t state = contact.HistoryState();
    while (state < kHistoryLoading) {
        if (contact.ChangeHistoryState(state, kHistoryRequested)) {
            ContactEvents().Post(kContactMessagesChanged, Ref<Contact>(&contact));
            return;
        }
        state = contact.HistoryState();
    }
}

HistoryStore& LoadNow(Contact& contact, bool wanted, QuitSignal& quit) {
    HistoryStore& store = HistoryOf(contact);
    if (!wanted) {
        return store;
    }
    for (;;) {
        const int32_t state = contact.HistoryState();
        if (state == kHistoryLoaded) {
            return store;
        }
        if (state == kHistoryLoading) {
            // Another thread is reading: wait until it is done or something is there.
            while (contact.HistoryState() == kHistoryLoading && store.Count() == 0) {
                if (!quit.Wait(kLoadWaitMs)) {
                    break;
                }
            }
            return store;
        }
        if (contact.ChangeHistoryState(state, kHistoryLoading)) {
            break;
        }
    }
    if (!contact.Identifier().empty()) {
        store.BeginUse();
        store.Load(HistoryPath(contact));
        store.EndUse();
    }
    contact.SetHistoryState(kHistoryLoaded);
    ContactEvents().Post(kContactHistoryLoaded, Ref<Contact>(&contact));
    return store;
}

bool UnloadHistory(Contact& contact) {
    HistoryStore& store = HistoryOf(contact);
    if (!store.Unload()) {
        return false;
    }
    contact.SetHistoryState(kHistoryNotLoaded);
    ContactEvents().Post(kContactMessagesChanged, Ref<Contact>(&contact));
    return true;
}

void DeleteHistory(Contact& contact) {
    HistoryOf(contact).Delete();
    contact.SetHistoryState(kHistoryLoaded);
    contact.SetUnread(0);
    ContactEvents().Post(kContactChanged, Ref<Contact>(&contact));
    ContactEvents().Post(kContactMessagesChanged, Ref<Contact>(&contact));
}

}  // namespace zavrik
