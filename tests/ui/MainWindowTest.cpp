#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/Commands.h"
#include "core/Events.h"
#include "core/Settings.h"
#include "markup/MarkupPaint.h"
#include "media/DecodeWorker.h"
#include "media/ImageCache.h"
#include "media/SkinManager.h"
#include "platform/headless/RecordingWindow.h"
#include "tests/support/HomeFixture.h"
#include "ui/AboutView.h"

namespace zavrik::ui {
namespace {

class MainWindowTest : public test::HomeFixture {
protected:
    void TearDown() override {
        frame.reset();
        StopDecodeWorker();
        DropWindowBackgroundCache();
        SetHighResolution(false);
        GetSkins().SetHighResolution(false);
        GetSkins().ApplySkin(u"", false);
        test::HomeFixture::TearDown();
    }
    void Open(platform::Size size) {
        frame.reset();
        window = std::make_unique<platform::RecordingWindow>(size);
        frame = std::make_unique<MainWindow>();
        window->SetClient(frame.get());
        frame->Attach(window.get());
        frame->Start();
    }

    std::unique_ptr<platform::RecordingWindow> window;
    std::unique_ptr<MainWindow> frame;
};

TEST_F(MainWindowTest, WindowsOfFiveHundredPixelsGetTheHighResolution) {
    struct Case {
        platform::Size size;
        bool high;
    };
    const Case cases[] = {{{240, 320}, false},
                          {{499, 499}, false},
                          {{500, 100}, true},
                          {{100, 500}, true},
                          {{360, 640}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.cx) + "x" + std::to_string(c.size.cy));
        Open(c.size);
        EXPECT_EQ(frame->HighResolution(), c.high);
        EXPECT_EQ(HighResolution(), c.high);
        EXPECT_EQ(GetSkins().HighResolution(), c.high);
        // The pictures follow: the about box's logo is twice as large.
        auto* about = dynamic_cast<AboutView*>(frame->GetCurrentView());
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(about->PictureRect().Width(), c.high ? 128 : 64);
    }
}

TEST_F(MainWindowTest, StartShowsTheAboutBoxWithItsCloseKey) {
    GetSettings().Set(Setting::animation, 1);
    Open({240, 320});
    EXPECT_TRUE(frame->Animation());
    ASSERT_NE(frame->GetCurrentView(), nullptr);
    EXPECT_STREQ(frame->GetCurrentView()->ViewName(), "about");
    ASSERT_EQ(window->SoftKeyCount(), 1);
    EXPECT_EQ(window->GetSoftKey(0).command, kCmdPageClose);
    EXPECT_EQ(window->GetSoftKey(0).text, u"Закрыть");
    frame->UpdateSoftKeys();
    EXPECT_TRUE(window->GetSoftKey(0).enabled);

    // "Закрыть" goes back to the main screen, for now a new about box, sliding in.
    const View* before = frame->GetCurrentView();
    frame->OnCommand(kCmdPageClose);
    EXPECT_TRUE(frame->InTransition());
    for (int i = 0; i < 200 && frame->InTransition(); ++i) {
        window->PaintInvalid();
        window->FireTimers();
    }
    EXPECT_FALSE(frame->InTransition());
    ASSERT_NE(frame->GetCurrentView(), nullptr);
    EXPECT_NE(frame->GetCurrentView(), before);
    EXPECT_STREQ(frame->GetCurrentView()->ViewName(), "about");
    EXPECT_EQ(window->GetSoftKey(0).command, kCmdPageClose);
}

TEST_F(MainWindowTest, RepaintsAndSkinChangesInvalidateTheWindow) {
    GetSettings().Set(Setting::animation, 0);
    Open({240, 320});
    EXPECT_FALSE(frame->Animation());
    window->PaintInvalid();
    ASSERT_FALSE(window->InvalidArea().has_value());

    UiEvents().Post(kUiRepaint);
    EXPECT_TRUE(window->InvalidArea().has_value());
    window->PaintInvalid();

    ASSERT_TRUE(GetSkins().ApplySkin(u"White", false));
    ASSERT_TRUE(window->InvalidArea().has_value());
    window->PaintInvalid();
    // The window's background is White's now, behind the views too.
    EXPECT_EQ(window->Screen().Pixel(2, 0), 0xFFFFFFu);
}

}  // namespace
}  // namespace zavrik::ui
