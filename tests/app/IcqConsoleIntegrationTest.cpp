// The console's details, search and xtraz commands end to end: the zavrik binary with two
// ICQ profiles of its own on the fake OSCAR server, next to a user the server scripts.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "icq/Capabilities.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeOscarServer.h"

namespace zavrik::test {
namespace {

// Runs the binary in headless mode against a fake OSCAR server and checks what its console prints
// for two connected profiles. SetUp fills the server and writes the settings before it launches
// the program, and returns once both profiles are connected. Tests send commands through app_ and
// read the replies with WaitMatches or its wrappers, which move lines nobody asked for into seen_.
// TearDown fails on error lines in seen_, so a test that expects an error must consume it as a
// match.
const std::string kBinary = ZAVRIK_BINARY;

class IcqConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Start());
        server_.AddAccount("111111", "alice-pw");
        server_.AddAccount("222222", "bob-pw");
        // The group entry lists 3 and 4, the numbers the two contact entries carry as their third
        // value, so a further contact has to be entered in both places.
        server_.SetRoster("111111", {RosterEntry{"General", 1, 0, 1, "", {3, 4}, false},
                                     RosterEntry{"222222", 1, 3, 0, "Боб", {}, false},
                                     RosterEntry{"333333", 1, 4, 0, "Гость", {}, false}});
        server_.SetRoster("222222", {RosterEntry{"General", 1, 0, 1, "", {3}, false},
                                     RosterEntry{"111111", 1, 3, 0, "Алиса", {}, false}});
        const CapabilityId* walking = XStatusCapability(7);
        // The pointer is dereferenced below. A fatal failure in SetUp makes gtest skip the test
        // body.
        ASSERT_NE(walking, nullptr);
        OscarUser guest;
        guest.uin = "333333";
        guest.nick = "Гость";
        guest.firstName = "Пётр";
        guest.lastName = "Сидоров";
        guest.mail = "petr@example.org";
        guest.city = "Тверь";
        guest.sex = 2;
        // Counts half hours with the sign reversed: -6 is printed as GMT 3.0 in the details.
        guest.timeZone = -6;
        guest.online = true;
        // The id is raw bytes, so the length is given explicitly; a zero byte would otherwise end
        // the string early.
        guest.capabilities.assign(reinterpret_cast<const char*>(walking->data()), 16);
        guest.xStatusIndex = 7;
        // The characters <, > and & have to come through the x-status answer unchanged.
        guest.xStatusTitle = "На <даче> & в саду";
        guest.xStatusDescription = "до понедельника";
        server_.AddUser(guest);
        // The directory record of the second profile, apart from its login account. It shares the
        // surname with the guest, so one search finds both.
        OscarUser bob;
        bob.uin = "222222";
        bob.nick = "bobby";
        bob.firstName = "Борис";
        bob.lastName = "Сидоров";
        server_.AddUser(bob);

        std::filesystem::create_directories(home_.path() + "/History");
        // The two profiles share this x-status 5, whose title and description are separated by a
        // tab. The temporary stream is closed at the end of the statement, before the program
        // starts.
        std::ofstream(home_.path() + "/History/settings.txt", std::ios::binary)
            << "[settings]\r\nICQservers=" << server_.Address()
            << "\r\nxstatus=5\r\nshowx=1\r\n"
               "[xstatus]\r\n5=Гуляю\tв парке\r\n"
               "[111111]\r\nactive=1\r\npassw=alice-pw\r\n"
               "[222222]\r\nactive=1\r\npassw=bob-pw\r\n";
        app_.emplace(
            kBinary, std::vector<std::string>{"--headless", "--home", home_.path()},
            std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime_.path(), "ZAVRIK_HOME="});
        ASSERT_TRUE(app_->WaitForLine("ready"));
        app_->WriteLine("connect");
        // The two logins run side by side, so their lines may come in either order.
        ASSERT_TRUE(WaitAll({"state 111111 4", "state 222222 4"}));
    }
    void TearDown() override {
        // gtest calls TearDown even after SetUp has failed, and then the program may not have been
        // started.
        if (app_) {
            app_->WriteLine("quit");
            EXPECT_TRUE(app_->WaitForLine("bye", 10000, &seen_)) << Seen();
            EXPECT_EQ(app_->WaitExit(), 0);
            for (const std::string& line : seen_) {
                EXPECT_NE(line.rfind("error", 0), 0u) << line;
            }
        }
        server_.Stop();
    }

    using LineTest = std::function<bool(const std::string&)>;
    // Reads lines until each test has matched one line (in any order); the other lines are
    // kept in seen_.
    bool WaitMatches(std::vector<LineTest> tests, int timeoutMs = 20000) {
        // One deadline covers the whole call, not each line, so a stream of unrelated lines cannot
        // prolong the wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!tests.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            // Once the deadline has passed, ReadLine is not called with a zero or negative
            // timeout; the empty value ends the wait like a missing line.
            const std::optional<std::string> line =
                left.count() > 0 ? app_->ReadLine(int(left.count())) : std::nullopt;
            if (!line) {
                return false;
            }
            // A line satisfies one test at most, the first that accepts it, so two equal tests
            // need two lines.
            const auto found = std::find_if(tests.begin(), tests.end(),
                                            [&](const LineTest& test) { return test(*line); });
            if (found == tests.end()) {
                seen_.push_back(*line);
            } else {
                tests.erase(found);
            }
        }
        return true;
    }
    // Compares whole lines. Each lambda holds its own copy of the wanted text.
    bool WaitAll(const std::vector<std::string>& lines) {
        std::vector<LineTest> tests;
        for (const std::string& wanted : lines) {
            tests.push_back([wanted](const std::string& line) { return line == wanted; });
        }
        return WaitMatches(std::move(tests));
    }
    // The next line beginning with `prefix`.
    std::optional<std::string> WaitPrefix(const std::string& prefix) {
        // The test itself stores the line it accepts. WaitMatches works on a copy of the lambda,
        // but the captured reference still leads to this variable. Its result can be ignored
        // because `found` stays empty on a timeout.
        std::optional<std::string> found;
        WaitMatches({[&](const std::string& line) {
            if (line.rfind(prefix, 0) != 0) {
                return false;
            }
            found = line;
            return true;
        }});
        return found;
    }
    // A `contact` line showing the contact with that x-status: PROFILE CONTACT STATUS XSTATUS.
    static LineTest HasXStatus(const std::string& profile, const std::string& contact,
                               int xStatus) {
        const std::string prefix = "contact " + profile + " " + contact + " ";
        return [prefix, xStatus](const std::string& line) {
            if (line.rfind(prefix, 0) != 0) {
                return false;
            }
            // The prefix ends where STATUS begins, so the next blank is the one before XSTATUS. In
            // "contact 111111 333333 1 7 ..." the prefix has 22 characters, the blank is at 23,
            // and " 7 " is compared there. The closing blank keeps 7 from matching 70.
            const size_t blank = line.find(' ', prefix.size());
            const std::string field = " " + std::to_string(xStatus) + " ";
            return blank != std::string::npos && line.compare(blank, field.size(), field) == 0;
        };
    }
    std::string Seen() const { return JoinLines(seen_); }

    FakeOscarServer server_;
    TempFolder home_;
    TempFolder runtime_;
    std::optional<ChildProcess> app_;
    std::vector<std::string> seen_;
};

TEST_F(IcqConsoleTest, OwnProfilesRecogniseEachOtherAndAnswerXtraz) {
    // Each side must have seen the other's x-status before it is asked for.
    ASSERT_TRUE(WaitMatches({HasXStatus("111111", "222222", 5), HasXStatus("222222", "111111", 5)}))
        << Seen();
    app_->WriteLine("xtraz 111111 222222");
    app_->WriteLine("xtraz 222222 111111");
    ASSERT_TRUE(WaitAll({"property 111111 222222 xstatus Гуляю\\x09в парке",
                         "property 222222 111111 xstatus Гуляю\\x09в парке"}))
        << Seen();

    // Each profile's details of the other end with the other's client program.
    app_->WriteLine("details 111111 222222");
    ASSERT_TRUE(
        WaitAll({"property 111111 222222 name bobby", "property 111111 222222 firstName Борис"}))
        << Seen();
    const std::optional<std::string> client = WaitPrefix("property 111111 222222 client ");
    ASSERT_TRUE(client) << Seen();
    EXPECT_EQ(client->rfind("property 111111 222222 client ZAVRIK! ", 0), 0u) << *client;
    // Something has to follow the program's name; its exact text is left open.
    EXPECT_GT(client->size(), std::string("property 111111 222222 client ZAVRIK! ").size());
}

TEST_F(IcqConsoleTest, DetailsSearchAndXtrazOfAScriptedUser) {
    ASSERT_TRUE(WaitMatches({HasXStatus("111111", "333333", 7)})) << Seen();
    app_->WriteLine("details 111111 333333");
    ASSERT_TRUE(
        WaitAll({"property 111111 333333 name Гость", "property 111111 333333 firstName Пётр",
                 "property 111111 333333 lastName Сидоров", "property 111111 333333 city Тверь",
                 "property 111111 333333 GMT 3.0", "property 111111 333333 sex Мужчина"}))
        << Seen();

    app_->WriteLine("xtraz 111111 333333");
    ASSERT_TRUE(WaitAll({"property 111111 333333 xstatus На <даче> & в саду\\x09до понедельника"}))
        << Seen();

    // Both criteria forms; the same surname finds two users, an unknown address none.
    app_->WriteLine("search 111111 lastName=Сидоров");
    // "found 111111 -" closes the list of results. Empty fields are left out, so the second user
    // has no mail or city.
    ASSERT_TRUE(WaitAll(
        {"found 111111 333333 name=Гость firstName=Пётр lastName=Сидоров "
         "mail=petr@example.org city=Тверь",
         "found 111111 222222 name=bobby firstName=Борис lastName=Сидоров", "found 111111 -"}))
        << Seen();
    app_->WriteLine("search 111111 mail=nobody@example.org");
    // Takes the first "found" line, so an unexpected hit would appear here instead of the closing
    // mark.
    const std::optional<std::string> none = WaitPrefix("found 111111 ");
    ASSERT_TRUE(none) << Seen();
    EXPECT_EQ(*none, "found 111111 -");
}

TEST_F(IcqConsoleTest, APeersControlCharactersReachTheConsoleEscaped) {
    // A terminal title change, a screen wipe and a bell from the other end.
    app_->WriteLine("send 111111 222222 \\x1b]0;owned\\x07\\x1b[2J\\x1b[31mred\\x1b[0m");
    const std::string escaped = "\\x1b]0;owned\\x07\\x1b[2J\\x1b[31mred\\x1b[0m";
    ASSERT_TRUE(
        WaitAll({"message 111111 222222 O " + escaped, "message 222222 111111 I " + escaped}))
        << Seen();
    // The two matched lines are already known to equal the escaped text; this covers the others
    // that were read on the way.
    for (const std::string& line : seen_) {
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    }
}

TEST_F(IcqConsoleTest, XtrazRefusesWhatCannotBeAsked) {
    struct Case {
        const char* command;
        const char* error;
    };
    const Case cases[] = {
        {"xtraz 111111", "error xtraz needs PROFILE CONTACT"},
        {"xtraz 111111 999999", "error xtraz: no such contact: 999999"},
        {"xtraz 555555 222222", "error no such profile: 555555"},
    };
    for (const Case& c : cases) {
        app_->WriteLine(c.command);
        // Reading the error here keeps it out of seen_, where TearDown would count it as a
        // failure. Waiting after each command also ties the reply to its case.
        const std::optional<std::string> line = WaitPrefix("error ");
        ASSERT_TRUE(line) << c.command;
        EXPECT_EQ(*line, c.error);
    }
}

}  // namespace
}  // namespace zavrik::test
