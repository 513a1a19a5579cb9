// The contact list through the console: the real binary with its own home, whose profile's
// contact cache lists a few contacts; `rows` prints them in the list's order, `select`
// makes one the selection, and the only-online command empties a list of offline contacts.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "accounts/ContactStore.h"
#include "tests/support/ChildProcess.h"

namespace zavrik::test {
namespace {

const std::string kBinary = ZAVRIK_BINARY;
constexpr char kProfile[] = "XMPP://user@localhost";

// The `row` lines after `command`, up to its closing line.
std::vector<std::string> Answer(ChildProcess& app, const std::string& command,
                                const std::string& closing) {
    std::vector<std::string> lines;
    EXPECT_TRUE(app.WriteLine(command));
    EXPECT_TRUE(app.WaitForLine(closing, 10000, &lines)) << command;
    std::erase_if(lines, [](const std::string& line) { return line.rfind("row ", 0) != 0; });
    return lines;
}

// The next `selected` or `error` line; other event lines are passed over.
std::string NextAnswer(ChildProcess& app) {
    while (const std::optional<std::string> line = app.ReadLine()) {
        if (line->rfind("selected ", 0) == 0 || line->rfind("error ", 0) == 0) {
            return *line;
        }
    }
    return "(no answer)";
}

TEST(ContactRowsConsoleTest, RowsInListOrderAndSelection) {
    TempFolder home;
    TempFolder runtime;
    const std::string data = home.path() + "/History";
    std::filesystem::create_directories(data);
    // No server: the profile stays offline, and so do its cached contacts.
    std::ofstream(data + "/settings.txt", std::ios::binary)
        << "[" << kProfile << "]\r\nactive=1\r\npassw=pw\r\nserver=127.0.0.1:1\r\n";
    std::ofstream(data + "/" + ContactStore::CacheFileName(u"XMPP://user@localhost"),
                  std::ios::binary)
        << "[bob@localhost]\r\nname=Bob\r\n"
           "[carl@localhost]\r\nname=carl\r\n"
           "[anna@localhost]\r\nname=Anna Maria\r\n"
           "[zed@localhost]\r\n";
    ChildProcess app(kBinary, {"--headless", "--home", home.path()},
                     {"XDG_RUNTIME_DIR=" + runtime.path(), "ZAVRIK_HOME="});
    ASSERT_TRUE(app.WaitForLine("ready"));

    const std::string p = kProfile;
    // By name without regard to case; a contact without a name by its identifier.
    EXPECT_EQ(Answer(app, "rows", "rows end"),
              (std::vector<std::string>{
                  "row 0 " + p + " anna@localhost", "row 1 " + p + " bob@localhost",
                  "row 2 " + p + " carl@localhost", "row 3 " + p + " zed@localhost"}));

    struct Case {
        std::string command;
        std::string answer;  // the line's beginning
    };
    for (const Case& c : {
             Case{"select " + p + " carl@localhost", "selected " + p + " carl@localhost"},
             Case{"select " + p + " nobody@localhost", "error select: no such contact"},
             Case{"select XMPP://other@localhost carl@localhost", "error no such profile"},
             Case{"select " + p, "error select needs PROFILE CONTACT"},
         }) {
        ASSERT_TRUE(app.WriteLine(c.command));
        const std::string line = NextAnswer(app);
        EXPECT_EQ(line.rfind(c.answer, 0), 0u) << c.command << " -> " << line;
    }

    // Only online: every contact is offline, so none is listed, and none can be selected.
    ASSERT_TRUE(app.WriteLine("command 32817"));
    EXPECT_TRUE(Answer(app, "rows", "rows end").empty());
    ASSERT_TRUE(app.WriteLine("select " + p + " bob@localhost"));
    const std::string refused = NextAnswer(app);
    EXPECT_EQ(refused.rfind("error select: the contact is not listed", 0), 0u) << refused;

    app.WriteLine("quit");
    EXPECT_TRUE(app.WaitForLine("bye"));
    EXPECT_EQ(app.WaitExit(), 0);
    std::ifstream saved(data + "/settings.txt", std::ios::binary);
    const std::string settings((std::istreambuf_iterator<char>(saved)),
                               std::istreambuf_iterator<char>());
    EXPECT_NE(settings.find("onlyonline=1"), std::string::npos) << settings;
}

}  // namespace
}  // namespace zavrik::test
