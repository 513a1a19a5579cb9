/*
 * Checks the five smiley pack readers and the loading built on them. The first tests hand bytes
 * straight to one reader with a fixed folder prefix, then look at the table twice: its picture
 * list through MapOf, and the markup ReplaceSmileys makes of a message. The fixture tests write
 * real packs into a temporary home and go through BuildSmileyTable, LoadSmileys or Settings::Load.
 * Home folder, current table and smiley loader are shared by the whole process, so a test that
 * sets one puts it back before it ends.
 */
#include "media/SmileyPacks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Paths.h"
#include "tests/support/ChildProcess.h"

namespace zavrik {
namespace {

namespace fs = std::filesystem;

// Creates the missing parent folders first, so a test can name a file several levels deep. Binary
// mode keeps CR LF and UTF-16 bytes exactly as given, and an existing file is replaced.
void WriteFile(const std::string& path, std::string_view bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The Markup form of a folder of the test's home.
WString MarkupOf(const std::string& folder) {
    // The folder must end in a slash, otherwise MarkupFolderPrefix refuses it. EXPECT_TRUE does
    // not stop the test, so a refusal is reported with the folder's name and an empty prefix goes
    // back to the caller.
    WString prefix;
    EXPECT_TRUE(MarkupFolderPrefix(folder, prefix)) << folder;
    return prefix;
}

// The form ending in a bare ">" that the QIP, emoticon map, smilies and Miranda readers lead to.
// Pictures from a Jimm list end in "/>" instead, so tests of that format spell their tags out.
WString Tag(WStringView path) {
    return u"<img src=\"fileZoom:" + WString(path) + u"\">";
}

// code -> picture path of the table's picture map, for comparing whole maps.
std::vector<std::pair<WString, WString>> MapOf(const SmileyTable& table) {
    // Keeps the table's order, so comparing with a Map checks the order of the pictures as well as
    // their content. Each picture shows a single code here; its further codes are only visible
    // through ReplaceSmileys, which is why many tests check both.
    std::vector<std::pair<WString, WString>> map;
    for (const SmileyPicture& picture : table.Pictures()) {
        map.emplace_back(picture.code, picture.path);
    }
    return map;
}

using Map = std::vector<std::pair<WString, WString>>;

// Already in markup form: backslashes, with one at the end, so a reader only has to append the
// picture's name.
constexpr WStringView kPrefix = u"\\pack\\";

TEST(SmileyPacksTest, QipDefinitionNumbersEveryLineAndSplitsAtCommas) {
    SmileyTable table;
    // CR LF and LF, an empty third line, blanks around codes, an empty piece, a line that
    // is blank only after trimming, a last line without a line end.
    ReadQipDefinition(table, kPrefix, ":-), :) ,=)\r\n:-(\r\n\r\n;-) ,, ;)\n \t \n*ROFL*");
    // A blank line gives no picture but still uses up its number. The empty third line takes
    // "ac.gif" and the line of blanks takes "ae.gif", so the codes around them land on ab, ad and
    // af.
    EXPECT_EQ(MapOf(table), (Map{{u":-)", u"\\pack\\aa.gif"},
                                 {u":-(", u"\\pack\\ab.gif"},
                                 {u";-)", u"\\pack\\ad.gif"},
                                 {u"*ROFL*", u"\\pack\\af.gif"}}));
    // Neither code is the first of its line: "=)" follows two others, and ";)" comes after the
    // empty piece, which is passed over without ending the line.
    EXPECT_EQ(ReplaceSmileys(table, u"=) ;)"),
              Tag(u"\\pack\\aa.gif") + u" " + Tag(u"\\pack\\ad.gif"));

    // Line 26 is "ba.gif".
    std::string lines;
    for (int i = 0; i < 27; ++i) {
        lines += "c" + std::to_string(i) + "\n";
    }
    SmileyTable many;
    ReadQipDefinition(many, kPrefix, lines);
    EXPECT_EQ(*many.PictureOf(u"c25"), u"\\pack\\az.gif");
    EXPECT_EQ(*many.PictureOf(u"c26"), u"\\pack\\ba.gif");

    // An XML file handed to the line reader (the "qip" type reads both ways) gives nothing.
    SmileyTable xml;
    // Taken as plain lines, these two would become codes for "aa.gif" and "ab.gif".
    ReadQipDefinition(xml, kPrefix, "<?xml version=\"1.0\"?>\n<messaging-emoticon-map/>");
    EXPECT_TRUE(xml.Pictures().empty());
}

TEST(SmileyPacksTest, TextIsUtf8OrWindows1251AndByteOrderMarksAreUnderstood) {
    struct {
        const char* what;
        // A std::string rather than a char pointer because the UTF-16 cases contain zero bytes, at
        // which a plain literal would be cut off. They pass their length: 2 bytes of mark and 8
        // characters of 2 bytes make 18.
        std::string bytes;
    } const cases[] = {
        {"UTF-8", "\xD1\x83\xD1\x80\xD0\xB0, :)\n"},
        {"UTF-8 with a mark", "\xEF\xBB\xBF\xD1\x83\xD1\x80\xD0\xB0, :)\n"},
        {"Windows-1251", "\xF3\xF0\xE0, :)\n"},
        {"UTF-16 LE", std::string("\xFF\xFE\x43\x04\x40\x04\x30\x04,\0 \0:\0)\0\n\0", 18)},
        {"UTF-16 BE", std::string("\xFE\xFF\x04\x43\x04\x40\x04\x30\0,\0 \0:\0)\0\n", 18)},
    };
    for (const auto& c : cases) {
        SmileyTable table;
        ReadQipDefinition(table, kPrefix, c.bytes);
        // One expected map serves all the encodings. A byte order mark left in place would become
        // part of the first code, and the Windows-1251 bytes are not valid UTF-8, which is what
        // tells the two apart when there is no mark.
        EXPECT_EQ(MapOf(table), (Map{{u"ура", u"\\pack\\aa.gif"}})) << c.what;
        EXPECT_EQ(ReplaceSmileys(table, u":)"), Tag(u"\\pack\\aa.gif")) << c.what;
    }
}

TEST(SmileyPacksTest, EmoticonMapTakesEveryEmoticonWithAFile) {
    SmileyTable table;
    ReadEmoticonMap(table, kPrefix,
                    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                    "<!-- made by hand <emoticon file=\"commented\"> -->\r\n"
                    "<messaging-emoticon-map>\r\n"
                    "  <emoticon file=\"smile\"><string>:-)</string><string> :) </string>"
                    "</emoticon>\r\n"
                    "  <!-- a comment between emoticons -->\r\n"
                    "  <emoticon file=\"heart\"><string>&lt;3</string></emoticon>\r\n"
                    "  <emoticon><string>:no-file:</string></emoticon>\r\n"
                    "  <emoticon file=\"empty\"></emoticon>\r\n"
                    "  <emoticon file=\"\xD1\x83\xD1\x80\xD0\xB0\"><string>ура</string>"
                    "</emoticon>\r\n"
                    "</messaging-emoticon-map>\r\n");
    // An emoticon needs both a file and a string: the one without a file, the one without strings
    // and the one inside the comment are all absent. Entities in codes are decoded, so "&lt;3" is
    // stored as "<3". In the message below, character 1 stands for the escaped "<"; its literal is
    // split because "\x013" would be read as one character.
    EXPECT_EQ(MapOf(table), (Map{{u":-)", u"\\pack\\smile.gif"},
                                 {u"<3", u"\\pack\\heart.gif"},
                                 {u"ура", u"\\pack\\ура.gif"}}));
    // The "<" of a code matches the escaped "<" of a message.
    EXPECT_EQ(ReplaceSmileys(table,
                             u":) \x01"
                             u"3"),
              Tag(u"\\pack\\smile.gif") + u" " + Tag(u"\\pack\\heart.gif"));

    // Without the map element there is nothing (a skin file, for instance).
    SmileyTable skin;
    ReadEmoticonMap(skin, kPrefix,
                    "<?xml version=\"1.0\"?><skin><emoticon file=\"x\">"
                    "<string>:x</string></emoticon></skin>");
    EXPECT_TRUE(skin.Pictures().empty());
}

TEST(SmileyPacksTest, SmiliesListNeedsTheDeclarationAndTakesFileNamesUnchanged) {
    // Kept without the XML declaration so that both halves of the test use the same bytes and
    // differ in nothing else.
    const std::string list =
        "<smilies>\n"
        "<smile file=\"smile.png\"><text>:-)</text><text>:)</text></smile>\n"
        "<smile file=\"wink.gif\"><text>;)</text></smile>\n"
        "<smile><text>:none</text></smile>\n"
        "</smilies>\n";
    SmileyTable withDeclaration;
    ReadSmiliesList(withDeclaration, kPrefix, "<?xml version=\"1.0\"?>\n" + list);
    // The names carry their own extension, so "smile.png" stays a PNG and no ".gif" is added. The
    // entry without a file attribute is dropped.
    EXPECT_EQ(MapOf(withDeclaration),
              (Map{{u":-)", u"\\pack\\smile.png"}, {u";)", u"\\pack\\wink.gif"}}));
    EXPECT_EQ(ReplaceSmileys(withDeclaration, u":)"), Tag(u"\\pack\\smile.png"));

    SmileyTable without;
    ReadSmiliesList(without, kPrefix, list);
    EXPECT_TRUE(without.Pictures().empty());
}

TEST(SmileyPacksTest, MirandaListReadsSmileyLinesWithSixQuotes) {
    SmileyTable table;
    ReadMirandaList(table, kPrefix,
                    "; a comment\r\n"
                    "Name = \"Some pack\"\r\n"
                    "[Smileys]\r\n"
                    "Smiley = \"smile.gif\", 0, \":-) :)  =)\t\", \"\"\r\n"
                    "Smiley   =\"wink.gif\", 0, \";-)\", \"wink\"\r\n"
                    "Smiley = \"sad.gif\", 0, \":-(\"\r\n"              // four quotes: skipped
                    "smiley = \"lower.gif\", 0, \":lower:\", \"\"\r\n"  // key is case-sensitive
                    "Smiley1 = \"one.gif\", 0, \":one:\", \"\"\r\n"
                    "Smiley = \"empty.gif\", 0, \"\", \"nothing\"\r\n"
                    "no equals sign\r\n");
    // The code shown for a picture is the last quoted string if it has text, otherwise the first
    // code: "wink" for the second line, ":-)" for the first. A line whose code string is empty
    // gives no picture, even with a last string such as "nothing".
    EXPECT_EQ(MapOf(table), (Map{{u":-)", u"\\pack\\smile.gif"}, {u"wink", u"\\pack\\wink.gif"}}));
    // Codes within the third string are separated by runs of blanks or tabs, so ":)" and "=)" both
    // lead to the first picture. ";-)" still matches although the map shows "wink" for it.
    EXPECT_EQ(ReplaceSmileys(table, u":) =) ;-) :-( :lower: :one:"),
              Tag(u"\\pack\\smile.gif") + u" " + Tag(u"\\pack\\smile.gif") + u" " +
                  Tag(u"\\pack\\wink.gif") + u" :-( :lower: :one:");
}

TEST(SmileyPacksTest, JimmListNumbersValidLinesFromOne) {
    SmileyTable table;
    ReadJimmList(table, kPrefix,
                 "\"smile\" :-), :),\t=) \r\n"
                 "not quoted :-(\r\n"
                 "\"unclosed :-(\r\n"
                 "\r\n"
                 "\"wink\";-),;)\r\n"
                 "\"empty\"\r\n"
                 "\"trailing\" :P ,:p\r\n"
                 "\"stops\" :D,,:d\r\n");
    // A line counts once it has a closed quoted name, even if no codes follow: "empty" takes
    // number 3, so "trailing" gets 4. Unquoted, unclosed and empty lines take no number. An empty
    // piece ends the list of codes, so "stops" keeps ":D" and loses ":d".
    EXPECT_EQ(MapOf(table), (Map{{u":-)", u"\\pack\\smiles\\1.gif"},
                                 {u";-)", u"\\pack\\smiles\\2.gif"},
                                 {u":P ", u"\\pack\\smiles\\4.gif"},
                                 {u":D", u"\\pack\\smiles\\5.gif"}}));
    // Written out because Tag() lacks the slash that closes the tags of this format.
    const WString one = u"<img src=\"fileZoom:\\pack\\smiles\\1.gif\"/>";
    const WString four = u"<img src=\"fileZoom:\\pack\\smiles\\4.gif\"/>";
    // ":P " keeps its blank: it takes the first of the two after it.
    EXPECT_EQ(ReplaceSmileys(table, u"=) :) :p :P  :d"),
              one + u" " + one + u" " + four + u" " + four + u" :d");
}

TEST(SmileyPacksTest, PictureNamesThatLeaveThePackFolderAreSkipped) {
    // A confined name is a single file name that can also stand inside the src attribute: not
    // empty, not exactly "." or "..", and free of slashes, backslashes, double quotes, angle
    // brackets and control characters, including 0x7F and 0x85. "..gif" passes since only the
    // whole names "." and ".." are refused. Literals are split after a hex escape because the
    // following "b" would count as another hex digit.
    const struct {
        const char16_t* name;
        bool confined;
    } names[] = {
        {u"smile.gif", true},
        {u"улыбка.gif", true},
        {u"..gif", true},
        {u"a b.gif", true},
        {u"", false},
        {u".", false},
        {u"..", false},
        {u"../x.gif", false},
        {u"..\\x.gif", false},
        {u"/etc/x.gif", false},
        {u"a\\b.gif", false},
        {u"a/b.gif", false},
        {u"a\"b.gif", false},
        {u"a>b.gif", false},
        {u"a<b.gif", false},
        {u"a\x01"
         u"b",
         false},
        {u"a\tb", false},
        {u"a\x7F"
         u"b",
         false},
        {u"a\x85"
         u"b",
         false},
        {u"a\nb", false},
    };
    for (const auto& n : names) {
        EXPECT_EQ(IsConfinedPictureName(n.name), n.confined) << WideToUtf8(n.name);
    }

    // In each format with a name of its own, a hostile name drops that smiley only.
    SmileyTable table;
    // The name is checked after its entities are decoded: the second one holds no quote in the
    // file, but becomes a name with quotes that would end the src attribute early.
    ReadEmoticonMap(table, kPrefix,
                    "<messaging-emoticon-map>"
                    "<emoticon file=\"..\\..\\evil\"><string>:e1</string></emoticon>"
                    "<emoticon file=\"x&quot; onload=&quot;\"><string>:e2</string></emoticon>"
                    "<emoticon file=\"good\"><string>:ok1</string></emoticon>"
                    "</messaging-emoticon-map>");
    ReadSmiliesList(table, kPrefix,
                    "<?xml version=\"1.0\"?><smilies>"
                    "<smile file=\"/etc/passwd\"><text>:s1</text></smile>"
                    "<smile file=\"..\"><text>:s2</text></smile>"
                    "<smile file=\"ok.gif\"><text>:ok2</text></smile>"
                    "</smilies>");
    ReadMirandaList(table, kPrefix,
                    "Smiley = \"../../evil.gif\", 0, \":m1\", \"\"\n"
                    "Smiley = \"sub\\evil.gif\", 0, \":m2\", \"\"\n"
                    "Smiley = \"a>b.gif\", 0, \":m3\", \"\"\n"
                    "Smiley = \"ok.gif\", 0, \":ok3\", \"\"\n");
    // One table collects from three readers in the order they were called. ":ok2" and ":ok3" share
    // the path of "ok.gif" and still remain two pictures.
    EXPECT_EQ(MapOf(table), (Map{{u":ok1", u"\\pack\\good.gif"},
                                 {u":ok2", u"\\pack\\ok.gif"},
                                 {u":ok3", u"\\pack\\ok.gif"}}));
    // The codes of the dropped pictures are not remembered either, so the message comes back
    // unchanged.
    EXPECT_EQ(ReplaceSmileys(table, u":e1:e2:s1:s2:m1:m2:m3"), u":e1:e2:s1:s2:m1:m2:m3");
}

TEST(SmileyPacksTest, FolderPrefixesThatMarkupCannotCarryAreRefused) {
    WString prefix;
    EXPECT_TRUE(MarkupFolderPrefix("/home/u/pack/", prefix));
    EXPECT_EQ(prefix, u"\\home\\u\\pack\\");
    EXPECT_TRUE(MarkupFolderPrefix("/home/u/\xD0\xBF\xD0\xB0\xD0\xBA/", prefix));
    EXPECT_EQ(prefix, u"\\home\\u\\пак\\");
    // Refused here are characters the markup cannot hold, a backslash that would pass for a
    // separator, a byte that is not valid UTF-8, a folder without its final slash, and the empty
    // string.
    for (const char* folder :
         {"/home/u/pa\"ck/", "/home/u/pa>ck/", "/home/u/pa<ck/", "/home/u/pa\\ck/",
          "/home/u/pa\x01"
          "ck/",
          "/home/u/\xF3/", "/home/u/pack", ""}) {
        EXPECT_FALSE(MarkupFolderPrefix(folder, prefix)) << folder;
        // The prefix still holds the last accepted folder when the loop starts, so this shows that
        // a refusal clears the output rather than leaving the old value.
        EXPECT_TRUE(prefix.empty());
    }
    // Readers given such a prefix add nothing.
    SmileyTable table;
    // The readers check the prefix themselves, so a caller that skips MarkupFolderPrefix gets no
    // pictures: the first prefix has a quote, the second a forward slash.
    ReadJimmList(table, u"\\a\"b\\", "\"x\" :-)\n");
    ReadQipDefinition(table, u"\\a/b\\", ":-)\n");
    EXPECT_TRUE(table.Pictures().empty());
}

TEST(SmileyPacksTest, PathsLongerThanAnImageSourceLeaveTheCodeAsText) {
    // "fileZoom:" and the path must fit the 127 characters the resolvers read.
    const WString fits = u"\\" + WString(127 - 9 - 2 - 6, u'p') + u"\\";  // + "aa.gif"
    // One "p" more than above. The first path is 110 + 2 + 6 = 118 characters, and with the 9 of
    // "fileZoom:" it is exactly 127; this one makes 128.
    const WString tooLong = u"\\" + WString(127 - 9 - 2 - 5, u'p') + u"\\";
    SmileyTable table;
    ReadQipDefinition(table, fits, ":-)\n");
    // Numbering starts again with every call, so this line is "aa.gif" too and the lengths above
    // hold for both.
    ReadQipDefinition(table, tooLong, ":-(\n");
    EXPECT_EQ(ReplaceSmileys(table, u":-)"), Tag(fits + u"aa.gif"));
    EXPECT_EQ(ReplaceSmileys(table, u":-("), u":-(");
}

TEST(SmileyPacksTest, JunkNeverBreaksAReader) {
    std::string junk;
    for (int i = 0; i < 4096; ++i) {
        // 7919 is odd, so each run of 256 steps yields every byte value once, in a scattered order
        // that begins 0, 239, 222. The junk is the same in every run, which keeps a failure
        // repeatable.
        junk.push_back(static_cast<char>((i * 7919) % 256));
    }
    // Besides the junk, these are inputs that break off early: a lone quote, an unfinished tag or
    // attribute, six quotes with nothing between them, zero bytes, and a UTF-16 mark followed by
    // half a character.
    const std::string inputs[] = {junk,
                                  "",
                                  "\"",
                                  "=",
                                  "Smiley=\"\"\"\"\"\"",
                                  "<",
                                  "<?xml",
                                  "<smilies><smile file=\"",
                                  std::string(3, '\0'),
                                  "\xFF\xFE\x01"};
    for (const std::string& bytes : inputs) {
        SmileyTable table;
        ReadQipDefinition(table, kPrefix, bytes);
        ReadEmoticonMap(table, kPrefix, bytes);
        ReadMirandaList(table, kPrefix, bytes);
        ReadSmiliesList(table, kPrefix, bytes);
        ReadJimmList(table, kPrefix, bytes);
        // Junk may well produce pictures, since almost any line is a code to the QIP reader. What
        // must hold is that each path is the prefix plus a confined name.
        for (const SmileyPicture& picture : table.Pictures()) {
            // Fatal, because the substr below throws if the path is shorter than the prefix.
            ASSERT_TRUE(picture.path.starts_with(kPrefix));
            WStringView name = WStringView(picture.path).substr(kPrefix.size());
            // Jimm pictures sit in a sub-folder that the reader adds itself. Its backslash would
            // fail the name check, so these 7 characters are taken off first.
            if (name.starts_with(u"smiles\\")) {
                name.remove_prefix(7);
            }
            EXPECT_TRUE(IsConfinedPictureName(name)) << WideToUtf8(picture.path);
        }
    }
}

// ---- loading from folders and [smiles] ----

class SmileyLoadingTest : public ::testing::Test {
protected:
    // The slash at the end lets tests append names directly and satisfies MarkupFolderPrefix.
    std::string Home() const { return home_.path() + "/"; }
    WString PackPrefix(const std::string& folder) const { return MarkupOf(Home() + folder + "/"); }

    // GoogleTest builds a new fixture for each test, so no test sees the packs of another.
    test::TempFolder home_;
};

TEST_F(SmileyLoadingTest, EverySubFolderIsTriedWithAllFiveReaders) {
    WriteFile(Home() + "qip/_define.ini", ":q\n");
    // The capitals here and in "Smiles.txt" below check that the scan ignores case in file names.
    WriteFile(Home() + "map/Pack.XML",
              "<?xml version=\"1.0\"?><messaging-emoticon-map><emoticon file=\"m\">"
              "<string>:m</string></emoticon></messaging-emoticon-map>");
    WriteFile(Home() + "miranda/pack.asl", "Smiley = \"a.gif\", 0, \":a\", \"\"\n");
    WriteFile(Home() + "inlux/list.xml",
              "<?xml version=\"1.0\"?><smilies><smile file=\"i.gif\"><text>:i</text>"
              "</smile></smilies>");
    WriteFile(Home() + "jimm/Smiles.txt", "\"x\" :j\n");
    WriteFile(Home() + "skin/skin.xml", "<?xml version=\"1.0\"?><skin/>");
    WriteFile(Home() + "empty/_define.ini", "");
    WriteFile(Home() + "loose.txt", "\"x\" :loose\n");  // a file, not a folder

    const auto table = BuildSmileyTable(Home(), {}, {});
    // Finding a pack turns off both the built-in pictures and the built-in menu. No menu was
    // passed in, so the table's menu is empty.
    EXPECT_FALSE(table->BuiltIn());
    EXPECT_FALSE(table->BuiltInMenu());
    EXPECT_TRUE(table->Menu().empty());
    // Folders in name order.
    EXPECT_EQ(MapOf(*table), (Map{{u":i", PackPrefix("inlux") + u"i.gif"},
                                  {u":j", PackPrefix("jimm") + u"smiles\\1.gif"},
                                  {u":m", PackPrefix("map") + u"m.gif"},
                                  {u":a", PackPrefix("miranda") + u"a.gif"},
                                  {u":q", PackPrefix("qip") + u"aa.gif"}}));
    EXPECT_EQ(ReplaceSmileys(*table, u":loose"), u":loose");
}

TEST_F(SmileyLoadingTest, EmoticonMapPicturesMayBePngsNamedAsGivenOrWithPng) {
    const std::string folder = Home() + "theme/";
    // Only the presence of a picture file matters to the lookup, so empty files will do.
    for (const char* name : {"both.gif", "both.png", "given.png", "plain.png", "x.png.png"}) {
        WriteFile(folder + name, "");
    }
    // Exists so that ":out1" and ":out2" have a real file to point at: their absence from the map
    // comes from the refused name and not from a missing picture.
    WriteFile(Home() + "outside.png", "");
    fs::create_directories(folder + "dir.gif");
    WriteFile(folder + "dir.png", "");
    WriteFile(folder + "map.xml",
              "<?xml version=\"1.0\"?><messaging-emoticon-map>"
              "<emoticon file=\"both\"><string>:both</string></emoticon>"
              "<emoticon file=\"given.png\"><string>:given</string></emoticon>"
              "<emoticon file=\"plain\"><string>:plain</string></emoticon>"
              "<emoticon file=\"missing\"><string>:missing</string></emoticon>"
              "<emoticon file=\"dir\"><string>:dir</string></emoticon>"
              "<emoticon file=\"x.png\"><string>:x</string></emoticon>"
              "<emoticon file=\"..\\outside\"><string>:out1</string></emoticon>"
              "<emoticon file=\"../outside\"><string>:out2</string></emoticon>"
              "<emoticon file=\"\xF0\x9F\x98\x80\"><string>\xF0\x9F\x98\x80</string>"
              "</emoticon></messaging-emoticon-map>");
    WriteFile(folder + "\xF0\x9F\x98\x80.png", "");
    const auto table = BuildSmileyTable(Home(), {}, {});
    const WString prefix = PackPrefix("theme");
    // NAME.gif first; then the name as given; then NAME.png; NAME.gif when none is there. A
    // folder is no picture file; names that leave the folder are refused as before.
    EXPECT_EQ(MapOf(*table), (Map{{u":both", prefix + u"both.gif"},
                                  {u":given", prefix + u"given.png"},
                                  {u":plain", prefix + u"plain.png"},
                                  {u":missing", prefix + u"missing.gif"},
                                  {u":dir", prefix + u"dir.png"},
                                  {u":x", prefix + u"x.png.png"},
                                  {u"\U0001F600", prefix + u"\U0001F600.png"}}));
    // A code outside the Basic Multilingual Plane (a surrogate pair) matches like any other.
    EXPECT_EQ(ReplaceSmileys(*table, u"hi \U0001F600!\U0001F600"),
              u"hi " + Tag(prefix + u"\U0001F600.png") + u"!" + Tag(prefix + u"\U0001F600.png"));
}

TEST_F(SmileyLoadingTest, ConfiguredPacksAreReadByTypeAndOverrideFolderPacks) {
    // The only pack here that the folder scan finds. It supplies ":-)", to be overridden, and
    // ":-(", to be kept.
    WriteFile(Home() + "found/_define.ini", ":-)\n:-(\n");
    WriteFile(Home() + "conf/jimm.txt", "\"a\" :-)\n");
    // XML under the type "qip": the map reader picks up ":x", while the line reader ignores the
    // file.
    WriteFile(Home() + "conf/both.ini",
              "<?xml version=\"1.0\"?><messaging-emoticon-map><emoticon file=\"x\">"
              "<string>:x</string></emoticon></messaging-emoticon-map>");
    WriteFile(Home() + "conf/plain.ini", ":p\n");
    // Names the folder scan does not read: conf is a sub-folder of home too.
    WriteFile(Home() + "conf/pack.lst", "Smiley = \"w.gif\", 0, \";-)\", \"\"\n");
    WriteFile(Home() + "conf/list.smilies",
              "<?xml version=\"1.0\"?><smilies><smile file=\"l.gif\"><text>:l</text>"
              "</smile></smilies>");

    // Windows-style separators, a relative path (taken in the home folder), a path
    // without a separator (skipped), a type in the wrong case and an unknown one (ignored).
    const std::string windows = [&] {
        std::string path = Home() + "conf/jimm.txt";
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    }();
    // Packs are applied in this order after the folder packs, so new codes are appended in list
    // order: ":x", ";-)", ":l".
    const std::vector<KeyValue> packs = {
        {u"jimm", Utf8ToWide(windows)},
        {u"qip", u"conf\\both.ini"},
        {u"miranda", u"conf/pack.lst"},
        {u"inlux", Utf8ToWide(Home() + "conf/list.smilies")},
        {u"QIP", Utf8ToWide(Home() + "conf/plain.ini")},
        {u"other", Utf8ToWide(Home() + "conf/plain.ini")},
    };
    SetHomeFolder(Home());
    const auto table = BuildSmileyTable(Home(), packs, {});

    const WString conf = PackPrefix("conf");
    EXPECT_EQ(MapOf(*table), (Map{{u":-)", conf + u"smiles\\1.gif"},  // moved, kept in place
                                  {u":-(", PackPrefix("found") + u"ab.gif"},
                                  {u":x", conf + u"x.gif"},
                                  {u";-)", conf + u"w.gif"},
                                  {u":l", conf + u"l.gif"}}));
    // The override replaces the form of the tag along with the path: ":-)" now ends in "/>" like
    // other Jimm pictures. ":p" stays text because both entries for plain.ini have a type that is
    // ignored.
    EXPECT_EQ(ReplaceSmileys(*table, u":-) :p"),
              u"<img src=\"fileZoom:" + conf + u"smiles\\1.gif\"/> :p");

    // A path without any separator is skipped (though home has that file), as is a
    // missing file.
    WriteFile(Home() + "jimm.txt", "\"a\" :-)\n");
    // The empty folder argument leaves out the scan, which would otherwise find the pack in
    // "found" and hide the result. With neither entry usable, the table falls back to the built-in
    // smileys.
    const auto none = BuildSmileyTable("", {{u"jimm", u"jimm.txt"}, {u"qip", u"\\no\\such"}}, {});
    EXPECT_TRUE(none->BuiltIn());
    SetHomeFolder("");
}

TEST_F(SmileyLoadingTest, HostileFolderNamesAreNotScanned) {
    WriteFile(Home() + "bad\"name/_define.ini", ":bad\n");
    // On a POSIX file system a backslash is an ordinary character, so this makes one folder called
    // "back\slash". In markup form it would look like two, and the scan passes over it and goes on
    // to the next folder.
    WriteFile(Home() + "back\\slash/_define.ini", ":back\n");
    WriteFile(Home() + "good/_define.ini", ":good\n");
    const auto table = BuildSmileyTable(Home(), {}, {});
    EXPECT_EQ(MapOf(*table), (Map{{u":good", PackPrefix("good") + u"aa.gif"}}));
}

TEST_F(SmileyLoadingTest, LoadSmileysSetsTheSettingsFlagsAndTheBuiltInMenu) {
    SetHomeFolder(Home());
    Settings settings;
    LoadSmileys(settings);
    EXPECT_TRUE(settings.NoSmileyPack());
    EXPECT_TRUE(settings.BuiltInSmileyMenu());
    // Fatal, since the next line indexes the menu.
    ASSERT_EQ(settings.SmileyMenu().size(), 8u);
    EXPECT_EQ(settings.SmileyMenu()[0], (KeyValue{u"Улыбнуло", u":-)"}));
    EXPECT_EQ(CurrentSmileys()->Menu(), settings.SmileyMenu());
    // Without a table argument ReplaceSmileys uses the current table, the one LoadSmileys has just
    // set. Built-in pictures are addressed by number instead of by a folder path.
    EXPECT_EQ(ReplaceSmileys(u":-*"), u"<img src=\"fileZoom:smile:8\">");

    // Loading again with a pack: the built-in names leave the settings' menu.
    WriteFile(Home() + "pack/smiles.txt", "\"a\" :a\n");
    LoadSmileys(settings);
    EXPECT_FALSE(settings.NoSmileyPack());
    EXPECT_FALSE(settings.BuiltInSmileyMenu());
    EXPECT_TRUE(settings.SmileyMenu().empty());
    // Packs replace the built-in pictures rather than adding to them, so ":-*" is plain text
    // again.
    EXPECT_EQ(ReplaceSmileys(u":-*:a"),
              u":-*<img src=\"fileZoom:" + PackPrefix("pack") + u"smiles\\1.gif\"/>");

    // The user's own menu stays as it is, with or without packs.
    settings.SetSmileyMenu({{u"A", u":a"}});
    LoadSmileys(settings);
    EXPECT_FALSE(settings.BuiltInSmileyMenu());
    EXPECT_EQ(settings.SmileyMenu(), (std::vector<KeyValue>{{u"A", u":a"}}));
    EXPECT_EQ(CurrentSmileys()->Menu(), settings.SmileyMenu());

    // Drops the table, whose paths point into this test's temporary folder, before another test
    // can use it.
    SetCurrentSmileys(nullptr);
    SetHomeFolder("");
}

TEST_F(SmileyLoadingTest, SettingsLoadReadsThePacksOfItsSmilesSection) {
    SetHomeFolder(Home());
    WriteFile(Home() + "packs/mine/smiles.txt", "\"a\" :mine\n");
    // The pack's path is relative and uses backslashes, so it has to be converted and taken from
    // the home folder set above.
    WriteFile(DataFolder() + "settings.txt",
              "[smiles]\r\njimm=packs\\mine\\smiles.txt\r\n[smilesMenu]\r\nMine=:mine\r\n");
    // Must come before Load, which reads packs only through the loader registered with Settings.
    InstallSmileyLoader();
    Settings settings;
    settings.Load();
    // The loader is registered for the class, not for this object, so it would otherwise run in
    // every later Settings::Load of the process.
    Settings::SetSmileyLoader(nullptr);

    // Filling in the flags and the menu while loading must not count as a change by the user.
    EXPECT_FALSE(settings.IsDirty());
    EXPECT_FALSE(settings.NoSmileyPack());
    EXPECT_FALSE(settings.BuiltInSmileyMenu());
    const auto table = CurrentSmileys();
    EXPECT_EQ(table->Menu(), (std::vector<KeyValue>{{u"Mine", u":mine"}}));
    EXPECT_EQ(ReplaceSmileys(u":mine"),
              u"<img src=\"fileZoom:" + MarkupOf(Home() + "packs/mine/") + u"smiles\\1.gif\"/>");
    SetCurrentSmileys(nullptr);
    SetHomeFolder("");
}

}  // namespace
}  // namespace zavrik
