#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/ConsoleFrontEnd.h"
#include "app/Options.h"
#include "app/QtFrontEnd.h"
#include "app/StatusQuery.h"
#include "core/Version.h"
#include "platform/Signals.h"

namespace {

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Somewhere for the window to appear: an X or Wayland display, or a Qt platform
// chosen outright (offscreen, for instance).
bool HasDisplay() {
    return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread exists, so that only the watcher thread receives
    // SIGINT/SIGTERM.
    zavrik::platform::BlockQuitSignals();

    zavrik::Options options;
    std::string error;
    if (!zavrik::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::fprintf(stderr, "zavrik: %s\n%s", error.c_str(), zavrik::UsageText());
        return 2;
    }
    if (options.help) {
        std::fputs(zavrik::UsageText(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("zavrik %s\n", zavrik::VersionText().c_str());
        return 0;
    }
    if (options.queryStatus) {
        return zavrik::RunStatusQuery(options);
    }
    if (options.headless) {
        zavrik::ConsoleFrontEnd console;
        zavrik::Application application(options, console);
        return application.Run();
    }
    if (!HasDisplay()) {
        if (!options.console) {
            std::fputs(
                "zavrik: no display to open the window on (neither DISPLAY nor "
                "WAYLAND_DISPLAY is set); use --headless for the console without a "
                "window, or --console to draw the window off screen\n",
                stderr);
            return 1;
        }
        // The console drives the window; nobody needs to see it.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return zavrik::RunWindowFrontEnd(argc, argv, options);
}
