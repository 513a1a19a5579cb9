#pragma once
// Command-line options of the zavrik executable.

#include <string>
#include <vector>

namespace zavrik {

struct Options {
    bool headless = false;
    bool console = false;  // the window, driven from standard input as well
    bool queryStatus = false;
    bool help = false;
    bool version = false;
    std::string home;  // empty: from the environment
};

// False with `error` set for an unknown option or a missing value.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

const char* UsageText();

}  // namespace zavrik
