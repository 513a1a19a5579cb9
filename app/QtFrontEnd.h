#pragma once
// The window front end: Qt's loop, the desktop fonts, one QtWindow with the
// main window frame attached, the animation service wired to the window, and
// (with --console) the console on standard input and output with the window's
// commands added. Thread rule of FrontEnd; a QApplication must exist for the
// whole life of this object.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>

#include "app/ConsoleSession.h"
#include "app/DesktopNotifications.h"
#include "app/FrontEnd.h"
#include "app/Options.h"
#include "markup/Image.h"
#include "media/Animation.h"
#include "platform/qt/QtEventLoop.h"
#include "platform/qt/QtFontCache.h"

namespace zavrik {

class DesktopTray;

namespace platform {
class FontConfigWarmUp;
class DbusScreenSaver;
class DesktopLeds;
class QtPopupWindow;
class QtWindow;
}  // namespace platform
namespace ui {
class MainWindow;
}

class QtFrontEnd final : public FrontEnd {
public:
    // The client area the window opens with.
    static constexpr int kClientWidth = 360;
    static constexpr int kClientHeight = 640;

    // fontConfig, when given, is read on a worker meanwhile; Start waits for it before the
    // window first measures text.
    explicit QtFrontEnd(const Options& options, platform::FontConfigWarmUp* fontConfig = nullptr);
    ~QtFrontEnd() override;

    platform::EventLoop& Loop() override { return loop_; }
    // Makes the window (not shown yet) and its frame, wires the animation
    // service.
    void Start(Host& host) override;
    // The settings and profiles are loaded: the frame attaches (skin,
    // resolution), starts with the about box, and the window is shown.
    void Ready() override;
    void BringToFront() override;
    void ReportError(std::string_view text) override;
    // The shutdown's last steps: the animation service, the decode worker and the
    // cached background go, then the frame and the window.
    void Stop() override;

private:
    class Surface;

    void OnFirstPaint();
    void ReportScreen(const AString& line);
    void ReportView();
    void DrawPicture(platform::DeviceContext& dc, Image& picture, platform::Point point,
                     uint16_t flags);
    void WithdrawPicture(const Image* picture);

    const bool console_;
    // Set from the environment: at the first paint print its CPU time and
    // resident memory, then quit (for the start-up benchmark).
    const bool reportFirstPaint_;
    // Set from the environment: print the current view (a chat with its contact) when it
    // changes and whether the window is in front, for tests of the plain window, which has
    // no console to ask. The last view line printed; user-interface thread.
    const bool reportScreen_;
    AString reportedView_;
    platform::FontConfigWarmUp* fontConfig_;
    platform::QtEventLoop loop_;
    platform::QtFontCache fonts_;
    AnimationService animation_;
    std::unique_ptr<Surface> surface_;
    std::unique_ptr<platform::QtWindow> window_;
    std::unique_ptr<ui::MainWindow> frame_;
    std::unique_ptr<ConsoleSession> session_;
    // The plain window's pop-ups go to the desktop's notification service.
    std::unique_ptr<platform::DbusNotifications> notifications_;
    std::unique_ptr<DesktopShell> shell_;
    // Its own pop-up window where the desktop has no notification service.
    std::unique_ptr<platform::QtPopupWindow> popup_;
    // `unsleep` and `displayon` as screen-saver inhibits; the light and the vibrator.
    std::unique_ptr<platform::DbusScreenSaver> screenSaver_;
    std::unique_ptr<platform::DesktopLeds> leds_;
    std::unique_ptr<DesktopTray> tray_;
    QMetaObject::Connection stateWatch_;
    // The notifier asks from its own threads whether the window is in front.
    std::atomic<bool> foreground_{false};
    Host* host_ = nullptr;
    // The placement serial of each picture the frame's views draw outside Markup
    // (buttons, the logo). User-interface thread.
    struct Placed {
        ImageRef picture;
        uint32_t serial = 0;
    };
    std::map<const Image*, Placed> placed_;
};

// Runs the program with the window front end; makes the QApplication (from argc
// and argv) before everything else (only the font configuration is read beside it) and
// destroys it last. Returns the exit code.
int RunWindowFrontEnd(int& argc, char** argv, const Options& options);

}  // namespace zavrik
