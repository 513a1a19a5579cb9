/*
 * Checks how the src of a Markup image becomes a picture: skin icons by number, a contact's status
 * with its marks, and files that may be doubled. The fixture applies the built-in skin, waits for
 * the status strip to be decoded and then installs the resolver; TearDown takes the resolver, the
 * contacts and the fonts away again. The tests either resolve a src directly or draw a one-line
 * document, and several compare the canvas with pixels of the strip itself.
 */
#include "media/ImageResolver.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "accounts/ContactStore.h"
#include "core/Format.h"
#include "core/Settings.h"
#include "markup/ImageSources.h"
#include "markup/MarkupDocument.h"
#include "markup/MarkupFont.h"
#include "media/ContactStatusPicture.h"
#include "media/DecodeWorker.h"
#include "media/ImageCache.h"
#include "media/SkinManager.h"
#include "media/StripIcon.h"
#include "media/ZoomImage.h"
#include "tests/media/MediaTestSupport.h"
#include "tests/support/HomeFixture.h"

namespace zavrik {
namespace {

using platform::Color;
using platform::Rect;
using platform::Rgb;

// The built-in skin's mark fills (base colours) and the tops of their gradients.
constexpr Color kTypingFill = Rgb(0, 0xFF, 0);
constexpr Color kTypingTop = Rgb(0x80, 0xFF, 0x80);
constexpr Color kAuthorizeFill = Rgb(0xFF, 0, 0);
constexpr Color kUnreadFill = Rgb(0xFF, 0xFF, 0);

// Skin fonts keep their handles for the run, so the cache they come from lives as long.
platform::FixedFontCache& Fonts() {
    static platform::FixedFontCache fonts;
    return fonts;
}

class ImageResolverTest : public test::HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        previousFonts_ = ScreenFonts();
        // Has to come before ApplySkin, so that the skin's fonts are made from this cache and get
        // its fixed metrics.
        SetScreenFonts(&Fonts());
        ASSERT_TRUE(GetSkins().ApplySkin(u"", false));  // the built-in unnamed skin
        skin_ = CurrentSkin();
        ASSERT_TRUE(skin_->icons.icqStatus.image);
        // The strip is decoded in the background. Sizes and pixels read from it can be relied on
        // once it is complete, so the tests must not begin earlier.
        ASSERT_TRUE(test::WaitUntil([&] { return skin_->icons.icqStatus.image->IsComplete(); }));
        InstallImageResolver();
    }
    // gtest runs this even after an ASSERT stopped SetUp, so skin_ may be empty here.
    void TearDown() override {
        UninstallImageResolver();
        for (const Ref<Contact>& contact : contacts_) {
            // The result is not looked at: ContactPictureFollowsTheContact has already removed its
            // contact by the time this runs.
            GetContactStore().Remove(contact);
        }
        contacts_.clear();
        // With the contacts and the skin let go and the decode worker at rest, the fixture holds
        // no skin picture of its own when the caches are purged.
        skin_.reset();
        test::WaitUntil([] { return !DecodeWorkerRunning(); });
        PurgeCaches();
        SetScreenFonts(previousFonts_);
        HomeFixture::TearDown();
    }

    int S() const { return StatusIconSize(*skin_); }

    Ref<Contact> AddContact(int32_t status, uint32_t flags, uint16_t unread) {
        Contact templ(u"1234567");
        Ref<Contact> contact = GetContactStore().Add(templ, nullptr, false);
        contact->SetStatus(status);
        contact->SetFlags(flags);
        contact->SetUnread(unread);
        contacts_.push_back(contact);
        return contact;
    }

    static ImageRef Resolve(WStringView src) {
        ImageRef out;
        ResolveImageSource(src, out);
        return out;
    }

    // The strip's own pixel at (x, y), the strip drawn by itself.
    Color StripPixel(const ImageRef& strip, int x, int y) {
        // The strip is drawn on the first call and the canvas reused after that, so the argument
        // is not looked at again: a test has to stay with one strip. Transparent pixels read as
        // kPaper, the same as on the canvases the tests compare with.
        if (!stripCanvas_) {
            const platform::Size size = strip->GetSize(0);
            stripCanvas_ = std::make_unique<test::Canvas>(size.cx, size.cy);
            strip->Draw(stripCanvas_->dc(), {0, 0}, kImageStill);
        }
        return stripCanvas_->At(x, y);
    }

    WString WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = home_.path() + "/" + name;
        // The unnamed stream is destroyed at the end of this statement, which closes the file
        // before its path is handed out.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return Utf8ToWide(path);
    }

    // As a Markup writer puts a path into a src: "\" for every "/".
    static WString MarkupPath(WString path) {
        for (char16_t& c : path) {
            if (c == u'/') {
                c = u'\\';
            }
        }
        return path;
    }

    // Holding the skin keeps the references that tests take to its pictures valid.
    std::shared_ptr<const Skin> skin_;
    std::vector<Ref<Contact>> contacts_;
    std::unique_ptr<test::Canvas> stripCanvas_;
    platform::FontCache* previousFonts_ = nullptr;
};

// A one-line document of that Markup, drawn at the canvas's top-left corner.
platform::Size DrawDocument(test::Canvas& canvas, WStringView markup) {
    MarkupDocument doc;
    doc.SetText(markup);
    const Rect area{0, 0, 200, 100};
    const platform::Size size = doc.Measure(canvas.dc(), area);
    doc.Draw(canvas.dc(), area);
    return size;
}

TEST_F(ImageResolverTest, StatusIconThroughADocumentIsThatPartOfTheStrip) {
    const ImageRef& strip = skin_->icons.icqStatus.image;
    const int h = strip->GetSize(0).cy;
    ASSERT_GT(h, 0);
    test::Canvas canvas(3 * h, 2 * h);
    EXPECT_EQ(DrawDocument(canvas, u"<img src=\"icq:3\"/>"), (platform::Size{h, h}));
    int differing = 0;  // the fourth icon must not look like the first
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < h; ++x) {
            // Icon 3 starts 3 * h into the strip, because an icon is as wide as the strip is high.
            ASSERT_EQ(canvas.At(x, y), StripPixel(strip, 3 * h + x, y)) << x << "," << y;
            // Counts where icons 0 and 3 differ. Were they alike, the comparison would pass even
            // if the number in the src were ignored.
            differing += StripPixel(strip, x, y) != StripPixel(strip, 3 * h + x, y);
        }
    }
    EXPECT_GT(differing, 0);
    EXPECT_EQ(canvas.At(h, 0), test::kPaper);  // nothing past the icon
}

TEST_F(ImageResolverTest, SchemesPickTheirSkinPictures) {
    const Skin::Icons& icons = skin_->icons;
    struct Case {
        const char16_t* src;
        const ImageRef* strip;
        uint16_t index;
    };
    // An icq number is read as far as its digits go, so 12x gives 12, and is then cut to 8 bits:
    // 259 - 256 is 3.
    const Case cases[] = {
        {u"icq:3", &icons.icqStatus.image, 3},
        {u"icq:", &icons.icqStatus.image, 0},     // no number is 0
        {u"icq:259", &icons.icqStatus.image, 3},  // the low 8 bits
        {u"icq:12x", &icons.icqStatus.image, 12},
        {u"xstatus:31", &icons.xstatus.image, 31},
        {u"icon:1", &icons.traffic.image, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.src));
        const ImageRef image = Resolve(c.src);
        const auto* icon = dynamic_cast<const StripIcon*>(image.get());
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->Strip(), *c.strip);
        EXPECT_EQ(icon->Index(), c.index);
        const int h = (*c.strip)->GetSize(0).cy;
        EXPECT_EQ(image->GetSize(0), (platform::Size{h, h}));
    }
    EXPECT_EQ(Resolve(u"unread:"), icons.unread.image);  // the whole picture, not an icon
}

TEST_F(ImageResolverTest, WhatNamesNoPictureTakesNoSpace) {
    const WString text = WriteFile("note.txt", {'n', 'o', 't', ' ', 'a', ' ', 'G', 'I', 'F'});
    const WString gone = Utf8ToWide(home_.path() + "/gone.gif");
    const WString sources[] = {
        u"user:123",  // no such contact
        u"user:",
        u"user:0",
        u"ICQ:3",  // schemes are case-sensitive
        u"Icon:1",
        u"xstatus:-1",  // no extended status
        u"smiley:1",
        u"",
        u"file:",
        u"file:" + MarkupPath(gone),
        u"file:" + MarkupPath(text),
        u"fileZoom:" + MarkupPath(text),
    };
    test::Canvas canvas(100, 40);
    const platform::Size plain = DrawDocument(canvas, u"ab");
    for (const WString& src : sources) {
        SCOPED_TRACE(WideToUtf8(src));
        EXPECT_FALSE(Resolve(src));
        // If a src without a picture left a gap, this line would measure wider than the plain
        // "ab".
        EXPECT_EQ(DrawDocument(canvas, u"a<img src=\"" + src + u"\"/>b"), plain);
    }
}

TEST_F(ImageResolverTest, AnEarlierResolverWins) {
    const ImageRef mine = MakeRef<StripIcon>(skin_->icons.xstatus.image, uint16_t{7});
    // Stands for a resolver that ran before and has already put a picture in out. The program's
    // own must then leave it, although icq:1 is a src it knows.
    ImageRef out = mine;
    ResolveProgramImage(u"icq:1", out);
    EXPECT_EQ(out, mine);
}

TEST_F(ImageResolverTest, OnlyFileZoomDoublesWhileZoomSmilesIsOn) {
    test::GifSpec spec{4, 3, test::FourColours(), {test::SolidFrame(0, 0, 4, 3, 1)}};
    const WString path = MarkupPath(WriteFile("smile.gif", test::EncodeGif(spec)));
    GetSettings().Set(Setting::zoomsmiles, 1);
    const ImageRef zoomed = Resolve(u"fileZoom:" + path);
    ASSERT_TRUE(zoomed);
    EXPECT_NE(dynamic_cast<const ZoomImage*>(zoomed.get()), nullptr);
    EXPECT_EQ(zoomed->GetSize(0), (platform::Size{8, 6}));
    EXPECT_EQ(Resolve(u"file:" + path)->GetSize(0), (platform::Size{4, 3}));
    test::Canvas canvas(40, 20);
    EXPECT_EQ(DrawDocument(canvas, u"<img src=\"fileZoom:" + path + u"\"/>"),
              (platform::Size{8, 6}));
    EXPECT_EQ(DrawDocument(canvas, u"<img src=\"file:" + path + u"\"/>"), (platform::Size{4, 3}));

    GetSettings().Set(Setting::zoomsmiles, 0);
    // The picture was resolved while the setting was on, yet follows it now: the size depends on
    // the setting at the time of asking, not on the one at the time of resolving.
    EXPECT_EQ(zoomed->GetSize(0), (platform::Size{4, 3}));
}

// Where the marks of the built-in skin land over an s-high icon at r.
struct MarkBoxes {
    Rect corner;
    Rect unread;
};

// Works out the expected boxes from the font metrics. The corner box hangs from the top left of r.
// The count's box stands on the bottom of r and ends at r.left + s, not at r.right, since r may be
// wider than the icon. An absent mark leaves its Rect as it was made, and the pixel checks count
// on that holding no point.
MarkBoxes BoxesFor(const Skin& skin, const Rect& r, int s, bool corner, const std::string& count) {
    MarkBoxes boxes;
    const auto box = [](const SkinMark& mark, int letters) {
        const platform::FontMetrics metrics = mark.font.Resolve()->Metrics();
        // At least as wide as high. With a height of 13 and an average width of 7, one letter gets
        // 13 x 13 and two get 14 x 13.
        const int width = letters * metrics.averageCharWidth;
        return platform::Size{std::max(width, metrics.height), metrics.height};
    };
    if (corner) {
        // Sized by the typing mark even when the authorization mark is the one drawn, so the two
        // need fonts of the same metrics in this skin.
        const platform::Size size = box(skin.contacts.typing, 1);
        boxes.corner = Rect{r.left, r.top, r.left + size.cx, r.top + size.cy};
    }
    if (!count.empty()) {
        const platform::Size size = box(skin.contacts.unread, static_cast<int>(count.size()));
        boxes.unread = Rect{r.left + s - size.cx, r.bottom - size.cy, r.left + s, r.bottom};
    }
    return boxes;
}

// The first recorded call that holds `part`; empty when none does.
std::string Recorded(const platform::RecordingDeviceContext& dc, const std::string& part) {
    for (const std::string& call : dc.Calls()) {
        if (call.find(part) != std::string::npos) {
            return call;
        }
    }
    return {};
}

TEST_F(ImageResolverTest, ContactPictureShowsTheIconAndItsMarks) {
    const ImageRef& strip = skin_->icons.icqStatus.image;
    const int s = S();
    struct Case {
        const char* name;
        uint32_t flags;
        uint16_t unread;
        Color corner;  // 0: no corner mark
        const char* title;
        const char* titleColour;
    };
    const Case cases[] = {
        {"typing, 2 unread", kContactTyping, 2, kTypingFill, "T", "#000000"},
        {"typing wins over authorization", kContactTyping | kContactAwaitingAuthorization, 0,
         kTypingFill, "T", "#000000"},
        {"authorization", kContactAwaitingAuthorization, 0, kAuthorizeFill, "!", "#ffffff"},
        {"unread only", 0, 2, 0, "", ""},
        {"no marks", kContactRelayCapable, 0, 0, "", ""},
    };
    // Without gradients a box has a single colour, so each of its pixels can be compared with the
    // fill.
    GetSettings().Set(Setting::gradient, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ref<Contact> contact = AddContact(5, c.flags, c.unread);
        test::Canvas canvas(3 * s, 2 * s);
        // The picture is s + 1 wide: the icon and one more column at its right, which the loop
        // below expects to be blank.
        EXPECT_EQ(DrawDocument(canvas, Format(u"<img src=\"user:%d\"/>", contact->Handle())),
                  (platform::Size{s + 1, s}));

        const std::string count = c.unread ? std::to_string(c.unread) : "";
        const MarkBoxes boxes = BoxesFor(*skin_, {0, 0, s + 1, s}, s, c.corner != 0, count);
        for (int y = 0; y < s; ++y) {
            for (int x = 0; x <= s; ++x) {
                Color expected = x == s ? test::kPaper : StripPixel(strip, 5 * s + x, y);
                // Asked in the reverse of the drawing order, so where the boxes overlap the count
                // wins. The letters leave no pixels on this canvas, so a box is expected in one
                // colour throughout and the letters are looked for in the recorded calls.
                if (boxes.unread.Contains({x, y})) {
                    expected = kUnreadFill;  // drawn last
                } else if (boxes.corner.Contains({x, y})) {
                    expected = c.corner;
                }
                ASSERT_EQ(canvas.At(x, y), expected) << x << "," << y;
            }
        }
        // The letters, centred in their boxes in the marks' colours.
        const std::string title = Recorded(canvas.dc(), std::string("text \"") + c.title + "\"");
        const std::string number = Recorded(canvas.dc(), "text \"2\"");
        if (c.corner) {
            EXPECT_NE(title.find(std::string("colour ") + c.titleColour + " back transparent"),
                      std::string::npos)
                << title;
            EXPECT_NE(title.find("center vcenter single-line no-prefix"), std::string::npos)
                << title;
        } else {
            EXPECT_EQ(title, "");
        }
        if (c.unread) {
            EXPECT_NE(number.find("colour #000000 back transparent"), std::string::npos) << number;
        } else {
            EXPECT_EQ(number, "");
        }
    }
}

TEST_F(ImageResolverTest, ContactPictureFollowsTheContact) {
    const Ref<Contact> contact = AddContact(0, 0, 0);
    // Resolved while the contact has status 0 and no marks. The same picture is drawn after the
    // changes below, so it has to read the contact's state at each draw.
    const ImageRef picture = Resolve(Format(u"user:%d", contact->Handle()));
    ASSERT_NE(dynamic_cast<const ContactStatusPicture*>(picture.get()), nullptr);
    const ImageRef& strip = skin_->icons.icqStatus.image;
    const int s = S();

    // A new status and new marks show without resolving again; gradients as set.
    contact->SetStatus(7);
    contact->SetFlags(kContactTyping);
    GetSettings().Set(Setting::gradient, 1);
    test::Canvas canvas(2 * s, s);
    picture->Draw(canvas.dc(), {0, 0}, kImageStill);
    const MarkBoxes boxes = BoxesFor(*skin_, {0, 0, s + 1, s}, s, true, "");
    EXPECT_EQ(canvas.At(0, 0), kTypingTop);
    EXPECT_EQ(canvas.At(0, boxes.corner.bottom - 1), kTypingFill);
    EXPECT_EQ(canvas.At(s - 1, s - 1), StripPixel(strip, 7 * s + s - 1, s - 1));

    // A part is the whole picture clipped: here the right half of the icon.
    test::Canvas part(2 * s, s);
    const int half = s / 2;
    // With s 16, half is 8 and the part is 9 wide: columns 8 to 15 of the icon and the extra
    // column 16. They land at 0 to 8, and 9 is outside the part.
    picture->DrawPart(part.dc(), {0, 0}, kImageStill, {half, 0}, {s + 1 - half, s});
    for (int x = 0; x < s + 1 - half; ++x) {
        EXPECT_EQ(part.At(x, s - 1), canvas.At(half + x, s - 1)) << x;
    }
    EXPECT_EQ(part.At(s + 1 - half, s - 1), test::kPaper);
    EXPECT_EQ(part.dc().Depth(), 0);

    // Removed: no longer resolved, and a picture still held draws nothing.
    ASSERT_TRUE(GetContactStore().Remove(contact));
    // The test still holds a Ref, so the handle can be read after the removal, but the store no
    // longer has a contact for it.
    EXPECT_FALSE(Resolve(Format(u"user:%d", contact->Handle())));
    test::Canvas after(2 * s, s);
    picture->Draw(after.dc(), {0, 0}, kImageStill);
    EXPECT_TRUE(after.dc().Calls().empty());
}

TEST_F(ImageResolverTest, RowsDrawTheMarksOverTheirCell) {
    const int s = S();
    const Rect cell{10, 4, 90, 4 + 2 * s};
    test::Canvas canvas(100, 4 + 2 * s + 4);
    // The cell is twice as high as the icon, which tells the edges apart: the corner mark follows
    // the cell's top left, the count the cell's bottom and the icon's right edge at 10 + s.
    DrawContactMarks(canvas.dc(), cell, s, kContactAwaitingAuthorization, 12, skin_->contacts,
                     false);
    const MarkBoxes boxes = BoxesFor(*skin_, cell, s, true, "12");
    EXPECT_EQ(canvas.At(cell.left, cell.top), kAuthorizeFill);
    EXPECT_EQ(canvas.At(boxes.corner.right - 1, boxes.corner.bottom - 1), kAuthorizeFill);
    EXPECT_EQ(canvas.At(boxes.corner.right, cell.top), test::kPaper);
    // The count's box ends at the icon's right edge, on the cell's bottom.
    EXPECT_EQ(boxes.unread.right, cell.left + s);
    EXPECT_EQ(canvas.At(boxes.unread.left, cell.bottom - 1), kUnreadFill);
    EXPECT_EQ(canvas.At(boxes.unread.right - 1, boxes.unread.top), kUnreadFill);
    EXPECT_EQ(canvas.At(boxes.unread.right, cell.bottom - 1), test::kPaper);
    EXPECT_EQ(canvas.At(boxes.unread.left, boxes.unread.top - 1), test::kPaper);
    EXPECT_NE(Recorded(canvas.dc(), "text \"12\""), "");
    EXPECT_EQ(canvas.dc().Depth(), 0);
}

TEST_F(ImageResolverTest, InstallingTwiceRegistersOnce) {
    // SetUp has installed the resolver already. If this registered it a second time, the single
    // uninstall would leave one behind and icq:1 would still resolve.
    InstallImageResolver();
    UninstallImageResolver();
    EXPECT_FALSE(Resolve(u"icq:1"));
    // Put back so that TearDown's uninstall finds it installed.
    InstallImageResolver();
    EXPECT_TRUE(Resolve(u"icq:1"));
}

}  // namespace
}  // namespace zavrik
