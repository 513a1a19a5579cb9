// The main screen in the real Qt window, driven by real key and mouse events: typing opens
// the native search field, which filters the list and closes on Enter or Escape; a tap on
// the info box turns the panel's page.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "accounts/Account.h"
#include "accounts/ContactListModel.h"
#include "accounts/ContactStore.h"
#include "accounts/Status.h"
#include "core/Settings.h"
#include "media/SkinManager.h"
#include "net/StatusBoard.h"
#include "platform/qt/QtDeviceContext.h"
#include "platform/qt/QtWindow.h"
#include "tests/support/HomeFixture.h"
#include "ui/Frame.h"
#include "ui/MainScreen.h"

namespace zavrik::platform {
namespace {

// Fonts live as long as the process: the Markup font cache keeps what it was given.
QtFontCache& Fonts() {
    static QtFontCache* fonts = new QtFontCache;
    return *fonts;
}

bool SpinUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

class MainScreenQtTest : public test::HomeFixture {
protected:
    void SetUp() override {
        test::HomeFixture::SetUp();
        GetSettings().Set(Setting::showhistory, 1);
        GetSettings().Set(Setting::showkeys, 0);
        account.SetProfileName(u"ICQ://100");
        account.setActive(true, false);
        for (const char16_t* name : {u"anna", u"bob", u"carl"}) {
            Contact templ(name);
            templ.SetDisplayName(name);
            templ.SetStatus(kStatusOnline);
            GetContactStore().Add(templ, &account, false);
        }
        GetContactListModel().Rebuild();

        window = std::make_unique<QtWindow>(Fonts(), Size{240, 320});
        window->SetClient(&frame);
        frame.Attach(window.get());
        auto view = std::make_unique<ui::MainScreen>(&frame, GetContactListModel(),
                                                     GetContactStore(), board, [] { return 0; });
        screen = view.get();
        frame.SetCurrentView(std::move(view), false);
        int paints = 0;
        window->onFirstPaint = [&paints] { ++paints; };
        window->Show();
        ASSERT_TRUE(SpinUntil([&paints] { return paints > 0; }));
        window->onFirstPaint = nullptr;
    }
    void TearDown() override {
        frame.OnDestroy();
        window.reset();
        ContactStore& store = GetContactStore();
        store.SetCurrent(nullptr);
        for (const Ref<Contact>& contact : store.Contacts()) {
            store.Remove(contact);
        }
        GetContactListModel().SetFilter(u"");
        GetContactListModel().Rebuild();
        test::HomeFixture::TearDown();
    }
    size_t Rows() {
        GetContactListModel().RebuildIfDirty();
        return GetContactListModel().RowCount();
    }

    StatusBoard board;
    Account account;
    ui::Frame frame;
    std::unique_ptr<QtWindow> window;
    ui::MainScreen* screen = nullptr;
};

TEST_F(MainScreenQtTest, TypingOpensTheSearchFieldAndEnterOrEscapeClosesIt) {
    for (const char* closing : {"Return", "Escape"}) {
        SCOPED_TRACE(closing);
        ASSERT_TRUE(window->SendKey("a"));
        EditControl* field = screen->SearchField();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->GetText(), u"a");
        EXPECT_TRUE(field->HasFocus());
        EXPECT_EQ(Rows(), 2u);  // anna, carl
        // Further keys go straight into the field.
        ASSERT_TRUE(window->SendKey("r"));
        EXPECT_EQ(field->GetText(), u"ar");
        EXPECT_EQ(Rows(), 1u);

        ASSERT_TRUE(window->SendKey(closing));
        EXPECT_EQ(screen->SearchField(), nullptr);
        EXPECT_EQ(GetContactListModel().Filter(), u"");
        EXPECT_TRUE(SpinUntil([this] { return window->NativeControls().empty(); }));
        EXPECT_EQ(Rows(), 3u);
    }
}

TEST_F(MainScreenQtTest, ATapOnTheInfoBoxTurnsThePage) {
    const Rect box = screen->Panel().Info().GetRect();
    ASSERT_FALSE(box.Empty());
    window->Tap({box.left + 3, box.top + 3});
    EXPECT_TRUE(SpinUntil([this] { return screen->Panel().ActivePage() == 1; }));
}

// The info box is as wide as its content plus the line at its left edge: what it draws
// with the real fonts and pictures stays inside it, so at the window's right edge nothing
// (the traffic figures' last letter above all) is cut off.
TEST_F(MainScreenQtTest, TheInfoBoxDrawsNothingRightOfItself) {
    GetSkins().ApplySavedSkin();  // its pictures and colours, as the main window has them
    frame.Invalidate();
    window->Screenshot();  // laid out again with them
    const Rect box = screen->Panel().Info().GetRect();
    ASSERT_FALSE(box.Empty());
    ASSERT_EQ(box.right, window->ClientRect().right);
    // The content's measured width, and the line's pixel.
    const Size content = screen->Panel().Info().Measure(window->Measurer(), box);
    EXPECT_EQ(box.Width(), content.cx + 1);

    // The box painted alone on a wider surface of one colour: a glyph or picture that did
    // not fit would show right of the box.
    constexpr Color kNone = Rgb(255, 0, 255);
    QtDeviceContext wide(Size{box.right + 40, box.bottom}, Fonts());
    wide.FillSolid(wide.Bounds(), kNone);
    screen->Panel().Info().Paint(wide);
    int rightmost = -1;
    for (int y = box.top; y < box.bottom; ++y) {
        for (int x = box.left + 1; x < wide.Bounds().right; ++x) {
            if (wide.Pixel(x, y) != kNone) {
                rightmost = std::max(rightmost, x);
            }
        }
    }
    EXPECT_GT(rightmost, box.left + box.Width() / 2);  // the figures reach across the box
    EXPECT_LT(rightmost, box.right);
}

}  // namespace
}  // namespace zavrik::platform
