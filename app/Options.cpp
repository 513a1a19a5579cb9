#include "app/Options.h"

namespace zavrik {

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--query-status") {
            options.queryStatus = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--home" || arg.rfind("--home=", 0) == 0) {
            if (arg == "--home") {
                if (i + 1 >= args.size() || args[i + 1].empty()) {
                    error = "--home needs a folder";
                    return false;
                }
                options.home = args[++i];
            } else {
                options.home = arg.substr(7);
                if (options.home.empty()) {
                    error = "--home needs a folder";
                    return false;
                }
            }
        } else {
            error = "unknown option: " + arg;
            return false;
        }
    }
    return true;
}

const char* UsageText() {
    return "usage: zavrik [--headless] [--home DIR]\n"
           "       zavrik --query-status [--home DIR]\n"
           "\n"
           "  --headless      run without a window: commands on standard input, events on\n"
           "                  standard output, one per line\n"
           "  --home DIR      the program folder (default: $ZAVRIK_HOME, else\n"
           "                  $XDG_DATA_HOME/zavrik, else ~/.local/share/zavrik)\n"
           "  --query-status  print the running instance's six status words and exit\n"
           "  --version       print the version and exit\n"
           "  --help          print this text and exit\n";
}

}  // namespace zavrik
