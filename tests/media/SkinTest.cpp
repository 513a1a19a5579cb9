/*
 * Tests the way from skin XML to the skin in use. The reader tests feed short texts to
 * ReadSkinFile, mostly through ReadSkins, and look at the resulting SkinCatalog: gradients,
 * colours, fonts, inheritance, and paths confined to the skin's folder. The built-in set is
 * compared with skins spelled out by the Expected functions. SkinFolderTest writes skin files into
 * a home folder and drives SkinManager, which lists names, applies a skin, saves the choice,
 * notifies subscribers and serves the colour menu. Screen fonts and system colours are shared
 * state, so tests that set them put them back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "core/CommandItem.h"
#include "core/Commands.h"
#include "core/Settings.h"
#include "core/WorkerThread.h"
#include "markup/MarkupFont.h"
#include "media/Skin.h"
#include "media/SkinManager.h"
#include "media/SkinReader.h"
#include "platform/headless/FixedFontCache.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HomeFixture.h"

namespace zavrik {

// The test library finds this by the namespace of SkinFillStop, so it has to stand outside the
// unnamed namespace below. The cast makes the position print as a number even if its type is a
// character type.
[[maybe_unused]] static void PrintTo(const SkinFillStop& stop, std::ostream* os) {
    *os << "{" << int(stop.position) << ", 0x" << std::hex << stop.color << std::dec << "}";
}

namespace {

using platform::Color;
using platform::Rgb;

constexpr Color kWhite = 0xFFFFFF;

constexpr Color Grey(uint8_t value) {
    return Rgb(value, value, value);
}

// The false is SkinFill's none: a fill made here does draw.
SkinFill Fill(Color base, std::vector<SkinFillStop> stops = {}) {
    return {base, false, std::move(stops)};
}

// The size counts tenths of a point, so 100 is 10 pt. The handle is null, so a font compares equal
// to this only if it was read while no font cache supplied handles.
SkinFont FontOf(uint8_t size, uint8_t flags = 0) {
    return {true, size, kSizeTenthsOfPoint, flags, nullptr};
}

// Reads the given <skin> elements as one file (no built-in set).
SkinCatalog ReadSkins(const std::string& skins, WStringView folder = u"",
                      bool highResolution = false, std::vector<WString>* names = nullptr) {
    SkinCatalog catalog;
    ReadSkinFile("<?xml version=\"1.0\" encoding=\"utf-8\"?><skins>" + skins + "</skins>", folder,
                 highResolution, catalog, names);
    return catalog;
}

const Skin& Named(const SkinCatalog& catalog, WStringView name) {
    // Lets a test go on after a failed lookup instead of following a null pointer. The reference
    // points into the catalog, which the caller must therefore keep in a variable.
    static const Skin missing;
    const Skin* skin = catalog.Find(name);
    EXPECT_NE(skin, nullptr);
    return skin ? *skin : missing;
}

TEST(SkinReaderTest, GradientStops) {
    // An item without a position stands at 100 if it ends the text and at 0 if a semicolon
    // follows. So in "#a;#b;#c" both #a and #b fall on 0, where #b replaces #a, and #c takes 100,
    // which leaves two stops.
    const struct {
        // One digit is doubled to a grey (#a is 0xAA), two digits are a grey as they stand, and
        // six give red, green and blue.
        const char* gradient;
        std::vector<SkinFillStop> stops;
    } cases[] = {
        {"#a;#f:40;#f:60;#a:100", {{0, Grey(0xAA)}, {40, kWhite}, {60, kWhite}, {100, Grey(0xAA)}}},
        {"#70;#20", {{0, Grey(0x70)}, {100, Grey(0x20)}}},
        {"#40:20", {{20, Grey(0x40)}}},
        {"#62c9ec;#4b9eba:10;#4b9eba:10;#62c9ec",
         {{0, Rgb(0x62, 0xC9, 0xEC)}, {10, Rgb(0x4B, 0x9E, 0xBA)}, {100, Rgb(0x62, 0xC9, 0xEC)}}},
        {"#4b9eba:0", {{0, Rgb(0x4B, 0x9E, 0xBA)}}},
        // Positions above 100 count as 100.
        {"#f:250", {{100, kWhite}}},
        {"#f:99999999999", {{100, kWhite}}},
        // An equal position replaces the colour; the list stays ordered.
        {"#f:30;#0:30", {{30, 0}}},
        {"#f:60;#0:20;#8:40", {{20, 0}, {40, Grey(0x88)}, {60, kWhite}}},
        {"#a;#b;#c", {{0, Grey(0xBB)}, {100, Grey(0xCC)}}},
        {"#f;", {{0, kWhite}}},
        // Blanks around items are passed over.
        {" #a ; #f : 40 ", {{0, Grey(0xAA)}, {40, kWhite}}},
        // The first malformed item ends the list and keeps what came before it.
        {"#f:40;bad;#0:60", {{40, kWhite}}},
        {"#f:40;#0:", {{40, kWhite}}},
        {"#f:40;#0:6x;#1:70", {{40, kWhite}}},
        {"#f:40;#:60", {{40, kWhite}}},
        {"#f:40,#0:60", {}},
        {"#0xEEA200", {}},
        {"f:40", {}},
        {"", {}},
    };
    // The colour is valid in each case, so base and none must come out the same however much of
    // the gradient is accepted.
    for (const auto& c : cases) {
        const SkinCatalog catalog =
            ReadSkins(std::string("<skin name=\"t\"><background color=\"#1\" "
                                  "gradient=\"") +
                      c.gradient + "\"/></skin>");
        const Skin& skin = Named(catalog, u"t");
        EXPECT_EQ(skin.background.stops, c.stops) << c.gradient;
        EXPECT_FALSE(skin.background.none) << c.gradient;
        EXPECT_EQ(skin.background.base, Grey(0x11)) << c.gradient;
    }
}

TEST(SkinReaderTest, FillsNeedAColourToDraw) {
    // The base has a fill with stops; each case rewrites it (or not).
    const std::string base =
        "<skin name=\"base\"><background color=\"#f\" gradient=\"#a:50\"/></skin>";
    // A valid colour starts the fill afresh and drops the inherited stop at 50. A gradient without
    // one replaces the stops but sets none, while the inherited white stays as base. With neither
    // attribute the whole fill is inherited. A lone # counts as colour 0 here, unlike in a
    // gradient, where it ends the list.
    const struct {
        const char* element;
        SkinFill fill;
    } cases[] = {
        {"<background gradient=\"#80\"/>", {kWhite, true, {{100, Grey(0x80)}}}},
        {"<background color=\"f00\" gradient=\"#80\"/>", {kWhite, true, {{100, Grey(0x80)}}}},
        {"<background color=\"#f00\"/>", Fill(Rgb(0xFF, 0, 0))},
        {"<background color=\"#\"/>", Fill(0)},
        {"<background/>", Fill(kWhite, {{50, Grey(0xAA)}})},
        {"<background colour=\"#0\"/>", Fill(kWhite, {{50, Grey(0xAA)}})},
        {"", Fill(kWhite, {{50, Grey(0xAA)}})},
    };
    for (const auto& c : cases) {
        const SkinCatalog catalog =
            ReadSkins(base + "<skin name=\"t\" base=\"base\">" + c.element + "</skin>");
        EXPECT_EQ(Named(catalog, u"t").background, c.fill) << c.element;
    }
}

TEST(SkinReaderTest, ColoursBytesAndTitles) {
    // The second skin rewrites values its base has set, so where the base's value survives, the
    // attribute was passed over.
    const SkinCatalog catalog = ReadSkins(
        "<skin name=\"base\"><text color=\"#f\"/><contacts height=\"90\">"
        "<text.typing title=\"T\"/><text.authorize title=\"!\"/></contacts>"
        "<history.mini><background transparency=\"128\"/></history.mini></skin>"
        "<skin name=\"t\" base=\"base\"><text color=\"f00\"/><screen>"
        "<text color=\"#0xEEA200\"/><background color=\" #4b9eba \"/></screen>"
        "<contacts height=\"x\"><text.typing/></contacts><menu height=\"-1\"/>"
        "<history.mini><background transparency=\"300\"/></history.mini></skin>");
    const Skin& skin = Named(catalog, u"t");
    EXPECT_EQ(skin.text, kWhite);  // no "#": unchanged
    EXPECT_EQ(skin.screen.text, 0u);
    EXPECT_EQ(skin.screen.background, Rgb(0x4B, 0x9E, 0xBA));
    EXPECT_EQ(skin.contacts.height, 90);  // no digit: unchanged
    // Numbers are cut to a byte: -1 becomes 255, and the 300 below becomes 44.
    EXPECT_EQ(skin.menu.height, 255);
    EXPECT_EQ(skin.historyMini.transparency, 300 % 256);
    EXPECT_EQ(skin.contacts.typing.title, u"");  // the element without a title clears it
    EXPECT_EQ(skin.contacts.authorize.title, u"!");
}

TEST(SkinReaderTest, Fonts) {
    // Declared before the catalog, so the cache outlives the font handles that the skins hold.
    platform::FixedFontCache fonts;
    platform::FontCache* const previous = ScreenFonts();
    SetScreenFonts(&fonts);
    const SkinCatalog catalog = ReadSkins(
        "<skin name=\"base\"><history size=\"90\" weight=\"1\"/><status size=\"85\"/></skin>"
        "<skin name=\"t\" base=\"base\"><text size=\"12px\"/><contacts size=\"12pt\" "
        "weight=\"1\" italic=\"1\"/><button size=\"300\" weight=\"0\" italic=\"10\"/>"
        "<screen size=\"big\"/><history weight=\"0\"/></skin>");
    // Put back before the first check, since a failing ASSERT returns at once and would leave the
    // shared pointer on a local that is gone.
    SetScreenFonts(previous);
    const Skin& skin = Named(catalog, u"t");

    EXPECT_EQ(skin.font.size, 12);
    EXPECT_EQ(skin.font.unit, kSizePixels);
    ASSERT_NE(skin.font.handle, nullptr);
    EXPECT_EQ(skin.font.handle->Spec().height, 12);
    // Pixel sizes ask for the height of the cell, point sizes for that of the character, as the
    // contacts font shows below.
    EXPECT_EQ(skin.font.handle->Spec().heightKind, platform::FontHeight::Cell);

    // The pt is passed over, unlike px: "12pt" is read as 12 tenths of a point, that is 1.2 pt.
    EXPECT_EQ(skin.contacts.font.size, 12);
    EXPECT_EQ(skin.contacts.font.unit, kSizeTenthsOfPoint);
    EXPECT_EQ(skin.contacts.font.flags, kFontBold | kFontItalic);
    ASSERT_NE(skin.contacts.font.handle, nullptr);
    EXPECT_EQ(skin.contacts.font.handle->Spec().heightKind, platform::FontHeight::Character);

    // 300 wraps to 44 in a byte. An italic of "10" switches the flag on, and a weight of 0 gives
    // no bold.
    EXPECT_EQ(skin.button.font.size, 300 % 256);
    EXPECT_EQ(skin.button.font.flags, kFontItalic);
    // A size without digits still sets a font: size 0, which stands for 100.
    EXPECT_TRUE(skin.screen.font.present);
    EXPECT_EQ(skin.screen.font.size, 0);
    // Without a size the inherited font stays, weight or not.
    EXPECT_EQ(skin.history.font.size, 90);
    // The weight of 0 came without a size, so it has no effect and the inherited bold remains.
    EXPECT_EQ(skin.history.font.flags, kFontBold);
    EXPECT_EQ(skin.status.font.size, 85);
    EXPECT_FALSE(skin.menu.font.flags & kFontBold);
}

TEST(SkinReaderTest, Inheritance) {
    std::vector<WString> names;
    // Definitions take effect in order, and each copies its base as it stands at that moment. The
    // unnamed skin comes first and serves as the base where none is named or the named one is not
    // defined yet.
    const SkinCatalog catalog = ReadSkins(
        "<skin name=\"\"><text color=\"#1\"/></skin>"
        "<skin name=\"A\"><text color=\"#2\"/><status><text color=\"#3\"/></status></skin>"
        "<skin name=\"B\" base=\"A\"><status><text color=\"#4\"/></status></skin>"
        "<skin name=\"Early\" base=\"Late\"/>"
        "<skin name=\"Self\" base=\"Self\"><text color=\"#5\"/></skin>"
        "<skin name=\"Self\" base=\"Self\"><line/></skin>"
        "<skin name=\"Late\"><text color=\"#6\"/></skin>"
        "<skin name=\"a\" base=\"A\"/>"
        "<skin name=\"A\"><screen><text color=\"#7\"/></screen></skin>",
        u"", false, &names);
    EXPECT_EQ(Named(catalog, u"B").text, Grey(0x22));
    EXPECT_EQ(Named(catalog, u"B").status.text, Grey(0x44));
    // A base defined later starts from the unnamed skin, as does a base naming itself; a
    // redefinition starts again from its base, not from its own earlier definition.
    EXPECT_EQ(Named(catalog, u"Early").text, Grey(0x11));
    EXPECT_EQ(Named(catalog, u"Self").text, Grey(0x11));
    // Read before A is defined anew, so it has the 0x22 of the first A.
    EXPECT_EQ(Named(catalog, u"a").text, Grey(0x22));  // names are case-sensitive
    EXPECT_EQ(Named(catalog, u"A").text, Grey(0x11));
    EXPECT_EQ(Named(catalog, u"A").status.text, 0u);
    EXPECT_EQ(Named(catalog, u"A").screen.text, Grey(0x77));
    EXPECT_EQ(Named(catalog, u"B").screen.text, 0u);  // B copied A as it was then
    // A name defined twice in one file is listed once, at its first place, and the unnamed skin is
    // not listed.
    EXPECT_EQ(names, (std::vector<WString>{u"A", u"B", u"Early", u"Self", u"Late", u"a"}));
}

TEST(SkinReaderTest, WithoutAnUnnamedSkinTheDefaultsAreTheBase) {
    // Each field gets a value of its own, so a colour read into the wrong place would show.
    SkinSystemColors system;
    system.menuText = 0x010203;
    system.grayText = 0x040506;
    system.highlightText = 0x070809;
    system.highlight = Rgb(100, 201, 0x0A);
    system.menu = 0x0D0E0F;
    const SkinSystemColors previous = GetSkinSystemColors();
    // The colours matter only while the file is read: the skin keeps its own copies, so the former
    // colours go back before the checks.
    SetSkinSystemColors(system);
    // Neither the base nor an unnamed skin exists in this text, so the defaults are what remains
    // to inherit.
    const SkinCatalog catalog = ReadSkins("<skin name=\"t\" base=\"nowhere\"/>");
    SetSkinSystemColors(previous);

    const Skin& skin = Named(catalog, u"t");
    ASSERT_NE(catalog.Find(u""), nullptr);  // made for the inheritance
    EXPECT_TRUE(skin.background.none);
    EXPECT_EQ(skin.contacts.height, 100);
    EXPECT_EQ(skin.historyMini.transparency, 0);
    EXPECT_FALSE(skin.font.present);
    EXPECT_EQ(skin.menu.font, FontOf(100));
    EXPECT_EQ(skin.menu.height, 140);
    EXPECT_EQ(skin.menu.text, 0x010203u);
    EXPECT_EQ(skin.menu.disabled, 0x040506u);
    EXPECT_EQ(skin.menu.line, 0x040506u);
    EXPECT_EQ(skin.menu.selected, 0x070809u);
    // The highlight, blended 5 % toward black at the bottom: 95, 190 (190.95), 9 (9.5).
    EXPECT_EQ(skin.menu.selectedBackground, Fill(Rgb(100, 201, 0x0A), {{100, Rgb(95, 190, 9)}}));
    EXPECT_EQ(skin.menu.background, Fill(0x0D0E0F));
    for (SoundFile sound : {SoundFile::msgIn, SoundFile::notify}) {
        EXPECT_TRUE(skin.Sound(sound).empty());
    }
}

TEST(SkinReaderTest, SoundsAndPicturesStayInTheSkinsFolder) {
    // One set of elements for both resolutions: xstatus has a picture for each, the others have
    // only a qvga path, which in some cases is empty or must be refused.
    const std::string icons =
        "<icon><xstatus vga=\"x-vga.gif\" qvga=\"x.gif\"/><unread qvga=\"/etc/passwd\"/>"
        "<traffic qvga=\"..\\..\\t.gif\"/><button.left qvga=\"img\\left.gif\"/>"
        "<button.right qvga=\"\"/><protocol><ICQ.status qvga=\"icq.gif\"/></protocol></icon>";
    const SkinCatalog catalog = ReadSkins(
        "<skin name=\"base\"><icon><button.send qvga=\"send.gif\"/></icon>"
        "<sound><msgOut path=\"out.wav\"/><notify path=\"n.wav\"/><connect path=\"c.wav\"/>"
        "</sound></skin>"
        "<skin name=\"t\" base=\"base\">" +
            icons +
            "<sound><msgIn path=\"in.wav\"/><msgSending path=\"s/../../x.wav\"/>"
            "<userOnline path=\"on&amp;line.wav\"/><notify path=\"\"/>"
            "<connect path=\"/dev/zero\"/></sound></skin>"
            "<skin name=\"vga\">" +
            icons + "</skin>",
        u"/home/user/skins/Blue/");
    const Skin& skin = Named(catalog, u"t");
    EXPECT_EQ(skin.Sound(SoundFile::msgIn), u"/home/user/skins/Blue/in.wav");
    EXPECT_EQ(skin.Sound(SoundFile::msgOut), u"/home/user/skins/Blue/out.wav");  // inherited
    EXPECT_EQ(skin.Sound(SoundFile::msgSending), u"");  // leaves the folder: ignored
    EXPECT_EQ(skin.Sound(SoundFile::userOnline), u"/home/user/skins/Blue/on&line.wav");
    EXPECT_EQ(skin.Sound(SoundFile::notify), u"");  // an empty path: the built-in sound
    // A refused path counts as not written, so the inherited sound stays, whereas the empty path
    // above clears it.
    EXPECT_EQ(skin.Sound(SoundFile::connect), u"/home/user/skins/Blue/c.wav");

    const Skin::Icons& icons0 = skin.icons;
    // The number names the built-in picture for this place and stays set beside a path from the
    // skin. An empty path leaves the built-in one in use.
    EXPECT_EQ(icons0.xstatus, (SkinPicture{183, u"/home/user/skins/Blue/x.gif", {}}));
    EXPECT_EQ(icons0.unread, (SkinPicture{178, u"", {}}));
    EXPECT_EQ(icons0.traffic, (SkinPicture{174, u"", {}}));
    // The backslash in the file has become a slash.
    EXPECT_EQ(icons0.buttonLeft, (SkinPicture{132, u"/home/user/skins/Blue/img/left.gif", {}}));
    EXPECT_EQ(icons0.buttonRight, (SkinPicture{134, u"", {}}));
    EXPECT_EQ(icons0.icqStatus, (SkinPicture{185, u"/home/user/skins/Blue/icq.gif", {}}));
    // Pictures are not inherited: a skin that names none has the built-in one.
    EXPECT_EQ(icons0.buttonSend, (SkinPicture{133, u"", {}}));

    // At high resolution the vga attribute counts. A button with just a qvga picture falls back to
    // the built-in one, whose number differs from that at low resolution (149, not 132).
    const SkinCatalog vga =
        ReadSkins("<skin name=\"vga\">" + icons + "</skin>", u"/home/user/skins/Blue/", true);
    const Skin::Icons& icons1 = Named(vga, u"vga").icons;
    EXPECT_EQ(icons1.xstatus, (SkinPicture{182, u"/home/user/skins/Blue/x-vga.gif", {}}));
    EXPECT_EQ(icons1.buttonLeft, (SkinPicture{149, u"", {}}));
    EXPECT_EQ(icons1.buttonCheck, (SkinPicture{196, u"", {}}));
    EXPECT_EQ(icons1.buttonDelete, (SkinPicture{153, u"", {}}));
}

TEST(SkinReaderTest, ConfinedPaths) {
    const struct {
        // A backslash divides parts like a slash. A part that is empty, "." or ".." is refused,
        // even where the result would stay inside, as in "a/./b.wav", but one that merely begins
        // with dots is a plain name. Colons and control characters are refused too, which covers
        // drive letters.
        const char16_t* value;
        const char16_t* relative;  // null: refused
    } cases[] = {
        {u"in.wav", u"in.wav"},
        {u"sounds\\in.wav", u"sounds/in.wav"},
        {u"a/b/c.gif", u"a/b/c.gif"},
        {u"..in.wav", u"..in.wav"},
        {u"a..b/c", u"a..b/c"},
        {u"Звук.wav", u"Звук.wav"},
        {u"", nullptr},
        {u"/etc/passwd", nullptr},
        {u"\\etc\\passwd", nullptr},
        {u"..", nullptr},
        {u".", nullptr},
        {u"../x.wav", nullptr},
        {u"..\\x.wav", nullptr},
        {u"a/../../x.wav", nullptr},
        {u"a/./b.wav", nullptr},
        {u"a//b.wav", nullptr},
        {u"a/", nullptr},
        {u"C:\\x.wav", nullptr},
        {u"c:x.wav", nullptr},
        {u"smile:3", nullptr},
        {u"a\nb.wav", nullptr},
        {u"a\x01.wav", nullptr},
        {u"a\x7f.wav", nullptr},
        {u"a\tb.wav", nullptr},
    };
    for (const auto& c : cases) {
        // Not empty at the start, to show that a refusal clears the output and does not leave an
        // old path behind.
        WString relative = u"stale";
        const bool ok = ConfineSkinPath(c.value, relative);
        EXPECT_EQ(ok, c.relative != nullptr) << WideToUtf8(c.value);
        EXPECT_EQ(relative, c.relative ? c.relative : u"") << WideToUtf8(c.value);
    }
}

TEST(SkinReaderTest, ForeignFilesAreReadTolerantly) {
    // Windows-1251 text, comments between and inside skins, unknown elements and
    // attributes, single quotes, and no declaration.
    const std::string text =
        "<skins><!-- first <skin name=\"commented\"/> -->"
        "<skin name='\xC6\xB8\xEB\xF2\xFB\xE9'><unknown color=\"#f00\"/>"
        "<!-- a comment inside --><text color=\"#f00\" extra=\"1\"/>"
        "<contacts><text.typing title=\"\xCF\xE8\xF8\xE5\xF2\"/></contacts></skin>"
        "<other/><skin name=\"second\"><status><text color=\"#0f0\"/></status></skin></skins>";
    // ReadSkinFile is called directly, because ReadSkins would put a UTF-8 declaration in front of
    // the text.
    SkinCatalog catalog;
    std::vector<WString> names;
    ReadSkinFile(text, u"", false, catalog, &names);
    // The bytes are not valid UTF-8 and nothing declares an encoding, so they are read as
    // Windows-1251, where C6 B8 EB F2 FB E9 is "Жёлтый". The name inside the comment is not
    // listed.
    EXPECT_EQ(names, (std::vector<WString>{u"Жёлтый", u"second"}));
    const Skin& yellow = Named(catalog, u"Жёлтый");
    EXPECT_EQ(yellow.text, Rgb(0xFF, 0, 0));
    EXPECT_EQ(yellow.contacts.typing.title, u"Пишет");
    EXPECT_EQ(Named(catalog, u"second").status.text, Rgb(0, 0xFF, 0));

    // Text that is no skin file, or is cut off, gives what it holds and nothing more.
    for (const char* broken : {"", "not xml at all", "\x00\xff\xfe", "<skin name=\"x\"/>",
                               "<?xml version=\"1.0\"?><skins><skin name=\"cut\"><text color="}) {
        SkinCatalog other;
        std::vector<WString> found;
        ReadSkinFile(broken, u"", false, other, &found);
        // A file that breaks off inside a skin may still name that skin, so both an empty list and
        // "cut" are accepted. No other name may appear.
        EXPECT_TRUE(found.empty() || found == std::vector<WString>{u"cut"}) << broken;
    }
}

// The built-in set, row by row, from the table it was written from.
Skin ExpectedUnnamed() {
    // DefaultSkin supplies what is not set below: the menu, the pictures and the sounds.
    Skin s = DefaultSkin(false);
    s.background = Fill(0, {{20, Grey(0x40)}});
    s.text = kWhite;
    s.font = FontOf(100);

    const Color chat = Rgb(0xFF, 0xDD, 0x00);
    s.contacts.font = FontOf(100);
    s.contacts.height = 100;
    s.contacts.text = kWhite;
    s.contacts.chat = chat;
    s.contacts.offline = Grey(0xDD);
    // Given by position: text colour, font, title, fill. The same holds for the two markers that
    // follow.
    s.contacts.unread = {
        0, FontOf(70, kFontBold), u"",
        Fill(Rgb(0xFF, 0xFF, 0), {{0, Rgb(0xFF, 0xFF, 0x80)}, {100, Rgb(0xFF, 0x88, 0)}})};
    s.contacts.authorize = {
        kWhite, FontOf(70, kFontBold), u"!",
        Fill(Rgb(0xFF, 0, 0), {{0, Rgb(0xFF, 0x80, 0x80)}, {100, Rgb(0xFF, 0, 0)}})};
    s.contacts.typing = {
        0, FontOf(70, kFontBold), u"T",
        Fill(Rgb(0, 0xFF, 0), {{0, Rgb(0x80, 0xFF, 0x80)}, {100, Rgb(0, 0xFF, 0)}})};
    s.contacts.selected = 0;
    s.contacts.selectedBackground =
        Fill(kWhite, {{0, Grey(0xAA)}, {40, kWhite}, {60, kWhite}, {100, Grey(0xAA)}});

    s.button.font = FontOf(100);
    s.button.text = kWhite;
    s.button.background = Fill(Grey(0x40), {{0, Grey(0x70)}, {100, Grey(0x20)}});
    s.button.selected = kWhite;
    s.button.selectedBackground = Fill(Grey(0x80), {{0, Grey(0xA0)}, {100, Grey(0x40)}});

    s.history.font = FontOf(90);
    s.history.text = kWhite;
    s.history.chat = chat;
    s.history.selected = kWhite;
    s.history.selectedBackground = Fill(Grey(0x40), {{100, Grey(0x80)}});
    s.history.line = Grey(0x80);

    // Copies only the History part that both share, so it has to come after history is filled in
    // and before the line that gives historyMini its own font.
    static_cast<Skin::History&>(s.historyMini) = s.history;
    s.historyMini.font = FontOf(85);
    s.historyMini.stat = kWhite;
    s.historyMini.background = Fill(Grey(0x28), {{40, Grey(0x50)}, {60, Grey(0x50)}});
    s.historyMini.transparency = 128;

    s.screen = {FontOf(120), kWhite, Grey(0x50)};
    s.status = {FontOf(85), kWhite, Fill(0, {{100, Grey(0x40)}})};
    return s;
}

// Starts from the unnamed skin, as the reader does for a skin without a base, and sets only what
// differs. A change to ExpectedUnnamed therefore reaches this skin too.
Skin ExpectedYellow() {
    Skin s = ExpectedUnnamed();
    s.name = u"Yellow (mirel)";
    const Color yellow = Rgb(0xEE, 0xA2, 0x00);
    const Color orange = Rgb(0xE3, 0x7E, 0x00);
    s.historyMini.text = 0;
    // The digits after the # end at the x, so just the 0 is read and the colour is black, not the
    // yellow the text seems to give.
    s.historyMini.chat = 0;  // "#0xEEA200"
    s.historyMini.selected = 0;
    s.historyMini.selectedBackground = Fill(yellow, {{40, orange}, {60, orange}});
    s.historyMini.stat = 0;
    s.historyMini.line = orange;
    s.historyMini.background =
        Fill(yellow, {{40, Rgb(0xFF, 0xBF, 0x31)}, {60, Rgb(0xFF, 0xBF, 0x31)}});
    s.screen.text = 0;
    s.screen.background = yellow;
    return s;
}

Skin ExpectedYellowMenu() {
    // Built on ExpectedYellow, so the two must differ in name and menu alone.
    Skin s = ExpectedYellow();
    s.name = u"Yellow (mirel) + menu";
    const Color orange = Rgb(0xE3, 0x7E, 0x00);
    s.menu.font = FontOf(100, kFontBold);
    s.menu.height = 130;
    s.menu.text = 0;
    s.menu.disabled = Rgb(0x89, 0x6A, 0x24);
    s.menu.selected = 0;
    s.menu.selectedBackground = Fill(Rgb(0xEE, 0xA2, 0x00), {{40, orange}, {60, orange}});
    s.menu.line = orange;
    s.menu.background = Fill(Rgb(0xFF, 0xBF, 0x31));
    return s;
}

Skin ExpectedWhite() {
    Skin s = ExpectedUnnamed();
    s.name = u"White";
    const Color blue = Rgb(0, 0, 0xFF);
    s.background = Fill(kWhite, {{20, Grey(0xEE)}});
    s.text = Grey(0x40);
    s.contacts.text = Grey(0x40);
    s.contacts.chat = blue;
    s.contacts.offline = Rgb(0xFF, 0, 0);
    s.contacts.selected = 0;
    // The stops are those of the unnamed skin; the base alone changes from white to 0xBB.
    s.contacts.selectedBackground =
        Fill(Grey(0xBB), {{0, Grey(0xAA)}, {40, kWhite}, {60, kWhite}, {100, Grey(0xAA)}});
    s.button.text = 0;
    s.button.background = Fill(Grey(0xA0), {{0, Grey(0xC0)}, {100, Grey(0x80)}});
    s.button.selected = kWhite;
    s.button.selectedBackground =
        Fill(Grey(0x50), {{0, Grey(0x60)}, {50, Grey(0x40)}, {100, Grey(0x60)}});
    // Both histories get the same values. The pointers see only the shared History part, so the
    // stat colour and background of historyMini are set after the loop.
    for (Skin::History* h : {&s.history, static_cast<Skin::History*>(&s.historyMini)}) {
        h->text = 0;
        h->chat = blue;
        h->selected = 0;
        h->selectedBackground = Fill(Grey(0xAA), {{100, Grey(0x80)}});
        h->line = Grey(0xBB);
    }
    s.historyMini.stat = 0;
    s.historyMini.background = Fill(Grey(0xE0), {{40, kWhite}, {60, kWhite}});
    s.screen.text = 0;
    // The folder tests rely on this 0xC0, and on the text of 0x40, to recognize White.
    s.screen.background = Grey(0xC0);
    s.status.text = 0;
    s.status.background = Fill(Grey(0xA0), {{100, kWhite}});
    return s;
}

Skin ExpectedHtcBlue() {
    Skin s = ExpectedUnnamed();
    s.name = u"HTC Blue";
    const Color light = Rgb(0x98, 0xE6, 0xFF);
    const Color blue = Rgb(0x4B, 0x9E, 0xBA);
    const Color sky = Rgb(0x62, 0xC9, 0xEC);
    s.background = Fill(Grey(0x20), {{20, Grey(0x60)}});
    s.historyMini.text = 0;
    s.historyMini.chat = kWhite;
    s.historyMini.selectedBackground = Fill(light, {{0, blue}});
    s.historyMini.line = light;
    // One stop at 10: in the GradientStops case with these colours, two equal items at that
    // position merge into one.
    s.historyMini.background = Fill(blue, {{0, sky}, {10, blue}, {100, sky}});
    s.screen.text = kWhite;
    s.screen.background = blue;
    return s;
}

void ExpectSkin(const Skin& actual, const Skin& expected) {
    SCOPED_TRACE(WideToUtf8(expected.name));
    // Parts are compared one at a time so that a failure names the one that differs. The last line
    // compares whole skins and catches a field that has no line here.
    EXPECT_EQ(actual.name, expected.name);
    EXPECT_EQ(actual.background, expected.background);
    EXPECT_EQ(actual.text, expected.text);
    EXPECT_EQ(actual.font, expected.font);
    EXPECT_EQ(actual.contacts, expected.contacts);
    EXPECT_EQ(actual.button, expected.button);
    EXPECT_EQ(actual.history, expected.history);
    EXPECT_EQ(actual.historyMini, expected.historyMini);
    EXPECT_EQ(actual.screen, expected.screen);
    EXPECT_EQ(actual.status, expected.status);
    EXPECT_EQ(actual.menu, expected.menu);
    EXPECT_EQ(actual.icons, expected.icons);
    EXPECT_EQ(actual.sounds, expected.sounds);
    EXPECT_EQ(actual, expected);
}

TEST(SkinReaderTest, BuiltInSkins) {
    SkinCatalog catalog;
    std::vector<WString> names;
    ReadAllSkins("", false, catalog, &names);
    EXPECT_EQ(names, (std::vector<WString>{u"Yellow (mirel)", u"Yellow (mirel) + menu", u"White",
                                           u"HTC Blue"}));
    // Five skins for four names: the unnamed one comes first in the catalog and is left out of the
    // names. A wrong count has to stop the test here, before the indexing below.
    ASSERT_EQ(catalog.Skins().size(), 5u);
    ExpectSkin(catalog.Skins()[0], ExpectedUnnamed());
    ExpectSkin(catalog.Skins()[1], ExpectedYellow());
    ExpectSkin(catalog.Skins()[2], ExpectedYellowMenu());
    ExpectSkin(catalog.Skins()[3], ExpectedWhite());
    ExpectSkin(catalog.Skins()[4], ExpectedHtcBlue());
}

void WriteFile(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is written before the
    // manager reads it.
    std::ofstream(path, std::ios::binary) << text;
}

// A program folder with two skin folders and broken ones beside them.
class SkinFolderTest : public test::HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        const std::string home = home_.path() + "/";
        // Blue is created before Aqua, while the expected list has Aqua first: the order must come
        // from the folder names, not from their creation.
        for (const char* folder : {"Blue", "Aqua", "Broken", "Empty", "NoFile", "History"}) {
            std::filesystem::create_directory(home + folder);
        }
        // White is a built-in skin, so this base is found only if the built-in set is read before
        // the folders.
        WriteFile(home + "Blue/skin.xml",
                  "<?xml version=\"1.0\"?><skins><skin name=\"Blue\" base=\"White\">"
                  "<text color=\"#00f\"/><sound><msgIn path=\"in.wav\"/></sound></skin>"
                  "<skin name=\"Twice\"/></skins>");
        // Defines Twice as well, which makes the reading order visible: the one from Blue comes
        // later and wins.
        WriteFile(home + "Aqua/skin.xml",
                  "<skins><skin name=\"Aqua\"><text color=\"#0ff\"/></skin>"
                  "<skin name=\"Twice\"><text color=\"#123\"/></skin></skins>");
        // From here on nothing may reach the list: text that is no skin file, an empty file, a
        // skin.xml in the home folder itself, and a plain file beside the folders. NoFile and
        // History get no file at all.
        WriteFile(home + "Broken/skin.xml", "\x01\x02 this is not a skin <<< file");
        WriteFile(home + "Empty/skin.xml", "");
        WriteFile(home + "skin.xml", "<skins><skin name=\"Top\"/></skins>");
        WriteFile(home + "Loose", "<skins><skin name=\"Loose\"/></skins>");
    }

    // A subscriber is a plain function with a pointer, so the fixture comes back through context.
    // The skin's name and the manager's current name are recorded separately, as they differ for
    // an unknown skin.
    static void OnApplied(const Skin& skin, void* context) {
        auto* self = static_cast<SkinFolderTest*>(context);
        self->appliedNames_.push_back(skin.name);
        self->currentAtNotice_.push_back(self->manager_.CurrentName());
    }

    SkinManager manager_;  // the home folder
    // This list and the next grow together, one entry in each for a notice.
    std::vector<WString> appliedNames_;
    std::vector<WString> currentAtNotice_;
};

TEST_F(SkinFolderTest, ListSkinsReadsEverySkinFolder) {
    manager_.ListSkins();
    // Built-in names come first, then those of Aqua and of Blue. Repeats are dropped within one
    // file only, so Twice appears once for each folder that defines it.
    EXPECT_EQ(manager_.Names(),
              (std::vector<WString>{u"Yellow (mirel)", u"Yellow (mirel) + menu", u"White",
                                    u"HTC Blue", u"Aqua", u"Twice", u"Blue", u"Twice"}));

    SkinCatalog catalog;
    // Reads the folder again into a catalog of its own, where skins can be looked up without being
    // applied.
    ReadAllSkins(home_.path(), false, catalog);
    const Skin& blue = Named(catalog, u"Blue");
    EXPECT_EQ(blue.text, Rgb(0, 0, 0xFF));
    EXPECT_EQ(blue.screen.background, Grey(0xC0));  // from White
    EXPECT_EQ(blue.Sound(SoundFile::msgIn), Utf8ToWide(home_.path() + "/Blue/in.wav"));
    // The later definition (Blue's folder comes after Aqua's) starts again from its base.
    EXPECT_EQ(Named(catalog, u"Twice").text, kWhite);
}

TEST_F(SkinFolderTest, ApplySkinChangesTheSettingAndNotifies) {
    ASSERT_TRUE(manager_.Applied().Subscribe(&SkinFolderTest::OnApplied, this));
    manager_.ListSkins();
    EXPECT_EQ(manager_.Current()->screen.background, 0u);  // all defaults before any skin

    // Clears what earlier steps left, so that IsDirty answers for the next call alone.
    GetSettings().ClearDirty();
    // True also stores the name in the settings; the call with false below leaves the setting as
    // it is.
    ASSERT_TRUE(manager_.ApplySkin(u"Aqua", true));
    EXPECT_EQ(manager_.CurrentName(), u"Aqua");
    EXPECT_EQ(manager_.Current()->text, Rgb(0, 0xFF, 0xFF));
    EXPECT_EQ(GetSettings().GetText(Setting::colorsheme), u"Aqua");
    EXPECT_TRUE(GetSettings().IsDirty());

    // An unknown name takes the unnamed skin but keeps the name asked for.
    const std::shared_ptr<const Skin> held = manager_.Current();
    GetSettings().ClearDirty();
    ASSERT_TRUE(manager_.ApplySkin(u"Gone", false));
    EXPECT_EQ(manager_.CurrentName(), u"Gone");
    EXPECT_EQ(manager_.Current()->name, u"");
    EXPECT_EQ(manager_.Current()->text, kWhite);
    EXPECT_EQ(GetSettings().GetText(Setting::colorsheme), u"Aqua");
    EXPECT_FALSE(GetSettings().IsDirty());
    EXPECT_EQ(held->text, Rgb(0, 0xFF, 0xFF));  // a reader's skin is never changed under it

    // Changing the setting does not itself apply the skin, ApplySavedSkin does: the lists below
    // hold a single notice for White.
    GetSettings().SetText(Setting::colorsheme, u"White");
    ASSERT_TRUE(manager_.ApplySavedSkin());
    EXPECT_EQ(manager_.Current()->name, u"White");

    EXPECT_EQ(appliedNames_, (std::vector<WString>{u"Aqua", u"", u"White"}));
    // For Gone the notice carries the unnamed skin, whose name is empty, yet the manager already
    // answers Gone: the current name is set before subscribers are called.
    EXPECT_EQ(currentAtNotice_, (std::vector<WString>{u"Aqua", u"Gone", u"White"}));
    manager_.Applied().Unsubscribe(&SkinFolderTest::OnApplied, this);
}

TEST_F(SkinFolderTest, ColourMenu) {
    manager_.ListSkins();
    ASSERT_TRUE(manager_.ApplySkin(u"", false));
    std::vector<SkinMenuItem> items = manager_.MenuItems();
    // The standard entry and eight names.
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[0], (SkinMenuItem{kCmdSkinStandard, u"Стандартный", true}));
    // Counting names from 0, name i has the command 2024 + i and sits at items[i + 1]. So White,
    // name 2, is command 2026 and items[3].
    EXPECT_EQ(items[1], (SkinMenuItem{2024, u"Yellow (mirel)", false}));
    EXPECT_EQ(items[8], (SkinMenuItem{2031, u"Twice", false}));

    // True makes this a command to carry out. With false, as in the queries below, only its state
    // is asked for.
    CommandItem choose(2026, true);  // "White"
    EXPECT_TRUE(manager_.UpdateCommand(choose));
    EXPECT_EQ(manager_.CurrentName(), u"White");
    EXPECT_EQ(GetSettings().GetText(Setting::colorsheme), u"White");
    items = manager_.MenuItems();
    EXPECT_FALSE(items[0].checked);
    EXPECT_TRUE(items[3].checked);

    // Both "Twice" items are checked while it is current.
    ASSERT_TRUE(manager_.ApplySkin(u"Twice", false));
    items = manager_.MenuItems();
    // Commands 2029 and 2031. The check mark goes by name, and the list holds this name twice.
    EXPECT_TRUE(items[6].checked);
    EXPECT_TRUE(items[8].checked);

    // The menu's range is 100 commands, 2024 to 2123. Inside it a command is handled even when no
    // name stands behind it, but it is disabled. 2023 and 2124 lie just outside and are not
    // handled.
    const struct {
        uint16_t id;
        bool handled;
        bool enabled;
        bool checked;
    } queries[] = {
        {kCmdSkinStandard, true, true, false},
        {2029, true, true, true},
        {2027, true, true, false},
        {2032, true, false, false},  // past the list
        {2123, true, false, false},
        {2124, false, false, false},  // past the menu's range
        {2023, false, false, false},
    };
    for (const auto& q : queries) {
        CommandItem query(q.id, false);
        // Starts disabled, so an enabled item is the manager's doing and not the initial state.
        query.SetEnabled(false);
        EXPECT_EQ(manager_.UpdateCommand(query), q.handled) << q.id;
        if (q.handled) {
            EXPECT_EQ(query.IsEnabled(), q.enabled) << q.id;
            EXPECT_EQ(query.IsChecked(), q.checked) << q.id;
        }
    }
    EXPECT_EQ(manager_.CurrentName(), u"Twice");  // queries change nothing

    CommandItem standard(kCmdSkinStandard, true);
    EXPECT_TRUE(manager_.UpdateCommand(standard));
    EXPECT_EQ(manager_.CurrentName(), u"");
    EXPECT_EQ(GetSettings().GetText(Setting::colorsheme), u"");
    EXPECT_TRUE(manager_.MenuItems()[0].checked);
}

TEST_F(SkinFolderTest, OnlyTheFirstHundredNamesAreOffered) {
    std::string many = "<skins>";
    // These names replace the Aqua and Twice that SetUp put into this file.
    for (int i = 0; i < 120; ++i) {
        many += "<skin name=\"S" + std::to_string(i) + "\"/>";
    }
    WriteFile(home_.path() + "/Aqua/skin.xml", many + "</skins>");
    manager_.ListSkins();
    // The list itself is not cut: 4 built-in names, 120 from Aqua's file, and Blue and Twice from
    // the other. Only the menu stops, at 100 names plus the standard entry.
    EXPECT_EQ(manager_.Names().size(), 4u + 120u + 2u);
    const std::vector<SkinMenuItem> items = manager_.MenuItems();
    ASSERT_EQ(items.size(), 101u);
    // The hundredth name has the command 2024 + 99.
    EXPECT_EQ(items.back().command, 2123);
}

TEST_F(SkinFolderTest, ReadersOnOtherThreadsSeeWholeSkins) {
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    FunctionWorker reader;
    // The thread uses the test's locals by reference, so it has to be joined before they go out of
    // scope.
    ASSERT_TRUE(reader.Start([&] {
        while (!stop.load()) {
            // The shared pointer keeps this one skin alive for both reads, even if another is
            // applied in between.
            const std::shared_ptr<const Skin> skin = manager_.Current();
            // Aqua and White differ in both fields; a skin is always one or the other.
            const bool aqua = skin->text == Rgb(0, 0xFF, 0xFF);
            const bool white = skin->text == Grey(0x40);
            // White has the text 0x40 and a screen background of 0xC0, while Aqua takes 0x50 from
            // the unnamed skin. A mismatch means that fields of two skins are mixed. A skin with
            // another text colour is passed over.
            if ((aqua || white) && (skin->screen.background == Grey(0xC0)) != white) {
                torn.fetch_add(1);
            }
        }
    }));
    // Even rounds apply White and odd ones Aqua while the reader keeps looking.
    for (int i = 0; i < 20; ++i) {
        manager_.ApplySkin(i % 2 ? u"Aqua" : u"White", false);
    }
    // Set before Join, which would otherwise wait for a loop that does not end.
    stop.store(true);
    reader.Join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace zavrik
