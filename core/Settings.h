#pragma once
// All user preferences, persisted in settings.txt of the data folder. The user-interface
// thread changes them, connection threads read them, the housekeeping thread saves them.
// Numeric values are atomics; texts, lists and profile sections are guarded by mutex_
// (getters return copies). Write takes mutex_, so a save sees a consistent set of texts.
// settings.txt may also be edited by hand while the program runs: Reload and Save merge
// the file with the record (mergeMutex_ keeps them one at a time), taking from the file
// everything the program has not changed itself since the file was last read or written.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/IniFile.h"
#include "core/Text.h"

namespace zavrik {

class CommandItem;

// The [settings] keys, in table order (which is also the writing order).
enum class Setting : uint8_t {
    ICQservers,
    onlyonline,
    columns,
    autoconnect,
    sendclose,
    showhistory,
    notify,
    animation,
    savehistory,
    vibro,
    vibromode,
    vibrochannel,
    lightchannel,
    autokey,
    sendbyenter,
    sendbydbl,
    sound,
    showx,
    gradient,
    colorsheme,
    checkinternet,
    showkeys,
    status,
    xstatus,
    smiles,
    notifyMsg,
    lightMsg,
    tryunlimited,
    md5login,
    showenter,
    showinfo,
    startminimize,
    fullscreen,
    unsleep,
    onlylist,
    limitsound,
    historyinv,
    automessage,
    animatesmiles,
    hwkeyoff,
    zoomsmiles,
    sleepvibro,
    menusimple,
    autoclose,
    showtray,
    unicode,
    displayon,
    scroll2x,
    ICQSever,
    typenotify,
    iphide,
    lightOff,
    minimize,
    newMenu,
    lightAlt,
    ping,
    menuex,
    antispam,
    spamAsk,
    spamAnsver,
    spamOK,
    historyLoad,
    writeLog,
    economy,
    kCount
};

// The [sound] keys, in field order.
enum class SoundFile : uint8_t {
    msgOut,
    msgIn,
    connect,
    disconnect,
    msgSending,
    notify,
    userOnline,
    kCount
};

// One row of a settings table.
struct SettingDescriptor {
    enum Type : uint8_t { kString = 0, kUnsigned16 = 1, kInteger = 2, kBoolean = 3 };
    static constexpr uint8_t kRedraw = 0x01;  // toggling it changes what is drawn

    std::u16string_view key;
    Type type;
    uint8_t flags;
    uint16_t command;       // menu command that toggles it, 0 = none
    uint16_t defaultValue;  // the value, or for strings the string-table id (0 = empty)
    uint8_t slot;           // where the value lives inside Settings
};

// The [settings] table, in table order; indexed by Setting.
const SettingDescriptor& DescriptorOf(Setting setting);

struct ProxySettings {
    WString host;
    int32_t type = 0;  // 0 direct, 1 SOCKS 4, 2 SOCKS 5, 3 SOCKS 5 + DNS, 4 HTTP
    WString login;
    WString passw;
};

struct KeyValue {
    WString key;
    WString value;
    bool operator==(const KeyValue&) const = default;
};

// A status or extended-status text: index is the status number minus one.
struct IndexedText {
    uint16_t index = 0;
    WString text;
    bool operator==(const IndexedText&) const = default;
};

class Settings final : public IniFile {
public:
    // Runs at the end of Load, before logging is configured, to read the smiley packs.
    using SmileyLoader = std::function<void(Settings&)>;
    // Value slots: the [settings] values, then [sound], then [proxy].
    static constexpr size_t kSlots = 75;

    Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    RwLock& GetLock() override;
    ~Settings() override;
    void Write(LineWriter& writer) override;
    void OnLine(uint64_t position, int kind, std::string_view line) override;

    // Every value back to its default, every list and profile emptied, smiley flags cleared.
    void ResetDefaults();
    // Defaults, then settings.txt of the data folder (missing or empty: defaults), then
    // the range clamps, the smiley loader and the log switch.
    void Load();
    // Writes settings.txt (owner-only, replaced atomically) when something changed. What
    // someone else wrote to the file since it was last read is merged in first, so only
    // the program's own changes replace values of the file. True when the file was written.
    bool Save();
    // Reads settings.txt again after an outside change and takes over what changed there,
    // keeping the program's own changes that are not saved yet (they win over the file's).
    // A missing or empty file changes nothing. True when some value changed.
    bool Reload();
    // The menu hook of the settings table: a query sets enabled and check mark, an
    // execution toggles the value. True when the caller must repaint.
    bool ToggleByCommand(CommandItem& command);

    static void SetSmileyLoader(SmileyLoader loader);

    // Numeric and boolean settings (strings read as 0).
    int32_t Get(Setting setting) const;
    bool IsOn(Setting setting) const { return Get(setting) != 0; }
    void Set(Setting setting, int32_t value);
    // String settings (numeric ones read as empty).
    WString GetText(Setting setting) const;
    void SetText(Setting setting, WStringView text);

    WString GetSoundFile(SoundFile sound) const;
    void SetSoundFile(SoundFile sound, WStringView path);

    ProxySettings GetProxy() const;
    void SetProxy(const ProxySettings& proxy);
    int32_t GetProxyType() const;
    void SetProxyType(int32_t type);

    // Status texts by status value (0 to 12), extended-status texts by x-status index - 1
    // (0 to 31); settings.txt numbers both from 1.
    WString GetStatusText(uint16_t index) const;
    void SetStatusText(uint16_t index, WStringView text);
    std::vector<IndexedText> StatusTexts() const;
    WString GetXStatusText(uint16_t index) const;
    void SetXStatusText(uint16_t index, WStringView text);
    std::vector<IndexedText> XStatusTexts() const;

    std::vector<KeyValue> SmileyPacks() const;
    void SetSmileyPack(WStringView key, WStringView value);
    std::vector<KeyValue> SmileyMenu() const;
    void SetSmileyMenu(std::vector<KeyValue> entries);
    bool NoSmileyPack() const { return noSmileyPack_.load(); }
    void SetNoSmileyPack(bool on) { noSmileyPack_.store(on); }
    bool BuiltInSmileyMenu() const { return builtInSmileyMenu_.load(); }
    void SetBuiltInSmileyMenu(bool on) { builtInSmileyMenu_.store(on); }

    std::vector<WString> Quotes() const;
    void AddQuote(WStringView quote);
    // Removes the first quote equal to the text; false when there is none.
    bool RemoveQuote(WStringView quote);

    // Profile sections, in file order (new ones are appended).
    std::vector<WString> ProfileNames() const;
    bool HasProfile(WStringView name) const;
    // Appends an empty section; false when the name is empty or already present.
    bool AddProfile(WStringView name);
    bool RemoveProfile(WStringView name);
    std::vector<KeyValue> ProfileEntries(WStringView name) const;
    // False (value emptied) when the profile or the key is missing.
    bool GetProfileEntry(WStringView name, WStringView key, WString& value) const;
    // Creates the profile when missing.
    void SetProfileEntry(WStringView name, WStringView key, WStringView value);
    bool EraseProfileEntry(WStringView name, WStringView key);

private:
    // An ordered list of entries with an index beside it, so that lookups while reading
    // a large file stay constant-time.
    template <typename Key, typename Value>
    class IndexedList {
    public:
        Value* Find(const Key& key);
        const Value* Find(const Key& key) const;
        // Finds or appends (with a default value).
        Value& At(const Key& key);
        bool Erase(const Key& key);
        void Clear();
        const std::vector<std::pair<Key, Value>>& Items() const { return items_; }

    private:
        std::vector<std::pair<Key, Value>> items_;
        std::unordered_map<Key, size_t> index_;
    };

    using EntryList = IndexedList<WString, WString>;

    enum class Section : uint8_t {
        kNone,
        kSettings,
        kSound,
        kProxy,
        kStatus,
        kXStatus,
        kSmiles,
        kSmilesMenu,
        kQuotes,
        kProfile,
        kIgnored
    };

    // Everything the file holds, as plain values: the merge compares three of these.
    struct State {
        std::array<int32_t, kSlots> numbers{};
        std::array<WString, kSlots> texts;
        std::vector<std::pair<WString, std::vector<std::pair<WString, WString>>>> profiles;
        std::vector<std::pair<uint16_t, WString>> statusTexts;
        std::vector<std::pair<uint16_t, WString>> xStatusTexts;
        std::vector<std::pair<WString, WString>> smileyPacks;
        std::vector<std::pair<WString, WString>> smileyMenu;
        std::vector<WString> quotes;
        bool operator==(const State&) const = default;
    };
    State CaptureLocked() const;
    // Sets what differs between `from` (the record as captured) and `to`; a number the
    // user-interface thread changed meanwhile keeps that change.
    void ApplyLocked(const State& from, const State& to);
    static State Merge(const State& base, const State& ours, const State& theirs);
    // Reads settings.txt into a fresh record; false when it is missing or empty.
    static bool ReadState(const std::string& path, State& state);
    bool MergeFileLocked(const std::string& path);
    void ApplyClamps();

    void ResetDefaultsLocked();
    // The fixed section a header line names; kNone for any other header.
    static Section FixedSection(std::string_view header);
    void OnHeader(std::string_view line);
    void OnEntry(std::string_view line);
    bool ApplyDescriptor(const SettingDescriptor* table, size_t count, WStringView key,
                         WStringView value, bool continuation);

    std::array<std::atomic<int32_t>, kSlots> numbers_{};
    std::atomic<bool> noSmileyPack_{false};
    std::atomic<bool> builtInSmileyMenu_{false};

    mutable std::mutex mutex_;
    // Everything below is guarded by mutex_.
    std::array<WString, kSlots> texts_;
    IndexedList<WString, EntryList> profiles_;  // by name, in file order
    IndexedList<uint16_t, WString> statusTexts_;
    IndexedList<uint16_t, WString> xStatusTexts_;
    EntryList smileyPacks_;
    EntryList smileyMenu_;
    std::vector<WString> quotes_;
    // Reading state: the section being read, the profile it names, and the descriptor
    // that handled the previous entry line (for continued string values).
    Section section_ = Section::kNone;
    WString profile_;
    const SettingDescriptor* lastDescriptor_ = nullptr;
    // What settings.txt held when it was last read or written (guarded by mutex_), and
    // what the write in progress puts there.
    State fileState_;
    State writtenState_;
    std::mutex mergeMutex_;  // taken before mutex_
};

// The process-wide record, created with defaults on first use.
Settings& GetSettings();

}  // namespace zavrik
