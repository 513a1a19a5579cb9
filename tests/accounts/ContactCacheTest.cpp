/*
 * Checks the text file that caches one profile's contacts and groups: how its name is formed, what
 * Save writes and what Load makes of it, damaged and mixed-encoding input included. The fixture
 * points the home folder at a fresh temporary directory, so the tests work on real files. A test
 * either saves one ContactStore and loads the file into a second, or writes raw bytes with
 * WriteCache and loads those. The profile name of the fixture's Account is the one the file is
 * named after.
 */
#include "accounts/ContactCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "accounts/Account.h"
#include "accounts/ContactStore.h"
#include "accounts/Status.h"
#include "core/Clock.h"
#include "core/Paths.h"

namespace zavrik {
namespace {

namespace fs = std::filesystem;

class ContactCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // The random suffix keeps test processes that run side by side out of each other's files.
        home_ = fs::temp_directory_path() / ("zavrik-contacts-" + std::to_string(random()));
        fs::create_directories(home_);
        SetHomeFolder(home_.string());
        InstallClock(&clock_);
        account_.SetProfileName(WString(kProfile));
    }
    void TearDown() override {
        InstallClock(nullptr);
        std::error_code error;
        // The error_code overload does not throw, so a folder that can't be removed doesn't fail
        // the test.
        fs::remove_all(home_, error);
    }

    std::string CachePath() const { return ContactStore::CacheFilePath(kProfile); }
    void WriteCache(std::string_view bytes) const {
        // Binary mode keeps line ends and Windows-1251 bytes as given, and trunc drops the
        // previous content, which the tests that write several files in a row depend on.
        std::ofstream out(CachePath(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string ReadCache() const {
        // Binary again, so that the CR LF pairs can be compared exactly.
        std::ifstream in(CachePath(), std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }

    static constexpr WStringView kProfile = u"ICQ://100";
    fs::path home_;
    FakeClock clock_;
    Account account_;
};

TEST_F(ContactCacheTest, FileNameIsConfinedStableDistinctAndReversible) {
    EXPECT_EQ(ContactStore::CacheFileName(u"ICQ://123"), "contacts_ICQ123.txt");
    // The "://" after the protocol is dropped, while a later slash is kept as %2F, so the name can
    // be decoded.
    EXPECT_EQ(ContactStore::CacheFileName(u"XMPP://a@b/c"), "contacts_XMPPa@b%2Fc.txt");
    EXPECT_EQ(ContactStore::CacheFilePath(u"ICQ://123"), DataFolder() + "contacts_ICQ123.txt");

    const std::vector<WString> names = {
        u"ICQ://123",    u"ICQ123",      u"ICQ://12/3", u"ICQ://1:23",
        u"XMPP://a@b/c", u"XMPP://a@bc", u"XMPPa@bc",   u"../../etc/passwd",
        u"a\\b",         u"a\nb",        u"a\x01",      u"..",
        u"100%",         u"Профиль",     u"",           u"ICQ",
    };
    std::set<AString> seen;
    for (const WString& name : names) {
        const AString encoded = ContactCache::EncodeProfileName(name);
        // With no separator, colon or ".." in it, the encoded name can't lead out of the data
        // folder.
        EXPECT_EQ(encoded.find_first_of("/\\:"), AString::npos) << encoded;
        EXPECT_EQ(encoded.find(".."), AString::npos) << encoded;
        for (const char c : encoded) {
            EXPECT_GE(static_cast<unsigned char>(c), 0x20) << encoded;
        }
        EXPECT_EQ(ContactCache::DecodeProfileName(encoded), name) << encoded;
        EXPECT_EQ(ContactCache::EncodeProfileName(name), encoded);
        // The insert fails on a repeated name, which is how two profiles with the same encoding
        // would show up.
        EXPECT_TRUE(seen.insert(encoded).second) << encoded;
    }
}

TEST_F(ContactCacheTest, RoundTripKeepsDescriptorsPropertiesAndGroups) {
    ContactStore store;
    Contact templ(u"555");
    templ.SetItemId(5);
    templ.SetUnicode(1);
    templ.SetNotifyOnline(true);
    templ.SetAntispamAnswer(u"два\r\nслова");
    templ.SetProperty(u"name", u"Первая строка\r\nвторая");
    templ.SetProperty(u"city", u"Москва");
    templ.SetProperty(u"empty", u"");
    // What was typed and not sent is kept; a property of the same name must not pass for it.
    templ.SetUnsentText(u"недописано\nвторая");
    templ.SetProperty(u"unsent", u"not this");
    // Status and flags are set only to prove that neither is in the file nor back after the load.
    templ.SetStatus(kStatusAway);
    templ.SetFlags(kContactRelayCapable);
    Ref<Contact> five = store.Add(templ, &account_, false);
    Ref<Contact> seven = store.Add(Contact(u"777"), &account_, false);
    store.SetItemId(*seven, 7);
    store.Add(Contact(u"plain"), &account_, false);
    ContactGroup group(u"Группа");
    group.SetGroupId(3);
    group.SetSelected(true);
    group.SetMember(5, five);
    group.SetMember(7, seven);
    store.AddGroup(group, &account_);
    store.AddGroup(ContactGroup(u"Пустая"), &account_);
    ASSERT_TRUE(store.Save(kProfile, account_));

    // A value of several lines repeats its key once per line, whether it was broken by "\n" or
    // "\r\n". The empty property "city" follows and the property named "unsent" leave no line, and
    // a contact with nothing to store is a bare header. Groups come after the contacts, marked by
    // a colon.
    EXPECT_EQ(ReadCache(),
              "[555]\r\nid=5\r\nunicode=1\r\nnotifyOnline=1\r\n"
              "spamAnsver=два\r\nspamAnsver=слова\r\n"
              "unsent=недописано\r\nunsent=вторая\r\n"
              "name=Первая строка\r\nname=вторая\r\ncity=Москва\r\n"
              "[777]\r\nid=7\r\n"
              "[plain]\r\n"
              "[:Группа]\r\nid=3\r\nselected=1\r\nitems=5,7\r\n"
              "[:Пустая]\r\n");

    // Moves the clock on, so that dates taken at the load can't be mistaken for dates from the Add
    // calls.
    clock_.AdvanceSeconds(3600);
    const double loadTime = clock_.Now();
    ContactStore loaded;
    ASSERT_TRUE(loaded.Load(kProfile, account_));
    ASSERT_EQ(loaded.ContactCount(), 3u);
    Ref<Contact> back = loaded.Find(u"555", &account_, true);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->ItemId(), 5);
    EXPECT_EQ(back->Unicode(), 1);
    EXPECT_TRUE(back->NotifyOnline());
    EXPECT_EQ(back->AntispamAnswer(), u"два\r\nслова");
    // The unsent text is joined again with a bare "\n", while the antispam answer and the
    // properties get "\r\n".
    EXPECT_EQ(back->UnsentText(), u"недописано\nвторая");
    EXPECT_EQ(back->Property(u"unsent"), u"");
    EXPECT_EQ(back->Property(u"name"), u"Первая строка\r\nвторая");
    EXPECT_EQ(back->DisplayName(), u"Первая строка\r\nвторая");
    EXPECT_EQ(back->Property(u"city"), u"Москва");
    // Nothing of presence is cached; both dates are the time of the load.
    EXPECT_EQ(back->Status(), kStatusOffline);
    EXPECT_EQ(back->Flags(), 0u);
    EXPECT_EQ(back->LastOpened(), loadTime);
    EXPECT_EQ(back->LastActivity(), loadTime);
    EXPECT_EQ(loaded.Find(u"plain", &account_, true)->DisplayName(), u"plain");

    ContactGroup* backGroup = loaded.FindGroup(u"Группа", &account_, true);
    ASSERT_NE(backGroup, nullptr);
    EXPECT_EQ(backGroup->GroupId(), 3);
    EXPECT_TRUE(backGroup->Selected());
    // The ids in "items=5,7" are resolved to the loaded store's own contacts, so the members are
    // compared with those found by lookup.
    EXPECT_EQ(backGroup->Members(), (std::vector<ContactGroup::Member>{
                                        {5, back}, {7, loaded.FindByItemId(7, &account_, true)}}));
    EXPECT_NE(loaded.FindGroup(u"Пустая", &account_, true), nullptr);
    // Loading must not count as a change that needs saving.
    EXPECT_FALSE(loaded.IsDirty());
}

TEST_F(ContactCacheTest, ReadsWindows1251AndUtf8AndSkipsWhatIsNotThere) {
    // "Петя" in Windows-1251, then a UTF-8 section; a dropped section and a stray item.
    WriteCache(
        "[1]\r\nname=\xCF\xE5\xF2\xFF\r\nid=5\r\n"
        "[2]\r\nname=Маша\r\nid=7\r\n"
        "[]\r\nname=nobody\r\n"
        "[:]\r\nitems=5\r\n"
        "[:Все]\r\nitems= 5 ,x,,99999,8,7\r\nother=1\r\n"
        "[3]\nname=без CR");
    ContactStore store;
    ASSERT_TRUE(store.Load(kProfile, account_));
    EXPECT_EQ(store.Find(u"1", &account_, true)->DisplayName(), u"Петя");
    EXPECT_EQ(store.Find(u"2", &account_, true)->DisplayName(), u"Маша");
    // This last section uses a bare LF and has no line end after its value; both are accepted.
    EXPECT_EQ(store.Find(u"3", &account_, true)->DisplayName(), u"без CR");
    EXPECT_EQ(store.ContactCount(), 3u);
    // The sections "[]" and "[:]" have no name and are dropped with their entries.
    ASSERT_EQ(store.Groups().size(), 1u);
    const auto members = store.Groups()[0]->Members();
    // Of "5 ,x,,99999,8,7" only 5 and 7 remain: the blanks around 5 are trimmed, "x" and the empty
    // item are no numbers, 99999 is above the 16-bit range and no contact has id 8.
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].first, 5u);
    EXPECT_EQ(members[1], ContactGroup::Member(7, store.Find(u"2", &account_, true)));
}

// An entry reads as its whole line decoded and then split: key and value trimmed, and the
// value in the line's encoding even when only the key shows which one that is.
TEST_F(ContactCacheTest, EntriesReadAsTheirWholeLineDecoded) {
    const std::string utf8Key = "\xD0\xB7\xD0\xB0\xD0\xBC";  // "зам" in UTF-8
    struct Case {
        std::string line;
        WString key;
        WString value;
    };
    // In the first case the blanks on both sides of "=" go, but the one at the end of the line
    // stays, so the value is "text " and not "text".
    const Case cases[] = {
        {"note \t=  text ", u"note", u"text "},
        {"note=\xCF\xE5\xF2\xFF", u"note", u"Петя"},  // Windows-1251
        {"note=Маша", u"note", u"Маша"},
        {utf8Key + "=Маша", u"зам", u"Маша"},
        {"\xE7\xE0\xEC=\xCC\xE0\xF8\xE0", u"зам", u"Маша"},  // both Windows-1251
        // A UTF-8 key beside a Windows-1251 value: the line is not UTF-8, so neither is.
        {utf8Key + "=\xCC\xE0\xF8\xE0", FromAnsi(utf8Key), u"Маша"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        WriteCache("[1]\r\n" + c.line + "\r\nname=n\r\n");
        ContactStore store;
        ASSERT_TRUE(store.Load(kProfile, account_));
        const Ref<Contact> contact = store.Find(u"1", &account_, true);
        ASSERT_TRUE(contact);
        EXPECT_EQ(contact->Property(c.key), c.value);
        // The tested line and the name line make two; a third would mean that a line had been
        // split into several properties.
        EXPECT_EQ(contact->Properties().size(), 2u);
        EXPECT_EQ(contact->DisplayName(), u"n");
    }
}

TEST_F(ContactCacheTest, StoreEntriesWinOverTheCache) {
    WriteCache("[100]\r\nname=Из кэша\r\nid=9\r\n[:Друзья]\r\nid=4\r\n");
    ContactStore store;
    Contact templ(u"100");
    templ.SetProperty(u"name", u"С сервера");
    Ref<Contact> server = store.Add(templ, &account_, false);
    ContactGroup* group = store.AddGroup(ContactGroup(u"Друзья"), &account_);
    ASSERT_TRUE(store.Load(kProfile, account_));
    // The cached contact is neither added beside the stored one nor merged into it: its id=9 is
    // ignored and the item id stays 0. The group is treated alike.
    EXPECT_EQ(store.Contacts(), std::vector<Ref<Contact>>{server});
    EXPECT_EQ(server->Property(u"name"), u"С сервера");
    EXPECT_EQ(server->ItemId(), 0);
    EXPECT_EQ(store.Groups(), std::vector<ContactGroup*>{group});
    EXPECT_EQ(group->GroupId(), 0);
}

// Values and keys from servers must not be able to add sections or descriptors.
TEST_F(ContactCacheTest, HostileTextsCannotForgeEntries) {
    ContactStore store;
    Contact templ(u"1");
    // Mixes all three line breaks with texts that look like a section, a descriptor and a group.
    // Since a saved value repeats its key on each line, the second line is stored as "about=[2]"
    // and can't open a section.
    templ.SetProperty(u"about", u"line\n[2]\rid=77\r\n[:g]");
    templ.SetProperty(u"[x", u"y]");
    // "id" is a descriptor's key, so a property of that name must not turn into item id 66.
    templ.SetProperty(u"id", u"66");
    templ.SetProperty(u"a=b", u"c");
    store.Add(templ, &account_, false);
    store.Add(Contact(u":looks-like-group"), &account_, false);
    store.Add(Contact(u"two\r\nlines"), &account_, false);
    ASSERT_TRUE(store.Save(kProfile, account_));

    ContactStore loaded;
    ASSERT_TRUE(loaded.Load(kProfile, account_));
    // The identifiers with a leading colon or a line break do not come back, as their headers
    // would read as something else.
    ASSERT_EQ(loaded.ContactCount(), 1u);
    EXPECT_TRUE(loaded.Groups().empty());
    Ref<Contact> back = loaded.Find(u"1", &account_, true);
    EXPECT_EQ(back->ItemId(), 0);
    EXPECT_EQ(back->Property(u"about"), u"line\r\n[2]\r\nid=77\r\n[:g]");
    // Only "about" is left; the keys "[x", "id" and "a=b" are gone.
    EXPECT_EQ(back->Properties().size(), 1u);
}

TEST_F(ContactCacheTest, LargeAndBrokenFilesLoadWithoutHarm) {
    {
        std::string big;
        for (int i = 0; i < 100000; ++i) {
            // Item ids wrap to stay within 16 bits, so contact 99999 has id 34463, the same as
            // contact 34463. Shared ids must not merge contacts.
            big += "[" + std::to_string(i) + "]\r\nid=" + std::to_string(i % 65536) + "\r\nname=n" +
                   std::to_string(i) + "\r\n";
        }
        WriteCache(big);
        ContactStore store;
        ASSERT_TRUE(store.Load(kProfile, account_));
        EXPECT_EQ(store.ContactCount(), 100000u);
        EXPECT_EQ(store.Find(u"99999", &account_, true)->DisplayName(), u"n99999");
    }
    {
        // The fixed seed gives the same bytes on each run, so a failure can be repeated.
        std::mt19937 random(1);
        std::string garbage(1 << 20, '\0');
        for (char& c : garbage) {
            c = static_cast<char>(random());
        }
        WriteCache(garbage);
        ContactStore store;
        EXPECT_TRUE(store.Load(kProfile, account_));
        ASSERT_TRUE(store.Save(kProfile, account_));
        ContactStore again;
        again.Load(kProfile, account_);
        // Whatever was read out of the noise must survive a save and a second load with none lost
        // or added.
        EXPECT_EQ(again.ContactCount(), store.ContactCount());
    }
    {
        // One line of a megabyte, used as the name of both a contact and a group.
        const std::string name(1 << 20, 'x');
        WriteCache("[" + name + "]\r\nname=long\r\n[:" + name + "]\r\n");
        ContactStore store;
        ASSERT_TRUE(store.Load(kProfile, account_));
        EXPECT_EQ(store.ContactCount(), 1u);
        EXPECT_EQ(store.Groups().size(), 1u);
    }
    ContactStore empty;
    WriteCache("");
    // An empty file gives the same answer as a missing one: false, with nothing added.
    EXPECT_FALSE(empty.Load(kProfile, account_));
    fs::remove(CachePath());
    EXPECT_FALSE(empty.Load(kProfile, account_));
    EXPECT_EQ(empty.ContactCount(), 0u);
}

}  // namespace
}  // namespace zavrik
