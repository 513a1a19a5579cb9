/*
 * Keeps the program's options in memory and carries them to and from the sectioned text file
 * settings.txt. Three constexpr tables tie a file key to a type, a default and a slot, and the
 * slot picks the place in numbers_ (atomics) or texts_ that accessors and file code share. Reading
 * goes line by line through OnLine to OnHeader or OnEntry, with section_, profile_ and
 * lastDescriptor_ remembering the position between lines. Save and Reload merge three states:
 * fileState_ (the file as last known), the values in memory and the file as it is now. mergeMutex_
 * is taken before mutex_, which guards the texts and lists.
 */
#include "core/Settings.h"

#include <algorithm>
#include <limits>
#include <string>

#include "core/CommandItem.h"
#include "core/Commands.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/Strings.h"

namespace zavrik {
namespace {

using D = SettingDescriptor;
// Marks the rows whose toggling makes ToggleByCommand return true, which tells the caller to
// redraw.
constexpr uint8_t kRedraw = D::kRedraw;

// The three tables share one slot range: the settings rows use 0 to 63, the sounds 64 to 70 and
// the proxy 71 to 74. A new row in kSettingsTable would need slot 64, so the numbers from here on
// would have to move up with it.
constexpr uint8_t kSoundSlot = 64;
constexpr uint8_t kProxyHost = 71;
constexpr uint8_t kProxyType = 72;
constexpr uint8_t kProxyLogin = 73;
constexpr uint8_t kProxyPassw = 74;

// Default text of the proxy host.
constexpr uint16_t kProxyHostString = 38;

// key, type, flags, menu command, default, slot
constexpr SettingDescriptor kSettingsTable[] = {
    {u"ICQservers", D::kString, 0, 0, 11, 0},
    {u"onlyonline", D::kBoolean, 0, 0, 0, 1},
    {u"columns", D::kInteger, 0, 0, 2, 2},
    {u"autoconnect", D::kBoolean, 0, kCmdAutoconnect, 0, 3},
    {u"sendclose", D::kBoolean, 0, kCmdSendclose, 1, 4},
    {u"showhistory", D::kBoolean, kRedraw, kCmdShowhistory, 1, 5},
    {u"notify", D::kBoolean, 0, kCmdNotify, 1, 6},
    {u"animation", D::kBoolean, 0, kCmdAnimation, 0, 7},
    {u"savehistory", D::kBoolean, 0, kCmdSavehistory, 1, 8},
    {u"vibro", D::kBoolean, 0, 0, 1, 9},
    {u"vibromode", D::kBoolean, 0, 0, 0, 10},
    {u"vibrochannel", D::kInteger, 0, 0, 0, 11},
    {u"lightchannel", D::kInteger, 0, 0, 0, 12},
    {u"autokey", D::kInteger, 0, kCmdAutokey, 1, 13},
    {u"sendbyenter", D::kBoolean, 0, kCmdSendbyenter, 1, 14},
    {u"sendbydbl", D::kBoolean, 0, kCmdSendbydbl, 1, 15},
    {u"sound", D::kBoolean, 0, kCmdSound, 1, 16},
    {u"showx", D::kBoolean, kRedraw, kCmdShowx, 1, 17},
    {u"gradient", D::kBoolean, kRedraw, kCmdGradient, 1, 18},
    {u"colorsheme", D::kString, 0, 0, 0, 19},
    {u"checkinternet", D::kBoolean, 0, kCmdCheckinternet, 1, 20},
    {u"showkeys", D::kBoolean, kRedraw, kCmdShowkeys, 0, 21},
    {u"status", D::kInteger, 0, 0, 0, 22},
    {u"xstatus", D::kInteger, 0, 0, 0, 23},
    {u"smiles", D::kBoolean, kRedraw, kCmdSmiles, 1, 24},
    {u"notifyMsg", D::kBoolean, 0, kCmdNotifyMsg, 1, 25},
    {u"lightMsg", D::kBoolean, 0, 0, 1, 26},
    {u"tryunlimited", D::kBoolean, 0, kCmdTryunlimited, 1, 27},
    {u"md5login", D::kBoolean, 0, kCmdMd5login, 1, 28},
    {u"showenter", D::kBoolean, kRedraw, kCmdShowenter, 1, 29},
    {u"showinfo", D::kBoolean, kRedraw, kCmdShowinfo, 1, 30},
    {u"startminimize", D::kBoolean, 0, kCmdStartminimize, 0, 31},
    {u"fullscreen", D::kBoolean, 0, 0, 0, 32},
    {u"unsleep", D::kBoolean, 0, kCmdUnsleep, 0, 33},
    {u"onlylist", D::kBoolean, 0, kCmdOnlylist, 0, 34},
    {u"limitsound", D::kBoolean, 0, kCmdLimitsound, 0, 35},
    {u"historyinv", D::kBoolean, kRedraw, kCmdHistoryinv, 0, 36},
    {u"automessage", D::kBoolean, 0, kCmdAutomessage, 1, 37},
    {u"animatesmiles", D::kBoolean, kRedraw, kCmdAnimatesmiles, 0, 38},
    {u"hwkeyoff", D::kBoolean, 0, kCmdHwkeyoff, 0, 39},
    {u"zoomsmiles", D::kBoolean, kRedraw, kCmdZoomsmiles, 0, 40},
    {u"sleepvibro", D::kBoolean, 0, 0, 1, 41},
    {u"menusimple", D::kBoolean, 0, kCmdMenusimple, 1, 42},
    {u"autoclose", D::kBoolean, 0, kCmdAutoclose, 1, 43},
    {u"showtray", D::kBoolean, 0, kCmdShowtray, 0, 44},
    {u"unicode", D::kBoolean, 0, kCmdUnicode, 0, 45},
    {u"displayon", D::kBoolean, 0, kCmdDisplayon, 0, 46},
    {u"scroll2x", D::kBoolean, 0, kCmdScroll2x, 1, 47},
    {u"ICQSever", D::kInteger, 0, 0, 0, 48},
    {u"typenotify", D::kBoolean, 0, kCmdTypenotify, 1, 49},
    {u"iphide", D::kBoolean, 0, kCmdIphide, 0, 50},
    {u"lightOff", D::kBoolean, 0, kCmdLightOff, 0, 51},
    {u"minimize", D::kBoolean, 0, kCmdMinimize, 0, 52},
    {u"newMenu", D::kBoolean, kRedraw, kCmdNewMenu, 0, 53},
    {u"lightAlt", D::kBoolean, kRedraw, kCmdLightAlt, 0, 54},
    {u"ping", D::kInteger, 0, 0, 0, 55},
    {u"menuex", D::kInteger, 0, kCmdMenuex, 0, 56},
    {u"antispam", D::kBoolean, 0, 0, 0, 57},
    {u"spamAsk", D::kString, 0, 0, 91, 58},
    {u"spamAnsver", D::kString, 0, 0, 92, 59},
    {u"spamOK", D::kString, 0, 0, 94, 60},
    {u"historyLoad", D::kBoolean, 0, kCmdHistoryLoad, 1, 61},
    {u"writeLog", D::kBoolean, 0, 0, 0, 62},
    {u"economy", D::kBoolean, kRedraw, kCmdEconomy, 0, 63},
};
// DescriptorOf indexes the table with the enum value, so a row and its enumerator have to be added
// at the same position. This check catches a differing count but not a differing order.
static_assert(std::size(kSettingsTable) == static_cast<size_t>(Setting::kCount));

// In writing order; the slots follow the field order of SoundFile.
constexpr SettingDescriptor kSoundTable[] = {
    {u"msgOut", D::kString, 0, 0, 0, kSoundSlot + 0},
    {u"msgSending", D::kString, 0, 0, 0, kSoundSlot + 4},
    {u"msgIn", D::kString, 0, 0, 0, kSoundSlot + 1},
    {u"connect", D::kString, 0, 0, 0, kSoundSlot + 2},
    {u"disconnect", D::kString, 0, 0, 0, kSoundSlot + 3},
    {u"notify", D::kString, 0, 0, 0, kSoundSlot + 5},
    {u"userOnline", D::kString, 0, 0, 0, kSoundSlot + 6},
};
// Here the table order is free, since GetSoundFile finds the slot by adding the enum value to
// kSoundSlot and does not look at the rows.
static_assert(std::size(kSoundTable) == static_cast<size_t>(SoundFile::kCount));

// In writing order.
constexpr SettingDescriptor kProxyTable[] = {
    {u"type", D::kInteger, 0, 0, 0, kProxyType},
    {u"host", D::kString, 0, 0, kProxyHostString, kProxyHost},
    {u"login", D::kString, 0, 0, 0, kProxyLogin},
    {u"passw", D::kString, 0, 0, 0, kProxyPassw},
};

// Put between the pieces when repeated entries are joined into one text on reading; WriteMultiLine
// splits the text at the same place again.
constexpr std::u16string_view kLineBreak = u"\r\n";

// Lets code that treats the tables alike, such as the reset and the slot check, walk them in one
// loop although their lengths differ.
struct TableRef {
    const SettingDescriptor* rows;
    size_t count;
};
constexpr TableRef kAllTables[] = {
    {kSettingsTable, std::size(kSettingsTable)},
    {kSoundTable, std::size(kSoundTable)},
    {kProxyTable, std::size(kProxyTable)},
};

// Runs at compile time over the rows of the three tables. Two rows with the same slot would
// overwrite each other's value, and a slot of kSlots or more would index past numbers_ and texts_;
// either one stops the build.
constexpr bool SlotsAreDistinct() {
    bool used[Settings::kSlots] = {};
    for (const TableRef& table : kAllTables) {
        for (size_t i = 0; i < table.count; ++i) {
            const uint8_t slot = table.rows[i].slot;
            if (slot >= Settings::kSlots || used[slot]) {
                return false;
            }
            used[slot] = true;
        }
    }
    return true;
}
static_assert(SlotsAreDistinct());

// For a string row defaultValue is the number of a string resource, not a value: 38 for the proxy
// host means GetString(38). 0 stands for an empty default.
WString DefaultText(const SettingDescriptor& d) {
    return d.defaultValue != 0 ? GetString(d.defaultValue) : WString();
}

WString NumberText(int64_t value) {
    return AsciiToWide(std::to_string(value));
}

// Texts written where a line break would end the entry early and let the rest of the
// value be read as lines of its own (or as a section header).
WString SingleLine(WStringView text) {
    // Characters are replaced one for one, so the length stays the same and a CR LF pair turns
    // into two blanks.
    WString out(text);
    std::replace(out.begin(), out.end(), u'\r', u' ');
    std::replace(out.begin(), out.end(), u'\n', u' ');
    return out;
}

// A line that would read back as a section header gets a trailing blank, which keeps it
// the entry or quote it was (a value keeps its trailing blanks).
WString KeptOffHeaders(WString line) {
    // The size test also keeps front() and back() away from an empty line. With it "[b]" becomes
    // "[b] ", while "[b]x" stays as it is.
    if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
        line += u' ';
    }
    return line;
}

// One entry per line of the value, each carrying the prefix ("key=" or "N=") again. A
// bare LF counts as a line break as well; left in the value it would split the entry.
void WriteMultiLine(LineWriter& writer, const WString& prefix, WStringView value) {
    // With the prefix "1=", the value "a\r\nb" gives the lines "1=a" and "1=b". A value without a
    // line break gives one line, and one that ends in a break gives a last line holding just the
    // prefix.
    size_t start = 0;
    for (;;) {
        const size_t lf = value.find(u'\n', start);
        if (lf == WStringView::npos) {
            writer.Line(prefix + WString(value.substr(start)));
            return;
        }
        size_t end = lf;
        // Drops the CR of a CR LF pair. The test end > start keeps the look back inside the
        // current line; for a value that begins with LF it also prevents reading before the first
        // character.
        if (end > start && value[end - 1] == u'\r') {
            --end;
        }
        writer.Line(prefix + WString(value.substr(start, end - start)));
        start = lf + 1;
    }
}

// A plain cast would turn a large number from the file into a negative one. 3000000000 becomes
// 2147483647 here.
int32_t ClampToInt32(uint32_t value) {
    return static_cast<int32_t>(std::min<uint32_t>(value, std::numeric_limits<int32_t>::max()));
}

// Guards the loader, which is shared by the whole process and not tied to one Settings object, so
// the object's own mutex_ would not protect it.
std::mutex& LoaderMutex() {
    static std::mutex mutex;
    return mutex;
}

Settings::SmileyLoader& Loader() {
    static Settings::SmileyLoader loader;
    return loader;
}

}  // namespace

// The enum value is the row number. In this table the slot equals the row number too, and
// ApplyClamps relies on that when it uses the enum value directly as an index into numbers_.
const SettingDescriptor& DescriptorOf(Setting setting) {
    return kSettingsTable[static_cast<size_t>(setting)];
}

// ---- IndexedList ----

template <typename Key, typename Value>
Value* Settings::IndexedList<Key, Value>::Find(const Key& key) {
    // index_ maps a key to its position in items_, which keeps the order of insertion. The pointer
    // holds until the next addition or removal, because items_ may move its elements, so callers
    // use it while they still hold mutex_.
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &items_[it->second].second;
}

template <typename Key, typename Value>
const Value* Settings::IndexedList<Key, Value>::Find(const Key& key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &items_[it->second].second;
}

template <typename Key, typename Value>
Value& Settings::IndexedList<Key, Value>::At(const Key& key) {
    // The new item will land at the current items_.size(), so that position is recorded before the
    // item is appended. An existing key keeps its position and its value, which is why assigning
    // through At replaces a value without changing the order.
    const auto [it, added] = index_.try_emplace(key, items_.size());
    if (added) {
        items_.emplace_back(key, Value());
    }
    return items_[it->second].second;
}

template <typename Key, typename Value>
bool Settings::IndexedList<Key, Value>::Erase(const Key& key) {
    const auto it = index_.find(key);
    if (it == index_.end()) {
        return false;
    }
    // Items behind the removed one move down by one, which makes their recorded positions wrong.
    // The index is therefore built anew: after removing position 1 of 4, the old positions 2 and 3
    // become 1 and 2.
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(it->second));
    index_.clear();
    for (size_t i = 0; i < items_.size(); ++i) {
        index_.emplace(items_[i].first, i);
    }
    return true;
}

template <typename Key, typename Value>
void Settings::IndexedList<Key, Value>::Clear() {
    items_.clear();
    index_.clear();
}

// ---- Settings ----

Settings::Settings() {
    ResetDefaults();
}

Settings::~Settings() = default;

RwLock& Settings::GetLock() {
    // The lock returned is the global document lock, shared with its other users. It is separate
    // from mutex_, which the methods here take for themselves.
    return GlobalDocumentLock();
}

void Settings::ResetDefaults() {
    std::lock_guard lock(mutex_);
    ResetDefaultsLocked();
    // The defaults also become the merge base, so a value set after this counts as a change made
    // by the program.
    fileState_ = CaptureLocked();
}

// The caller holds mutex_. Both arrays get a value for every slot in the tables: a string row has
// its number zeroed and a number row its text cleared, so two states compare equal whenever their
// real values do. The reader's position is reset as well, so a following read begins outside any
// section.
void Settings::ResetDefaultsLocked() {
    for (const TableRef& table : kAllTables) {
        for (size_t i = 0; i < table.count; ++i) {
            const D& d = table.rows[i];
            if (d.type == D::kString) {
                texts_[d.slot] = DefaultText(d);
                numbers_[d.slot].store(0, std::memory_order_relaxed);
            } else {
                texts_[d.slot].clear();
                numbers_[d.slot].store(d.defaultValue, std::memory_order_relaxed);
            }
        }
    }
    profiles_.Clear();
    statusTexts_.Clear();
    xStatusTexts_.Clear();
    smileyPacks_.Clear();
    smileyMenu_.Clear();
    quotes_.clear();
    noSmileyPack_.store(false);
    builtInSmileyMenu_.store(false);
    section_ = Section::kNone;
    profile_.clear();
    lastDescriptor_ = nullptr;
}

void Settings::SetSmileyLoader(SmileyLoader loader) {
    std::lock_guard lock(LoaderMutex());
    // Load copies the loader out when it runs, so a loader set here takes effect at the next Load.
    Loader() = std::move(loader);
}

// Puts a status above 12 or an xstatus above 32 back to 0; 12 and 32 themselves stay. The values
// are stored without SetDirty, so a clamp does not by itself ask for a save.
void Settings::ApplyClamps() {
    if (Get(Setting::status) > 12) {
        numbers_[static_cast<size_t>(Setting::status)].store(0);
    }
    if (Get(Setting::xstatus) > 32) {
        numbers_[static_cast<size_t>(Setting::xstatus)].store(0);
    }
}

void Settings::Load() {
    // Reading adds to what is already there: quotes are appended and status texts are joined to
    // the stored ones. Without the reset a second Load would double them. If the file cannot be
    // read, the defaults remain.
    ResetDefaults();
    ReadFile(*this, DataFolder() + "settings.txt");
    {
        // Before the clamps and the smiley loader: what they change is the program's own.
        std::lock_guard lock(mutex_);
        fileState_ = CaptureLocked();
    }
    ApplyClamps();
    // The loader is copied under its mutex and called with neither that mutex nor mutex_ held, so
    // it can use the locking methods of this object and may even install another loader.
    SmileyLoader loader;
    {
        std::lock_guard lock(LoaderMutex());
        loader = Loader();
    }
    if (loader) {
        loader(*this);
    }
    // What was just read is what the file holds; nothing is waiting to be saved.
    ClearDirty();
    // Comes last so that logging follows the value just read, or the default when the file has no
    // such entry.
    SetLogEnabled(IsOn(Setting::writeLog));
}

bool Settings::Save() {
    // A false result therefore means either that nothing was waiting to be saved or that the file
    // could not be written.
    if (!IsDirty()) {
        return false;
    }
    const std::string path = DataFolder() + "settings.txt";
    // Held over the merge, the write and the update of fileState_, so that no Reload or second
    // Save can change the merge base or writtenState_ in between.
    std::lock_guard merge(mergeMutex_);
    // Takes in what changed in the file since it was last read, so that the write does not undo
    // it. The result does not matter here, because the file is written either way.
    MergeFileLocked(path);
    if (!WriteFile(*this, path, false)) {
        return false;
    }
    std::lock_guard lock(mutex_);
    // Write has left the state the new file reads back as in writtenState_; from now on that is
    // the base against which changes are measured.
    fileState_ = std::move(writtenState_);
    return true;
}

// True when the file brought a change into memory. The clamps and the log switch are applied again
// only then; the smiley loader is not run.
bool Settings::Reload() {
    std::lock_guard merge(mergeMutex_);
    const bool changed = MergeFileLocked(DataFolder() + "settings.txt");
    if (changed) {
        ApplyClamps();
        SetLogEnabled(IsOn(Setting::writeLog));
    }
    return changed;
}

bool Settings::ReadState(const std::string& path, State& state) {
    // The file is read into a temporary object that starts with the defaults, so keys missing from
    // the file count as default values and the live object stays untouched.
    Settings file;
    if (!ReadFile(file, path)) {
        return false;
    }
    std::lock_guard lock(file.mutex_);
    state = file.CaptureLocked();
    return true;
}

// The caller holds mergeMutex_. The file is read before mutex_ is taken, so other threads can
// still use the settings during the disk access. Returns true only if the values in memory had to
// change.
bool Settings::MergeFileLocked(const std::string& path) {
    State theirs;
    if (!ReadState(path, theirs)) {
        return false;  // a file being replaced or deleted by hand is not an order to forget
    }
    std::lock_guard lock(mutex_);
    // The file is as it was last known, so whatever differs in memory is the program's own change
    // and there is nothing to take over.
    if (theirs == fileState_) {
        return false;
    }
    const State ours = CaptureLocked();
    const State merged = Merge(fileState_, ours, theirs);
    ApplyLocked(ours, merged);
    // The file's content becomes the new base, even where our value won. With base 0, ours 5 and
    // theirs 3, memory keeps 5 and the base becomes 3, so 5 still counts as our change at the next
    // merge.
    fileState_ = std::move(theirs);
    return merged != ours;
}

namespace {

// A linear search, run several times for each key by MergeKeyed, so the cost of a merge grows with
// the square of the list length.
template <typename K, typename V>
const V* FindIn(const std::vector<std::pair<K, V>>& items, const K& key) {
    for (const auto& item : items) {
        if (item.first == key) {
            return &item.second;
        }
    }
    return nullptr;
}

// Treats a missing item as a value of its own: two missing items are the same, while a missing one
// and an empty text differ.
bool Same(const auto* a, const auto* b) {
    return a == nullptr ? b == nullptr : b != nullptr && *a == *b;
}

// A keyed list merged item by item: where ours differs from the base (changed, added or
// removed) ours wins, otherwise theirs stands. Theirs' order first, then ours' additions.
template <typename K, typename V, typename MergeItem>
std::vector<std::pair<K, V>> MergeKeyed(const std::vector<std::pair<K, V>>& base,
                                        const std::vector<std::pair<K, V>>& ours,
                                        const std::vector<std::pair<K, V>>& theirs,
                                        MergeItem mergeItem) {
    // Example: base {a, b}, ours {b, c}, theirs {a, b, d}, with b unchanged. Ours removed a, so it
    // goes; b and d come from theirs; c is our addition and is put last. The result is b, d, c.
    std::vector<std::pair<K, V>> out;
    auto take = [&](const K& key) {
        V value;
        // mergeItem gets null for a side that lacks the key and returns false when the item is to
        // be left out of the result.
        if (mergeItem(FindIn(base, key), FindIn(ours, key), FindIn(theirs, key), value)) {
            out.emplace_back(key, std::move(value));
        }
    };
    for (const auto& [key, value] : theirs) {
        take(key);
    }
    // This pass also meets items that the file has lost. If ours still equals the base, the
    // missing one on the other side is chosen and the item disappears.
    for (const auto& [key, value] : ours) {
        if (FindIn(theirs, key) == nullptr) {
            take(key);
        }
    }
    return out;
}

template <typename V>
bool MergeValue(const V* base, const V* ours, const V* theirs, V& out) {
    // Ours counts only where it differs from the base. If the chosen side has no such item, it was
    // removed there, and false drops it from the result.
    const V* chosen = Same(ours, base) ? theirs : ours;
    if (chosen == nullptr) {
        return false;
    }
    out = *chosen;
    return true;
}

}  // namespace

Settings::State Settings::Merge(const State& base, const State& ours, const State& theirs) {
    State out;
    for (size_t i = 0; i < kSlots; ++i) {
        // Decided slot by slot, so a change to one setting in the file and a change to another in
        // memory both survive.
        out.numbers[i] = ours.numbers[i] != base.numbers[i] ? ours.numbers[i] : theirs.numbers[i];
        out.texts[i] = ours.texts[i] != base.texts[i] ? ours.texts[i] : theirs.texts[i];
    }
    using Entries = std::vector<std::pair<WString, WString>>;
    out.profiles = MergeKeyed(
        base.profiles, ours.profiles, theirs.profiles,
        [](const Entries* b, const Entries* o, const Entries* t, Entries& entries) {
            // Whether the section exists follows whoever changed that; its entries are
            // merged one by one.
            const bool exists = (o != nullptr) != (b != nullptr) ? o != nullptr : t != nullptr;
            // If the file lost a profile that exists in both base and ours, the profile goes, even
            // when we changed an entry in it. If we removed it, it stays removed, whatever the
            // file did to its entries.
            if (!exists) {
                return false;
            }
            // Stands in for a side that lacks the section. If both sides added a profile of the
            // same name, the base is empty: entries from both are kept, and ours wins where a key
            // has two values.
            const Entries none;
            entries = MergeKeyed(b ? *b : none, o ? *o : none, t ? *t : none, MergeValue<WString>);
            return true;
        });
    out.statusTexts =
        MergeKeyed(base.statusTexts, ours.statusTexts, theirs.statusTexts, MergeValue<WString>);
    out.xStatusTexts =
        MergeKeyed(base.xStatusTexts, ours.xStatusTexts, theirs.xStatusTexts, MergeValue<WString>);
    out.smileyPacks =
        MergeKeyed(base.smileyPacks, ours.smileyPacks, theirs.smileyPacks, MergeValue<WString>);
    // The smiley menu and the quotes are lists in their own order: taken whole.
    out.smileyMenu = ours.smileyMenu != base.smileyMenu ? ours.smileyMenu : theirs.smileyMenu;
    out.quotes = ours.quotes != base.quotes ? ours.quotes : theirs.quotes;
    return out;
}

// The caller holds mutex_, which keeps the texts and lists still while they are copied. Numbers
// can change during the copy, because Set stores them without the mutex; ApplyLocked allows for
// that.
Settings::State Settings::CaptureLocked() const {
    State state;
    for (size_t i = 0; i < kSlots; ++i) {
        state.numbers[i] = numbers_[i].load(std::memory_order_relaxed);
    }
    state.texts = texts_;
    for (const auto& [name, entries] : profiles_.Items()) {
        state.profiles.emplace_back(name, entries.Items());
    }
    state.statusTexts = statusTexts_.Items();
    state.xStatusTexts = xStatusTexts_.Items();
    state.smileyPacks = smileyPacks_.Items();
    state.smileyMenu = smileyMenu_.Items();
    state.quotes = quotes_;
    return state;
}

void Settings::ApplyLocked(const State& from, const State& to) {
    for (size_t i = 0; i < kSlots; ++i) {
        int32_t expected = from.numbers[i];
        if (to.numbers[i] != expected) {
            // Set does not take mutex_, so a number may have changed since it was captured. The
            // exchange succeeds only while the slot still holds the captured value: with 1
            // captured and 0 merged, a 5 set in the meantime stays.
            numbers_[i].compare_exchange_strong(expected, to.numbers[i]);
        }
    }
    texts_ = to.texts;
    // Clearing first and adding in the order of the merged state gives the list that order;
    // assigning into the old list would leave removed items behind.
    auto refill = [](auto& list, const auto& items) {
        list.Clear();
        for (const auto& [key, value] : items) {
            list.At(key) = value;
        }
    };
    if (to.profiles != from.profiles) {
        profiles_.Clear();
        for (const auto& [name, entries] : to.profiles) {
            refill(profiles_.At(name), entries);
        }
    }
    refill(statusTexts_, to.statusTexts);
    refill(xStatusTexts_, to.xStatusTexts);
    refill(smileyPacks_, to.smileyPacks);
    refill(smileyMenu_, to.smileyMenu);
    quotes_ = to.quotes;
}

// Serves both the query for a menu item's state and its execution. The result says whether a
// redraw is needed, not whether the command was known; that is reported through SetChanged.
bool Settings::ToggleByCommand(CommandItem& command) {
    const SettingDescriptor* found = nullptr;
    for (const auto& d : kSettingsTable) {
        // Command 0 marks a row without a menu item. Without the first test a command with the id
        // 0 would match the first such row.
        if (d.command != 0 && d.command == command.GetId()) {
            found = &d;
            break;
        }
    }
    if (!found || found->type == D::kString) {
        return false;
    }
    command.SetChanged(true);  // handled
    std::atomic<int32_t>& field = numbers_[found->slot];
    // On a query the item is merely enabled and given its check mark; the setting stays unchanged.
    if (!command.IsExecute()) {
        command.SetEnabled(true);
        command.SetChecked(field.load() != 0);
        return false;
    }
    // Integer rows with a command, such as autokey, are switched in the same way: a 3 turns into 0
    // and the next toggle gives 1, not 3.
    field.store(field.load() == 0 ? 1 : 0);
    SetDirty();
    if (found->slot == static_cast<uint8_t>(Setting::writeLog)) {
        SetLogEnabled(field.load() != 0);
    }
    return (found->flags & kRedraw) != 0;
}

// ---- typed access ----

int32_t Settings::Get(Setting setting) const {
    const D& d = DescriptorOf(setting);
    return d.type == D::kString ? 0 : numbers_[d.slot].load(std::memory_order_relaxed);
}

void Settings::Set(Setting setting, int32_t value) {
    const D& d = DescriptorOf(setting);
    if (d.type == D::kString) {
        return;
    }
    // Booleans are stored as 0 or 1, so a 5 becomes 1. Write compares the number with the default
    // and would otherwise put out an entry for a value that means the same.
    if (d.type == D::kBoolean) {
        value = value != 0 ? 1 : 0;
    }
    numbers_[d.slot].store(value, std::memory_order_relaxed);
    SetDirty();
    if (setting == Setting::writeLog) {
        SetLogEnabled(value != 0);
    }
}

WString Settings::GetText(Setting setting) const {
    const D& d = DescriptorOf(setting);
    if (d.type != D::kString) {
        return WString();
    }
    // The text is returned as a copy made under the mutex, because another thread may replace the
    // stored one right after.
    std::lock_guard lock(mutex_);
    return texts_[d.slot];
}

void Settings::SetText(Setting setting, WStringView text) {
    const D& d = DescriptorOf(setting);
    if (d.type != D::kString) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        texts_[d.slot].assign(text);
    }
    SetDirty();
}

WString Settings::GetSoundFile(SoundFile sound) const {
    std::lock_guard lock(mutex_);
    // For example, the enum value 4 gives slot 68, which is the msgSending row, although that row
    // stands second in the table.
    return texts_[kSoundSlot + static_cast<size_t>(sound)];
}

void Settings::SetSoundFile(SoundFile sound, WStringView path) {
    {
        std::lock_guard lock(mutex_);
        texts_[kSoundSlot + static_cast<size_t>(sound)].assign(path);
    }
    SetDirty();
}

ProxySettings Settings::GetProxy() const {
    ProxySettings proxy;
    proxy.type = numbers_[kProxyType].load(std::memory_order_relaxed);
    // The three texts are copied under one lock, so host, login and passw belong together even
    // while another thread calls SetProxy.
    std::lock_guard lock(mutex_);
    proxy.host = texts_[kProxyHost];
    proxy.login = texts_[kProxyLogin];
    proxy.passw = texts_[kProxyPassw];
    return proxy;
}

void Settings::SetProxy(const ProxySettings& proxy) {
    {
        std::lock_guard lock(mutex_);
        texts_[kProxyHost] = proxy.host;
        texts_[kProxyLogin] = proxy.login;
        texts_[kProxyPassw] = proxy.passw;
        numbers_[kProxyType].store(proxy.type, std::memory_order_relaxed);
    }
    SetDirty();
}

int32_t Settings::GetProxyType() const {
    return numbers_[kProxyType].load(std::memory_order_relaxed);
}

void Settings::SetProxyType(int32_t type) {
    numbers_[kProxyType].store(type, std::memory_order_relaxed);
    SetDirty();
}

namespace {

// Callers hold mutex_ during the copy; the vector returned is independent of the list and can be
// used after the lock is gone.
template <typename List>
std::vector<IndexedText> CopyIndexed(const List& list) {
    std::vector<IndexedText> out;
    out.reserve(list.Items().size());
    for (const auto& [index, text] : list.Items()) {
        out.push_back({index, text});
    }
    return out;
}

template <typename List>
std::vector<KeyValue> CopyEntries(const List& list) {
    std::vector<KeyValue> out;
    out.reserve(list.Items().size());
    for (const auto& [key, value] : list.Items()) {
        out.push_back({key, value});
    }
    return out;
}

}  // namespace

WString Settings::GetStatusText(uint16_t index) const {
    std::lock_guard lock(mutex_);
    // Indexes count from 0 here and from 1 in the file. An unknown index and a stored empty text
    // both give an empty string.
    const WString* text = statusTexts_.Find(index);
    return text ? *text : WString();
}

void Settings::SetStatusText(uint16_t index, WStringView text) {
    {
        std::lock_guard lock(mutex_);
        // An empty text stays in the list until the settings are read again, but Write leaves it
        // out.
        statusTexts_.At(index).assign(text);
    }
    SetDirty();
}

std::vector<IndexedText> Settings::StatusTexts() const {
    std::lock_guard lock(mutex_);
    return CopyIndexed(statusTexts_);
}

WString Settings::GetXStatusText(uint16_t index) const {
    std::lock_guard lock(mutex_);
    const WString* text = xStatusTexts_.Find(index);
    return text ? *text : WString();
}

void Settings::SetXStatusText(uint16_t index, WStringView text) {
    {
        std::lock_guard lock(mutex_);
        xStatusTexts_.At(index).assign(text);
    }
    SetDirty();
}

std::vector<IndexedText> Settings::XStatusTexts() const {
    std::lock_guard lock(mutex_);
    return CopyIndexed(xStatusTexts_);
}

std::vector<KeyValue> Settings::SmileyPacks() const {
    std::lock_guard lock(mutex_);
    return CopyEntries(smileyPacks_);
}

void Settings::SetSmileyPack(WStringView key, WStringView value) {
    {
        std::lock_guard lock(mutex_);
        smileyPacks_.At(WString(key)).assign(value);
    }
    SetDirty();
}

std::vector<KeyValue> Settings::SmileyMenu() const {
    std::lock_guard lock(mutex_);
    return CopyEntries(smileyMenu_);
}

void Settings::SetSmileyMenu(std::vector<KeyValue> entries) {
    {
        std::lock_guard lock(mutex_);
        smileyMenu_.Clear();
        for (auto& entry : entries) {
            // If a key occurs twice, the entry keeps the place of the first and takes the value of
            // the last.
            smileyMenu_.At(entry.key) = std::move(entry.value);
        }
    }
    SetDirty();
}

std::vector<WString> Settings::Quotes() const {
    std::lock_guard lock(mutex_);
    return quotes_;
}

void Settings::AddQuote(WStringView quote) {
    // Write skips empty quotes, so one accepted here would vanish with the next save. Equal quotes
    // are not filtered out.
    if (quote.empty()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        quotes_.emplace_back(quote);
    }
    SetDirty();
}

bool Settings::RemoveQuote(WStringView quote) {
    {
        std::lock_guard lock(mutex_);
        // Only the first equal quote is removed; further copies stay.
        const auto it = std::find(quotes_.begin(), quotes_.end(), quote);
        if (it == quotes_.end()) {
            return false;
        }
        quotes_.erase(it);
    }
    SetDirty();
    return true;
}

// ---- profiles ----

std::vector<WString> Settings::ProfileNames() const {
    std::lock_guard lock(mutex_);
    std::vector<WString> names;
    names.reserve(profiles_.Items().size());
    for (const auto& [name, entries] : profiles_.Items()) {
        names.push_back(name);
    }
    return names;
}

bool Settings::HasProfile(WStringView name) const {
    std::lock_guard lock(mutex_);
    return profiles_.Find(WString(name)) != nullptr;
}

bool Settings::AddProfile(WStringView name) {
    if (name.empty()) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        if (profiles_.Find(WString(name))) {
            return false;
        }
        // At creates the profile with no entries. Write still puts out its header, and that is
        // enough for it to exist after the next read.
        profiles_.At(WString(name));
    }
    SetDirty();
    return true;
}

bool Settings::RemoveProfile(WStringView name) {
    {
        std::lock_guard lock(mutex_);
        if (!profiles_.Erase(WString(name))) {
            return false;
        }
    }
    SetDirty();
    return true;
}

std::vector<KeyValue> Settings::ProfileEntries(WStringView name) const {
    std::lock_guard lock(mutex_);
    const EntryList* entries = profiles_.Find(WString(name));
    // An unknown profile and one without entries give the same empty result; HasProfile tells them
    // apart.
    return entries ? CopyEntries(*entries) : std::vector<KeyValue>();
}

bool Settings::GetProfileEntry(WStringView name, WStringView key, WString& value) const {
    // Cleared before the search, so after a false result the caller holds an empty string and not
    // an old value.
    value.clear();
    std::lock_guard lock(mutex_);
    const EntryList* entries = profiles_.Find(WString(name));
    const WString* found = entries ? entries->Find(WString(key)) : nullptr;
    if (!found) {
        return false;
    }
    value = *found;
    return true;
}

void Settings::SetProfileEntry(WStringView name, WStringView key, WStringView value) {
    if (name.empty()) {
        return;  // such a section could not be read back
    }
    {
        std::lock_guard lock(mutex_);
        // Creates the profile and the entry where they are missing. An entry with an empty key or
        // value is held in memory but is not written to the file.
        profiles_.At(WString(name)).At(WString(key)).assign(value);
    }
    SetDirty();
}

bool Settings::EraseProfileEntry(WStringView name, WStringView key) {
    {
        std::lock_guard lock(mutex_);
        EntryList* entries = profiles_.Find(WString(name));
        // Erasing the last entry leaves the profile itself in place; RemoveProfile takes that
        // away.
        if (!entries || !entries->Erase(WString(key))) {
            return false;
        }
    }
    SetDirty();
    return true;
}

// ---- reading ----

void Settings::OnLine(uint64_t, int kind, std::string_view line) {
    // Taken once per line. OnHeader, OnEntry and ApplyDescriptor run under it and must not lock
    // again.
    std::lock_guard lock(mutex_);
    switch (kind) {
        case kHeader:
            OnHeader(line);
            break;
        case kEntry:
            OnEntry(line);
            break;
        default:
            // Any other kind of line closes the current section, and entries after it are ignored
            // until the next header.
            section_ = Section::kNone;
            profile_.clear();
            break;
    }
}

// Compares the whole line including its brackets, with case: "[sound]" is a fixed section, while
// "[Sound]" is taken as a profile. Write asks the same function, so both directions agree on which
// names are reserved.
Settings::Section Settings::FixedSection(std::string_view header) {
    static constexpr std::pair<std::string_view, Section> kFixed[] = {
        {"[settings]", Section::kSettings},     {"[sound]", Section::kSound},
        {"[proxy]", Section::kProxy},           {"[status]", Section::kStatus},
        {"[xstatus]", Section::kXStatus},       {"[smiles]", Section::kSmiles},
        {"[smilesMenu]", Section::kSmilesMenu}, {"[quotes]", Section::kQuotes},
    };
    for (const auto& [name, section] : kFixed) {
        if (header == name) {
            return section;
        }
    }
    return Section::kNone;
}

void Settings::OnHeader(std::string_view line) {
    if (const Section fixed = FixedSection(line); fixed != Section::kNone) {
        section_ = fixed;
        return;
    }
    // Strips the brackets at both ends however many there are. For "[[sound]]" first is 2 and last
    // is 6, so the profile is called "sound".
    const size_t first = line.find_first_not_of('[');
    const size_t last = line.find_last_not_of(']');
    // A header made of brackets alone has no name. In "[]" first is 1 and last is 0; in "[[["
    // first is not found. Entries that follow are ignored rather than added to the section before.
    if (first == std::string_view::npos || last == std::string_view::npos || last < first) {
        section_ = Section::kIgnored;
        return;
    }
    WString name = Utf8ToWide(line.substr(first, last - first + 1));
    // The section exists from its header on, so that a profile without entries survives
    // a save and a reload.
    profiles_.At(name);
    profile_ = std::move(name);
    section_ = Section::kProfile;
}

// Looks the key up in one table and stores the value in the slot of its row. False means the key
// is unknown, which also ends a run of continued lines in OnEntry.
bool Settings::ApplyDescriptor(const SettingDescriptor* table, size_t count, WStringView key,
                               WStringView value, bool continuation) {
    const SettingDescriptor* d = nullptr;
    for (size_t i = 0; i < count; ++i) {
        if (table[i].key == key) {
            d = &table[i];
            break;
        }
    }
    if (!d) {
        return false;
    }
    switch (d->type) {
        case D::kString: {
            WString& text = texts_[d->slot];
            // A key repeated directly after itself adds a line: "ICQservers=a" and then
            // "ICQservers=b" give "a\r\nb". The first of the run replaces the default text, and so
            // does a repeat that comes after some other key.
            if (continuation && lastDescriptor_ == d) {
                if (!text.empty()) {
                    text += kLineBreak;
                }
                text += value;
            } else {
                text.assign(value);
            }
            break;
        }
        case D::kInteger:
            numbers_[d->slot].store(ClampToInt32(ParseDecimal(value)), std::memory_order_relaxed);
            break;
        case D::kBoolean:
            numbers_[d->slot].store(ParseDecimal(value) != 0 ? 1 : 0, std::memory_order_relaxed);
            break;
        case D::kUnsigned16:
            break;  // the owner of such a field reads it itself
    }
    // Remembered for number rows as well, so that a number entry between two equal string keys
    // ends the run.
    lastDescriptor_ = d;
    return true;
}

void Settings::OnEntry(std::string_view line) {
    if (section_ == Section::kNone || section_ == Section::kIgnored) {
        lastDescriptor_ = nullptr;
        return;
    }
    const WString text = Utf8ToWide(line);
    // Handled before the line is split at "=", so a quote containing that sign is kept whole.
    // Quotes accept any entry line, including repeated ones.
    if (section_ == Section::kQuotes) {
        quotes_.push_back(text);
        lastDescriptor_ = nullptr;
        return;
    }
    WStringView key;
    WStringView value;
    if (!SplitEntry(WStringView(text), key, value)) {
        lastDescriptor_ = nullptr;
        return;
    }
    bool handled = false;
    switch (section_) {
        case Section::kSettings:
            // Only this table passes true, matching Write, which splits the texts of this table
            // over several lines and puts those of the sounds and the proxy on one.
            handled = ApplyDescriptor(kSettingsTable, std::size(kSettingsTable), key, value, true);
            break;
        case Section::kSound:
            handled = ApplyDescriptor(kSoundTable, std::size(kSoundTable), key, value, false);
            break;
        case Section::kProxy:
            handled = ApplyDescriptor(kProxyTable, std::size(kProxyTable), key, value, false);
            break;
        case Section::kStatus:
        case Section::kXStatus: {
            // The file counts from 1, so "1=" goes to index 0. 0 is refused, since subtracting 1
            // would wrap around to 65535.
            const uint16_t number = static_cast<uint16_t>(ParseDecimal(key) & 0xFFFF);
            if (number != 0 && !value.empty()) {
                auto& list = section_ == Section::kStatus ? statusTexts_ : xStatusTexts_;
                // Lines with the same number are joined even when other numbers stand between
                // them, unlike the continued texts of the settings table.
                WString& stored = list.At(static_cast<uint16_t>(number - 1));
                if (!stored.empty()) {
                    stored += kLineBreak;
                }
                stored += value;
            }
            break;
        }
        case Section::kSmiles:
        case Section::kSmilesMenu:
            if (!value.empty()) {
                (section_ == Section::kSmiles ? smileyPacks_ : smileyMenu_).At(WString(key)) =
                    WString(value);
            }
            break;
        case Section::kProfile:
            // OnHeader has already created the profile. A repeated key replaces the value and
            // keeps its first place.
            profiles_.At(profile_).At(WString(key)) = WString(value);
            break;
        default:
            break;
    }
    // Sections that do not use a table leave handled false, so an entry there also ends a run of
    // continued lines.
    if (!handled) {
        lastDescriptor_ = nullptr;
    }
}

// ---- writing ----

void Settings::Write(LineWriter& writer) {
    // Held until the end so that the file shows the texts and lists at one moment. The caller must
    // not hold mutex_; Save holds just mergeMutex_ at this point.
    std::lock_guard lock(mutex_);
    auto writeTable = [&](const SettingDescriptor* table, size_t count, bool multiLine) {
        for (size_t i = 0; i < count; ++i) {
            const D& d = table[i];
            const WString prefix = WString(d.key) + u"=";
            if (d.type == D::kString) {
                const WString& text = texts_[d.slot];
                // Values equal to the default are left out and come back through the reset before
                // the next read. The file thus follows a default that changes later, unless the
                // value was set to something else.
                if (text.empty() || text == DefaultText(d)) {
                    continue;
                }
                if (multiLine) {
                    WriteMultiLine(writer, prefix, text);
                } else {
                    writer.Line(prefix + SingleLine(text));
                }
                continue;
            }
            const int32_t value = numbers_[d.slot].load(std::memory_order_relaxed);
            if (value == static_cast<int32_t>(d.defaultValue)) {
                continue;
            }
            if (d.type == D::kUnsigned16) {
                writer.Line(prefix + NumberText(static_cast<uint16_t>(value)));
            } else if (d.type == D::kBoolean) {
                writer.Line(prefix + (value != 0 ? u"1" : u"0"));
            } else {
                writer.Line(prefix + NumberText(value));
            }
        }
    };
    auto writeIndexed = [&](const IndexedList<uint16_t, WString>& list) {
        for (const auto& [index, text] : list.Items()) {
            if (!text.empty()) {
                // Turns the index back into the file's count from 1: index 0 with the text
                // "a\r\nb" gives "1=a" and "1=b", which the reader joins again.
                WriteMultiLine(writer, NumberText(index + 1) + u"=", text);
            }
        }
    };
    auto writeEntries = [&](const EntryList& list) {
        for (const auto& [key, value] : list.Items()) {
            if (!key.empty() && !value.empty()) {
                // "[beer]=[b]" would read back as the header of a profile.
                writer.Line(KeptOffHeaders(SingleLine(key) + u"=" + SingleLine(value)));
            }
        }
    };

    writer.Line(u"[settings]");
    writeTable(kSettingsTable, std::size(kSettingsTable), true);
    writer.Line(u"[sound]");
    writeTable(kSoundTable, std::size(kSoundTable), false);
    writer.Line(u"[proxy]");
    writeTable(kProxyTable, std::size(kProxyTable), false);
    writer.Line(u"[status]");
    writeIndexed(statusTexts_);
    writer.Line(u"[xstatus]");
    writeIndexed(xStatusTexts_);
    writer.Line(u"[smiles]");
    writeEntries(smileyPacks_);
    // While the menu is the built-in one the whole section is left out, header included, so it
    // does not read back as a menu chosen by the user.
    if (!builtInSmileyMenu_.load()) {
        writer.Line(u"[smilesMenu]");
        writeEntries(smileyMenu_);
    }
    writer.Line(u"[quotes]");
    for (const WString& quote : quotes_) {
        if (quote.empty()) {
            continue;
        }
        // A quote such as "[proxy]" (it may come from a received message) would read back
        // as a section header.
        writer.Line(KeptOffHeaders(SingleLine(quote)));
    }
    for (const auto& [name, entries] : profiles_.Items()) {
        WString header = u"[" + SingleLine(name) + u"]";
        // A profile named like a fixed section would read back as that section and take
        // its place. The reader strips repeated brackets from a profile's name, so a
        // second pair keeps it a profile of the same name.
        if (FixedSection(WideToUtf8(header)) != Section::kNone) {
            header = u"[" + header + u"]";
        }
        // Written for a profile without entries too, since the header alone makes it exist on
        // reading.
        writer.Line(header);
        writeEntries(entries);
    }
    // What the file will hold, as it reads back, for the next merge.
    Settings written;
    // Reading the bytes back is more exact than copying the values: breaks turned to blanks, added
    // blanks and left-out entries would otherwise look like changes in the file at the next merge.
    ReadBytes(written, writer.Bytes());
    // Taken after ReadBytes because OnLine locks the same mutex for its line. It belongs to the
    // local object, so it does not clash with the lock this method already holds.
    std::lock_guard writtenLock(written.mutex_);
    writtenState_ = written.CaptureLocked();
}

Settings& GetSettings() {
    // Built with the defaults on the first call, which the language makes thread-safe. The file's
    // values are not there until Load has run.
    static Settings settings;
    return settings;
}

}  // namespace zavrik
