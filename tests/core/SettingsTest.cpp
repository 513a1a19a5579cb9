/*
 * Drives the settings record through its file: raw bytes are put on disk, Load parses them,
 * setters change values in memory, and Save merges those changes with the file and writes it back.
 * The tests pin down the text format, the handling of odd input, the merge with edits made by
 * someone else, and behaviour under threads and very large files. The home folder, the smiley
 * loader and the log switch are shared by the whole process, so the fixture sets up the first and
 * resets the other two.
 */
#include "core/Settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "core/CommandItem.h"
#include "core/Commands.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/Strings.h"

namespace zavrik {
namespace {

namespace fs = std::filesystem;

// Gives each test a private home folder, so that the settings file starts out missing and no real
// user data is touched.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        home_ = fs::temp_directory_path() / ("zavrik-settings-" + std::to_string(random()));
        fs::create_directories(home_);
        SetHomeFolder(home_.string());
    }
    void TearDown() override {
        // The loader is static and may hold references to a finished test's locals, so it must be
        // cleared before another test calls Load.
        Settings::SetSmileyLoader(nullptr);
        SetLogEnabled(false);
        // With an error_code, remove_all reports a failure there instead of throwing out of
        // TearDown.
        std::error_code error;
        fs::remove_all(home_, error);
    }

    // DataFolder() creates the folder when called, so the file can be written without a separate
    // step.
    std::string FilePath() const { return DataFolder() + "settings.txt"; }
    void WriteSettingsFile(std::string_view bytes) const {
        // Binary mode keeps the \r\n pairs as given, and trunc drops whatever a longer earlier
        // file held.
        std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string ReadSettingsFile() const {
        std::ifstream in(FilePath(), std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }
    // Writes the record and returns the file's bytes.
    std::string Saved(Settings& settings) const {
        // Save returns false and writes nothing for an unchanged record, so the record is marked
        // first.
        settings.SetDirty();
        EXPECT_TRUE(settings.Save());
        return ReadSettingsFile();
    }

    fs::path home_;
};

TEST_F(SettingsTest, DefaultFileHoldsOnlyTheFixedSectionHeaders) {
    for (const bool builtInMenu : {false, true}) {
        Settings settings;
        settings.SetBuiltInSmileyMenu(builtInMenu);
        // With the built-in menu in use the [smilesMenu] section is left out altogether, header
        // included.
        const std::string menu = builtInMenu ? "" : "[smilesMenu]\r\n";
        EXPECT_EQ(Saved(settings),
                  "[settings]\r\n[sound]\r\n[proxy]\r\n[status]\r\n[xstatus]\r\n[smiles]\r\n" +
                      menu + "[quotes]\r\n");
        // The file can hold passwords, so only its owner may read or write it.
        EXPECT_EQ(fs::status(FilePath()).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
}

TEST_F(SettingsTest, DefaultsComeFromTheTableAndTheStringTable) {
    Settings settings;
    EXPECT_EQ(settings.Get(Setting::columns), 2);
    EXPECT_TRUE(settings.IsOn(Setting::showhistory));
    EXPECT_FALSE(settings.IsOn(Setting::autoconnect));
    EXPECT_EQ(settings.Get(Setting::autokey), 1);
    EXPECT_EQ(settings.GetText(Setting::spamAsk),
              u"Я думаю, что вы робот.\r\nЕсли вы человек, то напишите ответ: 2 плюс 4 равно?");
    EXPECT_EQ(settings.GetText(Setting::spamAnsver), u"6");
    EXPECT_EQ(settings.GetText(Setting::ICQservers), GetString(11));
    EXPECT_FALSE(settings.GetText(Setting::ICQservers).empty());
    EXPECT_EQ(settings.GetProxy().host, u"127.0.0.1:1080");
    // The command number of a setting is also the index of its title in the string table, so the
    // two must stay in step.
    EXPECT_EQ(DescriptorOf(Setting::economy).command, kCmdEconomy);
    EXPECT_EQ(GetString(kCmdEconomy), u"Экономный режим");
}

TEST_F(SettingsTest, MissingFileLeavesDefaults) {
    Settings settings;
    // A value other than the default shows that Load first resets the record, even when there is
    // no file to read.
    settings.Set(Setting::columns, 4);
    settings.Load();
    EXPECT_EQ(settings.Get(Setting::columns), 2);
    EXPECT_FALSE(settings.IsDirty());
    EXPECT_FALSE(settings.Save()) << "nothing changed, nothing written";
    EXPECT_FALSE(fs::exists(FilePath()));
}

TEST_F(SettingsTest, ReadsValuesAsTheRulesSay) {
    // Each line covers one reading rule. Text before the first header, unknown keys and lines
    // without "=" are skipped, and a section may be opened again later. The last line counts
    // although nothing ends it.
    WriteSettingsFile(
        "ignored=before any header\r\n"
        "[settings]\r\n"
        "columns=3\r\n"
        "columns=x\r\n"
        "autoconnect=5\r\n"
        "status=13\r\n"
        "xstatus=32\r\n"
        "ping =7min\r\n"
        "vibrochannel=99999999999\r\n"
        "unknownKey=1\r\n"
        "no equals sign\r\n"
        "colorsheme=  dark  \r\n"
        "Columns=4\r\n"
        // The same word in Windows-1251 and in UTF-8.
        "ICQservers=\xD2\xE5\xEC\xE0\r\n"
        "[proxy]\r\n"
        "login=\xD0\xA2\xD0\xB5\xD0\xBC\xD0\xB0\r\n"
        "type=2\r\n"
        "[sound]\r\n"
        "msgIn=a.wav\r\n"
        "msgIn=b.wav\r\n"
        "[settings]\r\n"
        "sendclose=0");  // no line end
    Settings settings;
    settings.Load();
    // The last entry wins, and "x" has no digits, so 3 is replaced by 0. "Columns=4" changes
    // nothing because keys are case-sensitive.
    EXPECT_EQ(settings.Get(Setting::columns), 0);
    EXPECT_EQ(settings.Get(Setting::autoconnect), 1);
    // 13 is above the highest status, 12, and falls back to 0, while 32 is still a valid xstatus.
    EXPECT_EQ(settings.Get(Setting::status), 0);
    EXPECT_EQ(settings.Get(Setting::xstatus), 32);
    // The space before "=" is dropped and reading stops at the first non-digit, so "7min" gives 7.
    // A number too large for 32 bits stops at INT32_MAX.
    EXPECT_EQ(settings.Get(Setting::ping), 7);
    EXPECT_EQ(settings.Get(Setting::vibrochannel), INT32_MAX);
    // Spaces before the value are dropped and those after it are kept.
    EXPECT_EQ(settings.GetText(Setting::colorsheme), u"dark  ");
    // One file mixes both encodings, so the choice between them cannot be made once for the whole
    // file.
    EXPECT_EQ(settings.GetText(Setting::ICQservers), u"Тема");
    EXPECT_EQ(settings.GetProxy().login, u"Тема");
    EXPECT_EQ(settings.GetProxyType(), 2);
    EXPECT_EQ(settings.GetSoundFile(SoundFile::msgIn), u"b.wav");
    EXPECT_FALSE(settings.IsOn(Setting::sendclose));
}

TEST_F(SettingsTest, ClampsOutOfRangeStatuses) {
    // 12 is the largest status kept, and 33 is one past the largest xstatus. An out-of-range value
    // becomes 0, not the nearest limit.
    WriteSettingsFile("[settings]\r\nstatus=12\r\nxstatus=33\r\n");
    Settings settings;
    settings.Load();
    EXPECT_EQ(settings.Get(Setting::status), 12);
    EXPECT_EQ(settings.Get(Setting::xstatus), 0);
}

TEST_F(SettingsTest, RepeatedStringKeysContinueTheValue) {
    WriteSettingsFile(
        "[settings]\r\nspamAsk=first\r\nspamAsk=second\r\n"
        "spamOK=a\r\ncolumns=3\r\nspamOK=b\r\n");
    Settings settings;
    settings.Load();
    // A text with several lines is stored as one entry per line under the same key, and
    // consecutive entries are joined with \r\n. Saving splits it the same way.
    EXPECT_EQ(settings.GetText(Setting::spamAsk), u"first\r\nsecond");
    EXPECT_EQ(settings.GetText(Setting::spamOK), u"b") << "an entry between ends the value";
    const std::string saved = Saved(settings);
    EXPECT_NE(saved.find("spamAsk=first\r\nspamAsk=second\r\n"), std::string::npos) << saved;

    // A bare line feed in a value set by a setter is a line break as well, never a line
    // of its own.
    settings.SetText(Setting::spamAsk, u"one\ntwo\r\nthree");
    EXPECT_NE(Saved(settings).find("spamAsk=one\r\nspamAsk=two\r\nspamAsk=three\r\n"),
              std::string::npos);
}

TEST_F(SettingsTest, StatusTextsAreNumberedFromOne) {
    WriteSettingsFile(
        "[status]\r\n2=a\r\n2=b\r\n0=zero\r\nx=bad\r\n3=\r\n65537=wraps to 1\r\n"
        "[xstatus]\r\n32=last\r\n");
    Settings settings;
    settings.Load();
    // File keys count from 1 and indexes from 0, so key 2 gives index 1. Keys "0" and "x" and the
    // empty text are dropped. 65537 is cut to 16 bits, which gives key 1 and index 0. The order is
    // that of first appearance, not of the numbers, and saving keeps it.
    EXPECT_EQ(settings.StatusTexts(),
              (std::vector<IndexedText>{{1, u"a\r\nb"}, {0, u"wraps to 1"}}));
    EXPECT_EQ(settings.GetXStatusText(31), u"last");
    const std::string saved = Saved(settings);
    EXPECT_NE(saved.find("[status]\r\n2=a\r\n2=b\r\n1=wraps to 1\r\n[xstatus]\r\n32=last\r\n"),
              std::string::npos)
        << saved;
}

TEST_F(SettingsTest, ProfileSections) {
    WriteSettingsFile(
        "[ICQ://123456]\r\n"
        "name=Bob\r\n"
        "passw=\r\n"
        "name=Robert\r\n"
        "[]\r\n"
        "lost=1\r\n"
        "[[jabber]]\r\n"
        "k=v\r\n"
        "[\xD0\x9F\xD1\x80\xD0\xBE]\r\n"
        "[settings]\r\n"
        "columns=1\r\n");
    Settings settings;
    settings.Load();
    // A name that is not one of the fixed sections becomes a profile. Surrounding brackets are
    // stripped, so "[[jabber]]" gives "jabber", and "[]" opens no profile.
    EXPECT_EQ(settings.ProfileNames(), (std::vector<WString>{u"ICQ://123456", u"jabber", u"Про"}));
    // Unlike texts in [settings], a repeated profile key replaces the value and keeps its place:
    // Robert takes over from Bob and still stands before passw.
    EXPECT_EQ(settings.ProfileEntries(u"ICQ://123456"),
              (std::vector<KeyValue>{{u"name", u"Robert"}, {u"passw", u""}}));
    EXPECT_EQ(settings.ProfileEntries(u"jabber"), (std::vector<KeyValue>{{u"k", u"v"}}));
    EXPECT_EQ(settings.Get(Setting::columns), 1);
    for (const auto& name : settings.ProfileNames()) {
        WString value;
        // The entry after "[]" must not end up in the profile that was open before it, nor in a
        // later one.
        EXPECT_FALSE(settings.GetProfileEntry(name, u"lost", value));
    }

    // The profile API used by the accounts.
    WString value;
    settings.ClearDirty();
    // Setting an entry creates the profile if it does not exist, here at the end of the list.
    settings.SetProfileEntry(u"xmpp://me@example.org", u"active", u"1");
    EXPECT_TRUE(settings.IsDirty());
    EXPECT_TRUE(settings.GetProfileEntry(u"xmpp://me@example.org", u"active", value));
    EXPECT_EQ(value, u"1");
    // The result tells whether there was an entry to remove, hence true and then false for the
    // same key.
    EXPECT_TRUE(settings.EraseProfileEntry(u"ICQ://123456", u"name"));
    EXPECT_FALSE(settings.EraseProfileEntry(u"ICQ://123456", u"name"));
    EXPECT_FALSE(settings.AddProfile(u"jabber"));
    EXPECT_TRUE(settings.RemoveProfile(u"jabber"));
    EXPECT_FALSE(settings.HasProfile(u"jabber"));
    EXPECT_TRUE(settings.GetProfileEntry(u"xmpp://me@example.org", u"active", value));
    EXPECT_EQ(settings.ProfileNames(),
              (std::vector<WString>{u"ICQ://123456", u"Про", u"xmpp://me@example.org"}));
    // Empty values are kept in memory but not written.
    const std::string saved = Saved(settings);
    // With name erased, the first profile has only an empty passw left, so its header stands
    // alone. The header is still written, or the profile would be lost on the next load.
    EXPECT_NE(saved.find("[quotes]\r\n[ICQ://123456]\r\n[\xD0\x9F\xD1\x80\xD0\xBE]\r\n"
                         "[xmpp://me@example.org]\r\nactive=1\r\n"),
              std::string::npos)
        << saved;
}

TEST_F(SettingsTest, RoundTripKeepsEveryValue) {
    Settings settings;
    // The smiley menu is written only when it is not the built-in one, and it is compared at the
    // end.
    settings.SetBuiltInSmileyMenu(false);
    // Every setting is moved off its default, because defaults are not written and would come back
    // even if Load ignored the file. The index in each text also exposes two settings that got
    // swapped.
    for (size_t i = 0; i < static_cast<size_t>(Setting::kCount); ++i) {
        const auto setting = static_cast<Setting>(i);
        const SettingDescriptor& d = DescriptorOf(setting);
        if (d.type == SettingDescriptor::kString) {
            settings.SetText(setting, u"текст " + AsciiToWide(std::to_string(i)) + u"\r\nline 2");
        } else if (d.type == SettingDescriptor::kBoolean) {
            settings.Set(setting, d.defaultValue == 0 ? 1 : 0);
        } else {
            settings.Set(setting, static_cast<int32_t>(d.defaultValue) + 3);
        }
    }
    // The loop gave these two default + 3 as well; here they get values that Load accepts, so its
    // clamping cannot change them.
    settings.Set(Setting::status, 5);
    settings.Set(Setting::xstatus, 9);
    for (size_t i = 0; i < static_cast<size_t>(SoundFile::kCount); ++i) {
        settings.SetSoundFile(static_cast<SoundFile>(i), u"/snd/" + AsciiToWide(std::to_string(i)));
    }
    settings.SetProxy({u"proxy.example:3128", 4, u"user", u"пароль"});
    settings.SetStatusText(0, u"на связи");
    settings.SetStatusText(5, u"two\r\nlines");
    settings.SetXStatusText(3, u"x");
    settings.SetSmileyPack(u"pack", u"smiles/pack");
    settings.SetSmileyMenu({{u":-)", u"smile.gif"}, {u";-)", u"wink.gif"}});
    settings.AddQuote(u"Привет!");
    settings.AddQuote(u"see you");
    settings.SetProfileEntry(u"ICQ://123456", u"name", u"Вася");
    settings.SetProfileEntry(u"ICQ://123456", u"passw", u"secret");
    settings.AddProfile(u"xmpp://empty@example.org");

    const std::string first = Saved(settings);
    Settings reread;
    reread.Load();
    // Equal bytes prove that whatever was written is read back. A value left out of both files
    // would go unnoticed, so the getters below check some directly.
    EXPECT_EQ(Saved(reread), first);
    EXPECT_EQ(reread.GetText(Setting::spamOK), settings.GetText(Setting::spamOK));
    // The default 2 plus the 3 added in the loop.
    EXPECT_EQ(reread.Get(Setting::columns), 5);
    EXPECT_EQ(reread.GetProxy().passw, u"пароль");
    EXPECT_EQ(reread.Quotes(), settings.Quotes());
    EXPECT_EQ(reread.ProfileNames(), settings.ProfileNames());
    EXPECT_EQ(reread.SmileyMenu(), settings.SmileyMenu());
}

TEST_F(SettingsTest, WrittenTextsCannotForgeLinesOrSections) {
    Settings settings;
    // Written as it is, this line would open the [proxy] section, and "host=evil" in the next
    // quote would then set the proxy.
    settings.AddQuote(u"[proxy]");
    settings.AddQuote(u"one\r\nhost=evil");
    settings.SetProfileEntry(u"ICQ://1", u"name", u"x\r\n[settings]\r\ncolumns=4");
    settings.SetSoundFile(SoundFile::notify, u"a\nb");
    Saved(settings);
    Settings reread;
    reread.Load();
    // A trailing space keeps "[proxy]" from being read as a header, and \r and \n each become a
    // space, so "\r\n" leaves two. These texts therefore do not come back exactly as they were
    // set, unlike the multi-line texts of [settings].
    EXPECT_EQ(reread.Quotes(), (std::vector<WString>{u"[proxy] ", u"one  host=evil"}));
    EXPECT_EQ(reread.GetProxy().host, u"127.0.0.1:1080");
    EXPECT_EQ(reread.Get(Setting::columns), 2);
    EXPECT_EQ(reread.ProfileNames(), (std::vector<WString>{u"ICQ://1"}));
    EXPECT_EQ(reread.GetSoundFile(SoundFile::notify), u"a b");
}

TEST_F(SettingsTest, ToggleByCommand) {
    struct Case {
        uint16_t command;
        Setting setting;
        // What ToggleByCommand must return when it executes the command: whether the window needs
        // drawing again.
        bool redraw;
    };
    const Case cases[] = {
        {kCmdShowhistory, Setting::showhistory, true},   // boolean, default on
        {kCmdAutoconnect, Setting::autoconnect, false},  // boolean, default off
        {kCmdAutokey, Setting::autokey, false},          // integer, default 1
        {kCmdEconomy, Setting::economy, true},
    };
    for (const Case& c : cases) {
        Settings settings;
        settings.Set(c.setting, 7);
        settings.ClearDirty();
        // Read back instead of assuming 7, since a boolean setting need not store that number.
        const int32_t before = settings.Get(c.setting);

        // With false as the second argument the item only asks for the state. The call fills in
        // the enabled and checked marks and leaves the setting and the dirty flag alone; it
        // returns false even for commands that need a redraw.
        CommandItem query(c.command, false);
        EXPECT_FALSE(settings.ToggleByCommand(query));
        EXPECT_TRUE(query.IsChanged());
        EXPECT_TRUE(query.IsEnabled());
        EXPECT_TRUE(query.IsChecked());
        EXPECT_EQ(settings.Get(c.setting), before);
        EXPECT_FALSE(settings.IsDirty());

        CommandItem execute(c.command, true);
        EXPECT_EQ(settings.ToggleByCommand(execute), c.redraw) << c.command;
        EXPECT_TRUE(execute.IsChanged());
        // Any non-zero value counts as on, so 7 goes to 0. The next toggle gives 1, and the 7 is
        // not restored.
        EXPECT_EQ(settings.Get(c.setting), 0);
        EXPECT_TRUE(settings.IsDirty());
        CommandItem again(c.command, true);
        settings.ToggleByCommand(again);
        EXPECT_EQ(settings.Get(c.setting), 1) << "an integer toggles between 0 and 1";

        CommandItem unchecked(c.command, false);
        settings.Set(c.setting, 0);
        settings.ToggleByCommand(unchecked);
        EXPECT_FALSE(unchecked.IsChecked());
    }
    Settings settings;
    CommandItem other(kCmdConnect, true);
    EXPECT_FALSE(settings.ToggleByCommand(other));
    EXPECT_FALSE(other.IsChanged()) << "a command the table does not know stays unhandled";
    EXPECT_FALSE(settings.IsDirty());
}

TEST_F(SettingsTest, LoadRunsTheSmileyLoaderAndAppliesWriteLog) {
    WriteSettingsFile("[settings]\r\nwriteLog=1\r\nstatus=40\r\n[smiles]\r\np=folder\r\n");
    int calls = 0;
    // Load calls this once, after parsing and clamping: status 40 has already become 0 and the
    // pack is in the list. What the loader sets stays in the record after Load returns.
    Settings::SetSmileyLoader([&](Settings& s) {
        ++calls;
        EXPECT_EQ(s.Get(Setting::status), 0) << "the loader runs after the clamps";
        EXPECT_EQ(s.SmileyPacks(), (std::vector<KeyValue>{{u"p", u"folder"}}));
        s.SetBuiltInSmileyMenu(true);
    });
    Settings settings;
    settings.Load();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(settings.BuiltInSmileyMenu());
    EXPECT_TRUE(LogEnabled());
    // Resetting also drops what the loader and the [smiles] section supplied, and does not call
    // the loader again, as the cleared flag shows.
    settings.ResetDefaults();
    EXPECT_FALSE(settings.BuiltInSmileyMenu());
    EXPECT_TRUE(settings.SmileyPacks().empty());
}

TEST_F(SettingsTest, SaveKeepsWhatSomeoneElseWroteSinceTheLastRead) {
    WriteSettingsFile(
        "[settings]\r\ncolumns=3\r\nshowx=0\r\n[quotes]\r\nhi\r\n"
        "[111]\r\nactive=1\r\npassw=a\r\n[222]\r\nactive=1\r\n");
    Settings settings;
    // Load remembers what it read. Save compares that with the record and with the file as it is
    // now: a value the program changed wins, and otherwise the file's value is taken. For columns
    // these are 3, 4 and 1, so 4 is written; for active in profile 111 they are 1, 1 and 0, so 0
    // stays.
    settings.Load();
    // The program's own changes...
    settings.Set(Setting::columns, 4);
    settings.SetProfileEntry(u"111", u"passw", u"ours");
    settings.SetProfileEntry(u"333", u"active", u"1");
    settings.RemoveProfile(u"222");
    // ...while someone edits the file by hand.
    WriteSettingsFile(
        "[settings]\r\ncolumns=1\r\nshowx=0\r\nsound=0\r\n[quotes]\r\nhi\r\nthere\r\n"
        "[111]\r\nactive=0\r\npassw=a\r\n[222]\r\nactive=1\r\n[444]\r\nactive=1\r\n");
    ASSERT_TRUE(settings.Save());
    std::string text = ReadSettingsFile();
    // Each value someone else changed stays, each one the program changed is its own.
    for (const char* part :
         {"[settings]\r\ncolumns=4\r\nsound=0\r\nshowx=0\r\n[sound]", "[quotes]\r\nhi\r\nthere\r\n",
          "[111]\r\nactive=0\r\npassw=ours\r\n[444]\r\nactive=1\r\n[333]\r\nactive=1\r\n"}) {
        // Each part is one unbroken run of text, so the order is checked too: profile 444 from the
        // file comes before 333, which the program added.
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    // Its removal counts as a change by the program, so the section still in the file does not
    // bring it back.
    EXPECT_EQ(text.find("[222]"), std::string::npos) << text;
    // Save also takes the merged values into the record, so memory and file agree afterwards.
    EXPECT_FALSE(settings.IsOn(Setting::sound));
    EXPECT_EQ(settings.Quotes(), (std::vector<WString>{u"hi", u"there"}));
    EXPECT_EQ(settings.ProfileNames(), (std::vector<WString>{u"111", u"444", u"333"}));

    // What the program wrote and has not changed since gives way to a later edit.
    WriteSettingsFile(std::string(text).replace(text.find("columns=4"), 9, "columns=1"));
    // This change makes the record dirty, without which Save would write nothing. The last save
    // made columns=4 the new starting point, so 4 no longer counts as a change and the file's 1 is
    // taken.
    settings.Set(Setting::status, 2);
    ASSERT_TRUE(settings.Save());
    text = ReadSettingsFile();
    EXPECT_NE(text.find("columns=1\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("status=2\r\n"), std::string::npos) << text;
    EXPECT_EQ(settings.Get(Setting::columns), 1);
}

TEST_F(SettingsTest, ReloadTakesOverAnOutsideEditAndKeepsPendingChanges) {
    WriteSettingsFile("[settings]\r\nstatus=1\r\n[111]\r\nactive=1\r\n");
    Settings settings;
    settings.Load();
    settings.Set(Setting::xstatus, 5);  // not saved yet
    // The result tells whether the file had anything new. A pending change in memory does not
    // count.
    EXPECT_FALSE(settings.Reload());    // nothing changed on disk

    WriteSettingsFile(
        "[settings]\r\nstatus=40\r\nxstatus=7\r\ncolumns=1\r\n[111]\r\nactive=1\r\n"
        "[XMPP://a@b]\r\nactive=1\r\npassw=p\r\n");
    EXPECT_TRUE(settings.Reload());
    EXPECT_EQ(settings.ProfileNames(), (std::vector<WString>{u"111", u"XMPP://a@b"}));
    EXPECT_EQ(settings.Get(Setting::columns), 1);
    EXPECT_EQ(settings.Get(Setting::xstatus), 5);  // the pending change wins
    EXPECT_EQ(settings.Get(Setting::status), 0);   // clamped as at start-up
    // xstatus=5 is not in the file yet, so taking over the edit must not clear the flag, or the
    // next Save would skip it.
    EXPECT_TRUE(settings.IsDirty());

    // A file deleted (or emptied while an editor rewrites it) is not an order to forget.
    fs::remove(FilePath());
    EXPECT_FALSE(settings.Reload());
    WriteSettingsFile("");
    EXPECT_FALSE(settings.Reload());
    // Neither a missing nor an empty file counts as an edit, so both profiles remain.
    EXPECT_EQ(settings.ProfileNames().size(), 2u);
}

TEST_F(SettingsTest, FailedSaveKeepsTheChangesPending) {
    Settings settings;
    settings.Set(Setting::columns, 3);
    // A non-empty folder where the file should be makes the replace fail for any user.
    fs::create_directories(FilePath() + "/x");
    EXPECT_FALSE(settings.Save());
    // The flag is cleared only after a successful write, so the next Save tries again with the
    // same values and no setter has to be called in between.
    EXPECT_TRUE(settings.IsDirty());
    fs::remove_all(FilePath());
    EXPECT_TRUE(settings.Save());
    EXPECT_FALSE(settings.IsDirty());
}

TEST_F(SettingsTest, SaveIsConsistentWhileSettersRun) {
    Settings settings;
    std::atomic<bool> stop{false};
    // Changes several kinds of values without a pause, so that saves fall between and during
    // setter calls. Each quote is removed again to keep the list from growing.
    std::thread setter([&] {
        for (int i = 0; !stop.load(); ++i) {
            settings.Set(Setting::columns, i % 4 + 1);
            settings.SetText(Setting::colorsheme, i % 2 ? u"odd" : u"even");
            settings.SetProfileEntry(u"ICQ://1", u"count", AsciiToWide(std::to_string(i)));
            settings.SetStatusText(static_cast<uint16_t>(i % 5), u"busy");
            settings.AddQuote(u"q");
            settings.RemoveQuote(u"q");
        }
    });
    for (int i = 0; i < 20; ++i) {
        settings.SetDirty();
        settings.Save();
        // A separate record reads the file back, so the check sees what reached the disk and not
        // the memory the setter is changing.
        Settings reader;
        reader.Load();
        const WString scheme = reader.GetText(Setting::colorsheme);
        // Empty is allowed because a save may come before the setter's first text. Anything else
        // would mean a half-changed string was written.
        EXPECT_TRUE(scheme.empty() || scheme == u"odd" || scheme == u"even");
        (void)reader.GetProxy();
    }
    // The setter must end before settings goes out of scope, because its lambda holds a reference
    // to it.
    stop.store(true);
    setter.join();
}

// Large and hostile files: must load in linear time and memory, without a crash.
TEST_F(SettingsTest, LoadsHugeAndHostileFiles) {
    std::string bytes;
    // Reserves for the roughly 100 MiB built below, so that appending does not keep copying the
    // text to larger buffers.
    bytes.reserve(size_t{101} << 20);
    bytes += "[settings]\r\ncolorsheme=" + std::string(1 << 20, 'c') + "\r\n";
    // The fixed seed gives the same 1 MiB of noise on every run, so a failure can be repeated. The
    // noise may contain line ends, brackets and equals signs, and the \r\n after it puts the next
    // header on a line of its own.
    std::mt19937 random(3);
    for (int i = 0; i < (1 << 20); ++i) {
        bytes.push_back(static_cast<char>(random()));
    }
    // Many distinct keys: a lookup that is not indexed would make this quadratic.
    bytes += "\r\n[ICQ://42]\r\n";
    for (int i = 0; i < 200000; ++i) {
        bytes += "k" + std::to_string(i) + "=v\r\n";
    }
    bytes += "[status]\r\n";
    // Keys 1 to 65535 map to indexes 0 to 65534, which gives the 65535 texts expected below.
    for (int i = 1; i < 65536; ++i) {
        bytes += std::to_string(i) + "=s\r\n";
    }
    bytes += "[unknown section]\r\n";
    // The same key comes again and again in one profile, and each value replaces the one before.
    // Memory should thus hold one such value, not the whole file.
    const std::string longLine = "unknown=" + std::string(1 << 20, 'u') + "\r\n";
    while (bytes.size() < (size_t{100} << 20)) {
        bytes += longLine;
    }
    // Placed last, so the value 3 at the end proves that Load read through everything before it.
    bytes += "[settings]\r\ncolumns=3";
    WriteSettingsFile(bytes);
    // clear() alone keeps the buffer; shrink_to_fit() asks for its release, so that this copy need
    // not stay in memory during Load.
    bytes.clear();
    bytes.shrink_to_fit();

    Settings settings;
    settings.Load();
    EXPECT_EQ(settings.GetText(Setting::colorsheme).size(), size_t{1} << 20);
    EXPECT_EQ(settings.ProfileEntries(u"ICQ://42").size(), 200000u);
    EXPECT_EQ(settings.StatusTexts().size(), 65535u);
    EXPECT_EQ(settings.Get(Setting::columns), 3);
}

}  // namespace
}  // namespace zavrik
