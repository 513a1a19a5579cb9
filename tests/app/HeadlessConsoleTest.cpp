#include "app/HeadlessConsole.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/Actions.h"

namespace zavrik {
namespace {

class NoHost : public HeadlessConsole::Host {
public:
    bool RunCommand(uint16_t) override { return false; }
    void Quit() override {}
};

// The lines the console printed for the input lines, with a command another front end
// added.
std::vector<std::string> RunLines(const std::vector<std::string>& input,
                                  std::vector<std::string>& got) {
    std::FILE* stream = std::tmpfile();
    {
        ConsoleOutput output(stream);
        NoHost host;
        Actions actions;
        HeadlessConsole console(output, host, actions);
        console.AddCommand("echo", "echo TEXT: print it back",
                           [&](std::string_view args) { got.emplace_back(args); });
        // Neither a built-in command nor one added before can be replaced.
        console.AddCommand("quit", "quit: nothing", [&](std::string_view) { got.push_back("!"); });
        console.AddCommand("echo", "echo: twice", [&](std::string_view) { got.push_back("!!"); });
        for (const std::string& line : input) {
            console.Execute(line);
        }
    }
    std::rewind(stream);
    std::vector<std::string> lines;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, stream)) {
        std::string line(buffer);
        line.pop_back();
        lines.push_back(line);
    }
    std::fclose(stream);
    return lines;
}

TEST(HeadlessConsoleTest, AddedCommandsRunAfterTheConsolesOwn) {
    std::vector<std::string> got;
    const std::vector<std::string> lines =
        RunLines({"echo a b  c", "echo", "quit", "frobnicate", "help"}, got);
    EXPECT_EQ(got, (std::vector<std::string>{"a b  c", ""}));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "error unknown command: frobnicate");
    // The console's own help lines come first, unchanged, then the added command's.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "help help: this list");
    EXPECT_EQ(lines[lines.size() - 2], "help quit: shut down and exit");
    EXPECT_EQ(lines.back(), "help echo TEXT: print it back");
}

}  // namespace
}  // namespace zavrik
