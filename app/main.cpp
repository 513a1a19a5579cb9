#include <cstdio>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/ConsoleFrontEnd.h"
#include "app/Options.h"
#include "app/StatusQuery.h"
#include "core/Version.h"
#include "platform/Signals.h"

int main(int argc, char** argv) {
    // Before any thread exists, so that only the watcher thread receives SIGINT/SIGTERM.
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
    if (!options.headless) {
        std::fputs("zavrik: the window front end is not built yet; running the console\n", stderr);
    }
    zavrik::ConsoleFrontEnd console;
    zavrik::Application application(options, console);
    return application.Run();
}
