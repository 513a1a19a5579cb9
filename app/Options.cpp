/*
 * Turns command-line words into an Options record and holds the usage text. Parsing runs once from
 * left to right and stops at the first word it cannot take. The two functions share no data, so a
 * new option has to be added to both by hand.
 */
#include "app/Options.h"

namespace zavrik {

// `args` must leave out the program's name, which would fail as an unknown option. On false,
// `options` keeps what earlier words set.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--console") {
            options.console = true;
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
                // The increment steps over the value, so the loop does not read the folder as an
                // option.
                options.home = args[++i];
            } else {
                // 7 is the length of `--home=`: `--home=/tmp/z` gives `/tmp/z`.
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
    // Checked after the loop, so the order of the two does not matter; `--help` does not bypass
    // it.
    if (options.headless && options.console) {
        error = "--headless and --console cannot be combined";
        return false;
    }
    return true;
}

// Returns a string literal, which the caller must not free.
const char* UsageText() {
    return "usage: zavrik [--console] [--home DIR]\n"
           "       zavrik --headless [--home DIR]\n"
           "       zavrik --query-status [--home DIR]\n"
           "\n"
           "  (no option)     open the window\n"
           "  --console       open the window and also take commands on standard input and\n"
           "                  print events on standard output, as --headless does, plus the\n"
           "                  window's own commands (screenshot, key, tap, ...); without a\n"
           "                  display the window is drawn off screen\n"
           "  --headless      run without a window: commands on standard input, events on\n"
           "                  standard output, one per line\n"
           "  --home DIR      the program folder (default: $ZAVRIK_HOME, else\n"
           "                  $XDG_DATA_HOME/zavrik, else ~/.local/share/zavrik)\n"
           "  --query-status  print the running instance's six status words and exit\n"
           "  --version       print the version and exit\n"
           "  --help          print this text and exit\n";
}

}  // namespace zavrik
