#include "app/QtFrontEnd.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "accounts/ContactListModel.h"
#include "accounts/ContactStore.h"
#include "app/Application.h"
#include "app/ConsoleText.h"
#include "app/DesktopTray.h"
#include "app/WindowConsole.h"
#include "core/Settings.h"
#include "history/Notifier.h"
#include "markup/ImageSources.h"
#include "markup/MarkupFont.h"
#include "markup/MarkupPaint.h"
#include "media/DecodeWorker.h"
#include "platform/headless/HeadlessDevices.h"
#include "platform/pulse/PulseSoundPlayer.h"
#include "platform/qt/DbusScreenSaver.h"
#include "platform/qt/DesktopLeds.h"
#include "platform/qt/FontConfigWarmUp.h"
#include "platform/qt/QtPopupWindow.h"
#include "platform/qt/QtWindow.h"
#include "ui/MainWindow.h"

namespace zavrik {

namespace {

// Hidden from the usage text: the start-up benchmark's way to see the first
// paint.
constexpr const char kFirstPaintVariable[] = "ZAVRIK_REPORT_FIRST_PAINT";
// Hidden as well: end-to-end tests of the plain window read what the user would see.
constexpr const char kReportScreenVariable[] = "ZAVRIK_REPORT_SCREEN";

long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

// Frame changes of animated pictures become invalidated rectangles of the
// window; the window repaints them on its own thread.
class QtFrontEnd::Surface final : public AnimationSurface {
public:
    explicit Surface(platform::QtWindow& window) : window_(window) {}
    void RequestRedraw(const platform::Rect& rect) override { window_.Invalidate(rect); }

private:
    platform::QtWindow& window_;
};

QtFrontEnd::QtFrontEnd(const Options& options, platform::FontConfigWarmUp* fontConfig)
    : console_(options.console),
      reportFirstPaint_(Set(kFirstPaintVariable)),
      reportScreen_(Set(kReportScreenVariable)),
      fontConfig_(fontConfig) {}

QtFrontEnd::~QtFrontEnd() {
    // Stop has normally run; what is left goes in the same order.
    Stop();
}

void QtFrontEnd::Start(Host& host) {
    host_ = &host;
    if (console_) {
        session_ = std::make_unique<ConsoleSession>(loop_);
        session_->Start(host);
    }
    // The window has no LED or notification devices of its own yet. Scripts driving the
    // window read the console's `sound N` lines, so only the plain window plays sounds.
    platform::InstallHeadlessDevices();
    if (!console_) {
        platform::InstallPulseSoundPlayer();
        // The buttons' commands are the main window's own, which the application's command
        // router does not know.
        const CommandRunner run = [this](uint16_t id) {
            if (frame_ == nullptr) {
                return false;
            }
            frame_->OnCommand(id);
            return true;
        };
        // Without a notification service, or when it refuses one, the pop-up shows in the
        // program's own window.
        notifications_ = MakeDesktopNotifications(run);
        popup_ = std::make_unique<platform::QtPopupWindow>();
        popup_->SetActionHandler([run](uint16_t command, const platform::PopupSubject& subject) {
            RunPopupCommand(run, command, subject);
        });
        notifications_->SetFailureHandler(
            [this](const platform::Popup& popup) { popup_->ShowNow(popup); });
        shell_ = std::make_unique<DesktopShell>(
            *notifications_, [this] { return foreground_.load(); },
            [this](const platform::Popup& popup) { return popup_->Show(popup); },
            [this] { popup_->Close(); });
        platform::InstallShell(shell_.get());
        stateWatch_ = QObject::connect(
            qApp, &QGuiApplication::applicationStateChanged, [this](Qt::ApplicationState state) {
                const bool front = state == Qt::ApplicationActive;
                if (foreground_.exchange(front) != front && reportScreen_) {
                    ReportScreen(front ? "foreground 1" : "foreground 0");
                }
            });
        // Neither touches the bus while the window starts.
        screenSaver_ = std::make_unique<platform::DbusScreenSaver>(
            &QDBusConnection::sessionBus, platform::DbusNotifications::DefaultDesktopId());
        platform::InstallPower(screenSaver_.get());
    }

    // The window measures its soft-key font at once.
    if (fontConfig_ != nullptr) {
        fontConfig_->Wait();
    }
    window_ =
        std::make_unique<platform::QtWindow>(fonts_, platform::Size{kClientWidth, kClientHeight});
    if (!console_) {
        tray_ = std::make_unique<DesktopTray>(*window_, host.Bridge());
        window_->onMinimized = [this] { return tray_->TakeWindow(); };
        // The daemon keys its per-program settings by the desktop entry's id.
        leds_ = std::make_unique<platform::DesktopLeds>(
            [this](platform::LedMode mode) { tray_->SetLight(mode); }, &QDBusConnection::sessionBus,
            platform::DbusNotifications::DefaultDesktopId());
        // A vibrator that comes (the daemon is asked after the start) is a channel again.
        leds_->onCountChanged = [] { GetNotifier().InitChannels(); };
        platform::InstallLeds(leds_.get());
    }
    frame_ = std::make_unique<ui::MainWindow>();
    window_->SetClient(frame_.get());
    window_->onClose = [this] { host_->Quit(); };
    window_->acceleratorCommand = &ui::AcceleratorCommand;
    // "Выход" arrives inside a command: the shutdown runs once that has returned.
    frame_->onDestroyRequest = [this] { loop_.Post([this] { host_->Quit(); }); };
    window_->onShownChanged = [this](bool shown) { animation_.SetDisplayOn(shown); };
    window_->onFirstPaint = [this] { OnFirstPaint(); };

    surface_ = std::make_unique<Surface>(*window_);
    animation_.SetSurface(surface_.get());
    InstallAnimationService(&animation_);
    SetFrameReadyObserver([this](Image& picture) { animation_.FrameReady(picture); });
    frame_->SetAnimationService(&animation_);
    frame_->pauseAnimations = [this](const platform::Rect& area) {
        animation_.PauseAndShift(area, 0, 0);
    };
    frame_->resumeAnimations = [this] { animation_.ResumeAll(); };
    frame_->drawImage = [this](platform::DeviceContext& dc, Image& picture, platform::Point point,
                               uint16_t flags) { DrawPicture(dc, picture, point, flags); };
    frame_->withdrawPicture = [this](const Image* picture) { WithdrawPicture(picture); };

    if (session_ != nullptr) {
        AddWindowCommands(*session_, *window_, *frame_);
    }
    // Whenever the queue empties: the contact list takes in its marked changes (this hook
    // replaces the application's, which did only that), and the soft keys follow the
    // current view.
    loop_.SetIdleHook([this] {
        GetContactListModel().RebuildIfDirty();
        if (frame_ != nullptr) {
            frame_->UpdateSoftKeys();
            if (reportScreen_) {
                ReportView();
            }
        }
    });
}

void QtFrontEnd::Ready() {
    frame_->Attach(window_.get());
    // The screen's fonts from here on. The skin applied by Attach read its fonts without
    // them, so they are made when first drawn with (SkinFont::Resolve) rather than every
    // font of every skin at once, which would cost the start-up several milliseconds.
    SetScreenFonts(&fonts_);
    frame_->Start();
    // The contact cache is read by now: the list takes it in before the first paint, so
    // the window does not open on an empty list and fill a frame later.
    GetContactListModel().RebuildIfDirty();
    // The soft keys as the first view has them, before the first idle turn: the console's
    // first line may come sooner.
    frame_->UpdateSoftKeys();
    window_->Show(GetSettings().IsOn(Setting::startminimize));
    if (tray_ != nullptr) {
        tray_->Refresh();  // `showtray` as the settings file has it
    }
    if (session_ != nullptr) {
        session_->Ready();
    }
}

void QtFrontEnd::BringToFront() {
    if (window_ != nullptr) {
        window_->Raise();
    }
}

void QtFrontEnd::ReportError(std::string_view text) {
    if (session_ != nullptr) {
        session_->ReportError(text);
    } else {
        std::fprintf(stderr, "zavrik: %.*s\n", static_cast<int>(text.size()), text.data());
    }
}

void QtFrontEnd::Stop() {
    if (session_ != nullptr) {
        session_->Stop();
    }
    loop_.SetIdleHook({});
    if (shell_ != nullptr) {
        // The notifier's workers reach the LEDs and the power manager: they end first.
        Notifier& notifier = GetNotifier();
        notifier.SetBlink(0);
        notifier.WaitForWorkers();
        platform::InstallLeds(nullptr);
        platform::InstallPower(nullptr);
        leds_.reset();
        screenSaver_.reset();  // gives the inhibit back
        QObject::disconnect(stateWatch_);
        notifications_->CloseAll();
        platform::InstallShell(nullptr);
        shell_.reset();
        notifications_.reset();
        popup_.reset();
    }
    animation_.Shutdown();
    InstallAnimationService(nullptr);
    SetFrameReadyObserver({});
    StopDecodeWorker();
    DropWindowBackgroundCache();
    if (frame_ != nullptr) {
        // The views go while the frame's picture hooks still reach the service.
        frame_->OnDestroy();
        frame_->SetAnimationService(nullptr);
        frame_->pauseAnimations = {};
        frame_->resumeAnimations = {};
        frame_->drawImage = {};
        frame_->withdrawPicture = {};
    }
    animation_.SetSurface(nullptr);
    tray_.reset();
    if (window_ != nullptr) {
        window_->onMinimized = {};
        window_->SetClient(nullptr);
    }
    frame_.reset();
    window_.reset();
    surface_.reset();
    placed_.clear();
    SetScreenFonts(nullptr);
    if (session_ != nullptr) {
        session_->EmitBye();
        session_.reset();
    }
}

void QtFrontEnd::OnFirstPaint() {
    if (!reportFirstPaint_) {
        return;
    }
    const double cpu = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
    std::printf("first-paint %.4f %ld\n", cpu, ResidentKilobytes());
    std::fflush(stdout);
    loop_.Post([this] { host_->Quit(); });
}

void QtFrontEnd::ReportScreen(const AString& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void QtFrontEnd::ReportView() {
    const ui::View* view = frame_->GetCurrentView();
    if (view == nullptr) {
        return;  // before the main screen and after the last view
    }
    AString line = AString("view ") + view->ViewName();
    if (std::string_view(view->ViewName()) == "chat") {
        if (const Ref<Contact> contact = GetContactStore().Current()) {
            line += " " + EscapeConsoleField(WideToUtf8(contact->ProfileName())) + " " +
                    EscapeConsoleField(WideToUtf8(contact->Identifier()));
        }
    }
    if (line != reportedView_) {
        reportedView_ = line;
        ReportScreen(line);
    }
}

void QtFrontEnd::DrawPicture(platform::DeviceContext& dc, Image& picture, platform::Point point,
                             uint16_t flags) {
    auto [entry, added] = placed_.try_emplace(&picture);
    if (added) {
        entry->second = Placed{ImageRef(&picture), NextImageSerial()};
    }
    animation_.DrawImageAt(dc, entry->second.picture, point, flags, entry->second.serial);
}

void QtFrontEnd::WithdrawPicture(const Image* picture) {
    const auto found = placed_.find(picture);
    if (found == placed_.end()) {
        return;
    }
    animation_.Withdraw(found->second.picture, found->second.serial);
    placed_.erase(found);
}

int RunWindowFrontEnd(int& argc, char** argv, const Options& options) {
    // Read while Qt and the program start: the first text waits for it otherwise.
    platform::FontConfigWarmUp fontConfig;
    QApplication application(argc, argv);
    // Lets the desktop match the window to its entry and icon (Wayland asks for it).
    QGuiApplication::setDesktopFileName(
        QString::fromStdString(platform::DbusNotifications::DefaultDesktopId()));
    int code = 0;
    {
        QtFrontEnd frontEnd(options, &fontConfig);
        Application program(options, frontEnd);
        code = program.Run();
    }
    return code;
}

}  // namespace zavrik
