/*
 * Checks the about view's text, placing, colours and logo without a real screen. Open puts the
 * view into a main window on a recording window, and Paint lays it out and returns the drawing
 * calls as lines of text. TextCalls takes those lines apart, so the tests depend on the exact
 * wording of the recorder's log.
 */
#include "ui/AboutView.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/Settings.h"
#include "core/Version.h"
#include "markup/MarkupPaint.h"
#include "media/DecodeWorker.h"
#include "media/ImageCache.h"
#include "media/SkinManager.h"
#include "platform/headless/RecordingWindow.h"
#include "tests/support/HomeFixture.h"
#include "ui/MainWindow.h"

namespace zavrik::ui {
namespace {

using platform::Rect;

struct TextCall {
    std::string text;
    int x = 0;
    int y = 0;
    std::string colour;
    int height = 0;  // the font's character height
    bool bold = false;
};

// The text lines a paint drew, with where and in which colour.
std::vector<TextCall> TextCalls(const std::vector<std::string>& calls) {
    std::vector<TextCall> texts;
    for (const std::string& call : calls) {
        // Searching backwards from position 0 can match only there, so this is a test for the
        // prefix.
        if (call.rfind("text \"", 0) != 0) {
            continue;
        }
        TextCall t;
        // In `text "Hi" at 3,4` the end is 8: the text is the 2 characters from 6, and the
        // coordinates start 5 further on, at 13.
        const size_t end = call.find("\" at ");
        t.text = call.substr(6, end - 6);
        std::sscanf(call.c_str() + end + 5, "%d,%d", &t.x, &t.y);
        const size_t colour = call.find(" colour ");
        t.colour = call.substr(colour + 8, 7);
        const size_t font = call.find(" font Arial ");
        t.height = std::atoi(call.c_str() + font + 12);
        // The style word stands between font and colour. Without it find gives npos, which is not
        // less than colour, so bold stays false.
        t.bold = call.find(" bold ", font) < colour;
        texts.push_back(t);
    }
    return texts;
}

class AboutViewTest : public test::HomeFixture {
protected:
    // The frame goes while its window still exists. The skin, resolution and background cache are
    // shared beyond this object, so they are put back for the tests that follow.
    void TearDown() override {
        frame.reset();
        StopDecodeWorker();
        DropWindowBackgroundCache();
        SetHighResolution(false);
        GetSkins().SetHighResolution(false);
        GetSkins().ApplySkin(u"", false);
        test::HomeFixture::TearDown();
    }
    // A frame with the about box current, on a window of that size.
    AboutView& Open(platform::Size size) {
        window = std::make_unique<platform::RecordingWindow>(size);
        frame = std::make_unique<MainWindow>();
        window->SetClient(frame.get());
        frame->Attach(window.get());
        frame->Start();
        // The frame takes ownership of the view, which is why the view is fetched back from it
        // afterwards.
        frame->SetCurrentView(std::make_unique<AboutView>(frame.get()), false);
        auto* about = dynamic_cast<AboutView*>(frame->GetCurrentView());
        EXPECT_NE(about, nullptr);
        return *about;
    }
    std::vector<std::string> Paint(AboutView& about) {
        platform::RecordingDeviceContext& dc = window->Screen();
        about.Layout(window->Measurer(), window->ClientRect());
        // Drops whatever was logged before, so that the result holds the calls of this paint
        // alone.
        dc.ClearCalls();
        about.Paint(dc);
        return dc.Calls();
    }

    std::unique_ptr<platform::RecordingWindow> window;
    std::unique_ptr<MainWindow> frame;
};

TEST_F(AboutViewTest, NameVersionAndCreditsCentredUnderTheLogo) {
    EXPECT_EQ(AboutView::Text(),
              u"<b>Zavrik</b><br>" + Utf8ToWide(VersionText()) + u"<br>Клиент ICQ и XMPP");
    AboutView& about = Open({240, 320});
    EXPECT_STREQ(about.ViewName(), "about");

    const std::vector<TextCall> texts = TextCalls(Paint(about));
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].text, "Zavrik");
    EXPECT_EQ(texts[1].text, VersionText());
    EXPECT_EQ(texts[2].text, "Клиент ICQ и XMPP");
    for (const TextCall& t : texts) {
        SCOPED_TRACE(t.text);
        // Every line is centred on the window's middle. The fixed fonts' letters are half
        // the cell wide (one more when bold); the cell is the character height plus a fifth.
        const int cell = t.height + t.height / 5;
        // With a height of 15 the cell is 18 and a bold letter 10 wide; the six letters of
        // "Zavrik" then take 60 and should start at x = 90 to be centred on 120.
        const int letter = cell / 2 + (t.bold ? 1 : 0);
        // Counts UTF-16 units, because a Cyrillic letter takes two bytes in UTF-8.
        const int letters = static_cast<int>(Utf8ToWide(t.text).size());
        EXPECT_NEAR(t.x + letters * letter / 2, 120, 1);
        EXPECT_GE(t.y, about.TextRect().top);
    }
    EXPECT_LT(texts[0].y, texts[1].y);
    EXPECT_LT(texts[1].y, texts[2].y);

    // The 64-pixel logo in the middle above the text; the block sits in the middle.
    const Rect logo = about.PictureRect();
    // Centred in a width of 240, the logo starts at (240 - 64) / 2 = 88 and ends at 152.
    EXPECT_EQ(logo, (Rect{88, logo.top, 152, logo.top + 64}));
    EXPECT_LT(logo.bottom, about.TextRect().top);
    // The free space above the logo equals that below the text, give or take the pixel lost when
    // an odd remainder is halved.
    EXPECT_NEAR(logo.top - 0, 320 - about.TextRect().bottom, 1);
}

TEST_F(AboutViewTest, TextAndBackgroundFollowTheSkin) {
    struct Case {
        const char16_t* skin;
        const char* text;     // the skin's text colour
        platform::Color top;  // the window fill's top row
    };
    const Case cases[] = {{u"", "#ffffff", 0x000000}, {u"White", "#404040", 0xFFFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.skin));
        // The skin is set before the frame starts; the check after Open shows that it was taken
        // up.
        GetSettings().SetText(Setting::colorsheme, c.skin);
        AboutView& about = Open({240, 320});
        EXPECT_EQ(GetSkins().CurrentName(), c.skin);
        for (const TextCall& t : TextCalls(Paint(about))) {
            EXPECT_EQ(t.colour, c.text) << t.text;
        }
        // The window's gradient fills the view, top to bottom.
        EXPECT_EQ(window->Screen().Pixel(5, 0), c.top);
        // A flat fill would pass the check of the top row but fail this one.
        EXPECT_NE(window->Screen().Pixel(5, 64), c.top);
    }
}

TEST_F(AboutViewTest, LogoIsDrawnOnceDecoded) {
    AboutView& about = Open({240, 320});
    const ImageRef logo = LoadResourceImage(kLogoResource);
    ASSERT_NE(logo, nullptr);
    // Decoding does not finish within the load call, so a paint made at once could find the logo
    // incomplete.
    ASSERT_TRUE(test::WaitUntil([&] { return logo->IsComplete(); }));
    bool drawn = false;
    for (const std::string& call : Paint(about)) {
        const Rect r = about.PictureRect();
        // Compares the start of the call, up to the position; the rest of the logged line is left
        // open.
        drawn =
            drawn ||
            call.rfind("bitmap " + std::to_string(r.left) + "," + std::to_string(r.top), 0) == 0;
    }
    EXPECT_TRUE(drawn);
}

}  // namespace
}  // namespace zavrik::ui
