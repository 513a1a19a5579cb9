// The window front end driven through its console (`zavrik --console`): the real binary,
// under Qt's offscreen platform and under a real X server (Xvfb).

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Paths.h"
#include "markup/MarkupPaint.h"
#include "media/SkinManager.h"
#include "platform/headless/FixedFontCache.h"
#include "platform/headless/RecordingDeviceContext.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/XvfbServer.h"

namespace zavrik::test {
namespace {

const std::string kBinary = ZAVRIK_BINARY;

enum class Screen { Offscreen, Xvfb };

std::string ScreenName(const ::testing::TestParamInfo<Screen>& info) {
    return info.param == Screen::Offscreen ? "Offscreen" : "Xvfb";
}

platform::Color PixelOf(const QImage& image, int x, int y) {
    const QRgb rgb = image.pixel(x, y);
    return platform::Rgb(static_cast<uint8_t>(qRed(rgb)), static_cast<uint8_t>(qGreen(rgb)),
                         static_cast<uint8_t>(qBlue(rgb)));
}

// The window fill of that built-in skin.
SkinFill BackgroundFill(const WString& skin) {
    static TempFolder noSkins;
    SetHomeFolder(noSkins.path() + "/");
    EXPECT_TRUE(GetSkins().ApplySkin(skin, false));
    return CurrentSkin()->background;
}

// One column of `height` rows of the fill, as the program's drawing helpers paint the window
// background (with gradients, the default).
std::vector<platform::Color> BackgroundColumn(const SkinFill& fill, int height) {
    platform::FixedFontCache fonts;
    platform::RecordingDeviceContext dc({1, height}, fonts);
    FillWithSkinFill(fill, dc, {0, 0, 1, height}, true);
    std::vector<platform::Color> column;
    for (int y = 0; y < height; ++y) {
        column.push_back(dc.Pixel(0, y));
    }
    return column;
}

// How the main screen of an empty home looks in a screenshot.
struct MainPicture {
    int backgroundRows = 0;  // leading rows whose left edge is the window background
    int statusPixels = 0;    // pixels of the status line's text colour below them
};

MainPicture Examine(const QImage& image, const WString& skin) {
    MainPicture seen;
    const SkinFill fill = BackgroundFill(skin);
    const platform::Color status = CurrentSkin()->status.text;
    // The window background spans the views' area, which ends where the soft-key bar (if
    // any) begins; the empty list shows it down to the mini history panel.
    for (int height = image.height(); height > image.height() / 2; --height) {
        const std::vector<platform::Color> column = BackgroundColumn(fill, height);
        int matching = 0;
        while (matching < height && PixelOf(image, 1, matching) == column[size_t(matching)]) {
            ++matching;
        }
        seen.backgroundRows = std::max(seen.backgroundRows, matching);
    }
    for (int y = seen.backgroundRows; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            seen.statusPixels += PixelOf(image, x, y) == status ? 1 : 0;
        }
    }
    return seen;
}

class WindowConsoleTest : public ::testing::TestWithParam<Screen> {
protected:
    void SetUp() override {
        if (GetParam() == Screen::Xvfb) {
            if (!XvfbServer::Installed()) {
                GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): the real X server "
                                "runs are skipped";
            }
            xvfb_ = std::make_unique<XvfbServer>();
            ASSERT_TRUE(xvfb_->Running()) << "Xvfb did not start";
        }
    }
    std::vector<std::string> Environment() const {
        // In a sanitizer build, what the X11 platform's libraries keep to the end is theirs.
        std::vector<std::string> env = {
            "XDG_RUNTIME_DIR=" + runtime_.path(), "ZAVRIK_HOME=", "WAYLAND_DISPLAY",
            std::string("LSAN_OPTIONS=suppressions=") + ZAVRIK_LEAK_SUPPRESSIONS};
        if (xvfb_ != nullptr) {
            env.push_back("DISPLAY=" + xvfb_->Display());
            env.push_back("QT_QPA_PLATFORM=xcb");
        } else {
            env.push_back("DISPLAY");
            env.push_back("QT_QPA_PLATFORM=offscreen");
        }
        return env;
    }
    std::unique_ptr<ChildProcess> Start(bool console = true) {
        std::vector<std::string> args = {"--home", home_.path()};
        if (console) {
            args.insert(args.begin(), "--console");
        }
        return std::make_unique<ChildProcess>(kBinary, args, Environment());
    }
    // Sends the line and returns the next line printed.
    static std::string Ask(ChildProcess& app, const std::string& line) {
        app.WriteLine(line);
        return app.ReadLine().value_or("(nothing)");
    }
    static void Quit(ChildProcess& app) {
        app.WriteLine("quit");
        EXPECT_TRUE(app.WaitForLine("bye"));
        EXPECT_EQ(app.WaitExit(), 0);
    }
    QImage Screenshot(ChildProcess& app, const std::string& name) {
        const std::string path = shots_.path() + "/" + name;
        EXPECT_EQ(Ask(app, "screenshot " + path), "screenshot " + path + " 360 640");
        return QImage(QString::fromStdString(path));
    }

    std::unique_ptr<XvfbServer> xvfb_;
    TempFolder home_;
    TempFolder runtime_;
    TempFolder shots_;
};

TEST_P(WindowConsoleTest, MainScreenIsDrawnInTheSkinsColours) {
    auto app = Start();
    ASSERT_TRUE(app->WaitForLine("ready"));
    EXPECT_EQ(Ask(*app, "view"), "view main");

    for (const char16_t* skin : {u"", u"White"}) {
        SCOPED_TRACE(WideToUtf8(skin));
        if (*skin != 0) {
            app->WriteLine("skin " + WideToUtf8(skin));
        }
        const QImage image = Screenshot(*app, WideToUtf8(skin) + "main.png");
        ASSERT_FALSE(image.isNull());
        const MainPicture seen = Examine(image, skin);
        // The empty list shows the background gradient down to the mini history panel, a
        // quarter of the height from the bottom; the status line says "Отключен" in the
        // skin's status colour.
        EXPECT_GT(seen.backgroundRows, 400);
        EXPECT_LT(seen.backgroundRows, 520);
        EXPECT_GT(seen.statusPixels, 20);
    }
    EXPECT_EQ(Ask(*app, "skin No such skin"), "error skin: no such skin: No such skin");
    Quit(*app);
}

TEST_P(WindowConsoleTest, KeysTapsAndBadArguments) {
    auto app = Start();
    // The soft keys are the main screen's from the first line on, even one written before
    // the program was ready (without profiles the right one offers a new profile).
    app->WriteLine("softkeys");
    ASSERT_TRUE(app->WaitForLine("ready"));
    EXPECT_EQ(app->ReadLine(), std::optional<std::string>("softkeys Меню\tДобавить профиль"));
    // A key, a tap and a drag on the list, and typing, which searches.
    app->WriteLine("key Down");
    app->WriteLine("tap 180 100");
    app->WriteLine("drag 10 100 200 300 4");
    app->WriteLine("type hello");
    EXPECT_EQ(Ask(*app, "view"), "view main");

    const std::pair<const char*, const char*> bad[] = {
        {"key NoSuchKey", "error key: unknown key: NoSuchKey"},
        {"key", "error key needs KEY"},
        {"tap 5", "error tap needs X Y (whole numbers from 0 to 100000): 5"},
        {"tap 5 -1", "error tap needs X Y (whole numbers from 0 to 100000): 5 -1"},
        {"resize 0 10", "error resize needs W H (whole numbers from 1 to 100000): 0 10"},
        {"drag 1 2 3",
         "error drag needs X1 Y1 X2 Y2 [STEPS] (whole numbers from 0 to 100000): 1 2 3"},
        {"menu", "error menu: no popup menu is open"},
        {"screenshot", "error screenshot needs FILE"},
        {"screenshot /no/such/folder/x.png",
         "error screenshot: cannot write /no/such/folder/x.png"},
    };
    for (const auto& [line, answer] : bad) {
        EXPECT_EQ(Ask(*app, line), answer) << line;
    }
    // A new size reaches the screenshot.
    app->WriteLine("resize 400 500");
    const std::string path = shots_.path() + "/resized.png";
    EXPECT_EQ(Ask(*app, "screenshot " + path), "screenshot " + path + " 400 500");
    Quit(*app);
}

TEST_P(WindowConsoleTest, SecondStartRaisesTheFirstAndLeaves) {
    auto first = Start();
    ASSERT_TRUE(first->WaitForLine("ready"));
    auto second = Start(false);
    EXPECT_EQ(second->WaitExit(10000), 0);
    // The first one still runs and answers.
    EXPECT_EQ(Ask(*first, "view"), "view main");
    Quit(*first);
}

TEST_P(WindowConsoleTest, ClosingTheWindowShutsDown) {
    auto app = Start();
    ASSERT_TRUE(app->WaitForLine("ready"));
    app->WriteLine("command 40024");  // a changed setting, saved by the shutdown
    app->WriteLine("close");
    EXPECT_TRUE(app->WaitForLine("bye"));
    EXPECT_EQ(app->WaitExit(), 0);
    EXPECT_NE(ReadTextFile(home_.path() + "/History/settings.txt").find("showx=0\r\n"),
              std::string::npos);
}

// The item lines a `menu` command prints, up to "menu end".
std::vector<std::string> MenuLines(ChildProcess& app, const std::string& line) {
    app.WriteLine(line);
    std::vector<std::string> items;
    for (int i = 0; i < 200; ++i) {
        const std::optional<std::string> next = app.ReadLine();
        if (!next.has_value() || *next == "menu end") {
            break;
        }
        items.push_back(*next);
        if (next->rfind("error", 0) == 0) {
            break;
        }
    }
    return items;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_P(WindowConsoleTest, MenusAreWalkedAndChosenFromThroughTheCommandOrder) {
    auto app = Start();
    ASSERT_TRUE(app->WaitForLine("ready"));
    EXPECT_EQ(Ask(*app, "choose 40072"), "error choose: no popup menu is open");
    EXPECT_EQ(Ask(*app, "menu 999"), "error menu: no menu 999");
    // The main screen's left soft key opens the simple main menu (the default); "О программе"
    // from its [Настройки] shows the about box, whose key is a command, not a menu, and takes
    // the window back.
    const std::vector<std::string> left = MenuLines(*app, "menu 0");
    EXPECT_TRUE(Contains(left, "item 40088 0 0 Подключить"));
    EXPECT_TRUE(Contains(left, "item 40091 1 0 Выход"));
    EXPECT_TRUE(Contains(MenuLines(*app, "menu 10"), "item 32785 1 0 О программе"));
    // The line after `choose` is answered once the chosen command has been carried out.
    app->WriteLine("choose 32785");
    EXPECT_EQ(Ask(*app, "view"), "view about");
    EXPECT_EQ(Ask(*app, "menu 0"), "error menu: the left soft key has no menu");
    EXPECT_EQ(Ask(*app, "statusline"), "error statusline: the main screen is not shown");
    app->WriteLine("key F1");
    EXPECT_EQ(Ask(*app, "view"), "view main");
    EXPECT_EQ(Ask(*app, "statusline"), "statusline Отключен");

    // The main menu bar as one popup (without profiles the right soft key offers one); then
    // [Меню], [Настройки отображения], [Смайлы].
    const auto walk = [&app] {
        EXPECT_EQ(MenuLines(*app, "menu 102"),
                  (std::vector<std::string>{"item 0 1 0 Меню", "item 40229 1 0 Добавить профиль"}));
        const std::vector<std::string> main = MenuLines(*app, "menu 0");
        // Nothing to connect without profiles; "Выход" always.
        EXPECT_TRUE(Contains(main, "item 40088 0 0 Подключить"));
        EXPECT_TRUE(Contains(main, "item 40091 1 0 Выход"));
        EXPECT_EQ(main.size(), 15u);
        const std::vector<std::string> display = MenuLines(*app, "menu 8");
        EXPECT_TRUE(Contains(display, "item 40182 1 1 Простое меню"));
        EXPECT_EQ(Ask(*app, "menu 0"), "error menu: no submenu at position 0");
        return MenuLines(*app, "menu 10");
    };
    EXPECT_EQ(walk(), (std::vector<std::string>{"item 40072 1 1 Отображать смайлики",
                                                "item 40168 1 0 Включить анимацию смайлов",
                                                "item 40174 1 0 Увеличить смайлы х2"}));
    EXPECT_EQ(Ask(*app, "choose 1"), "error choose: no enabled item 1 in the open menus");
    app->WriteLine("choose 40072");
    EXPECT_EQ(Ask(*app, "menu"), "error menu: no popup menu is open");
    EXPECT_EQ(walk().front(), "item 40072 1 0 Отображать смайлики");

    // "Выход" from the menu ends the program through the shutdown, which saves.
    app->WriteLine("choose 40091");
    EXPECT_TRUE(app->WaitForLine("bye"));
    EXPECT_EQ(app->WaitExit(), 0);
    EXPECT_NE(ReadTextFile(home_.path() + "/History/settings.txt").find("smiles=0\r\n"),
              std::string::npos);
}

TEST_P(WindowConsoleTest, SecondStartWhileAMenuIsOpenRaisesTheFirst) {
    auto first = Start();
    ASSERT_TRUE(first->WaitForLine("ready"));
    ASSERT_FALSE(MenuLines(*first, "menu 173").empty());
    auto second = Start(false);
    EXPECT_EQ(second->WaitExit(10000), 0);
    // The menu gave way to the window and the first one goes on.
    EXPECT_EQ(Ask(*first, "menu"), "error menu: no popup menu is open");
    EXPECT_EQ(Ask(*first, "view"), "view main");
    Quit(*first);
}

TEST_P(WindowConsoleTest, QuitWhileAMenuIsOpenEndsTheProgram) {
    auto app = Start();
    ASSERT_TRUE(app->WaitForLine("ready"));
    // The left soft key's menu runs a loop of its own; the quit must close it to end ours.
    ASSERT_FALSE(MenuLines(*app, "menu 0").empty());
    Quit(*app);
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowConsoleTest,
                         ::testing::Values(Screen::Offscreen, Screen::Xvfb), ScreenName);

TEST(WindowStartTest, WithoutADisplayOnlyTheConsoleRuns) {
    TempFolder home;
    TempFolder runtime;
    const std::vector<std::string> noDisplay = {"XDG_RUNTIME_DIR=" + runtime.path(),
                                                "ZAVRIK_HOME=", "DISPLAY", "WAYLAND_DISPLAY",
                                                "QT_QPA_PLATFORM"};
    ChildProcess window(kBinary, {"--home", home.path()}, noDisplay);
    EXPECT_EQ(window.WaitExit(), 1);

    // The console draws the window off screen instead.
    ChildProcess console(kBinary, {"--console", "--home", home.path()}, noDisplay);
    ASSERT_TRUE(console.WaitForLine("ready"));
    console.WriteLine("view");
    EXPECT_EQ(console.ReadLine(), "view main");
    console.WriteLine("quit");
    EXPECT_TRUE(console.WaitForLine("bye"));
    EXPECT_EQ(console.WaitExit(), 0);
}

}  // namespace
}  // namespace zavrik::test
