/*
 * Checks the log file: nothing is created while logging is off, lines carry a time stamp and end
 * in CR LF, text is stored as UTF-8, and lines from several threads do not mix. The fixture points
 * the home folder at a fresh temporary folder and installs a fake clock, so stamps are predictable
 * and no real log is touched.
 */
#include "core/Log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "core/Clock.h"
#include "core/Paths.h"

namespace zavrik {
namespace {

class LogTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/zavrik-log-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        SetHomeFolder(home_);
        InstallClock(&clock_);
    }

    void TearDown() override {
        // Logging is switched off before the folder goes, and the clock is uninstalled while the
        // member it points to still exists.
        SetLogEnabled(false);
        InstallClock(nullptr);
        std::filesystem::remove_all(home_);
    }

    std::string LogPath() const { return home_ + "/log.txt"; }

    std::string ReadLog() const {
        std::ifstream in(LogPath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    FakeClock clock_{FieldsToOle({2025, 12, 9, 7, 5, 3})};
    std::string home_;
};

TEST_F(LogTest, NothingIsCreatedWhileOff) {
    WriteLog("connect");
    WriteLogLine("disconnect");
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

TEST_F(LogTest, LinesCarryTheTimeAndAreWrittenInUtf8) {
    SetLogEnabled(true);
    WriteLog("%s: %s", "ICQ://123", "connect");
    // 61 seconds carry into the minutes: 07:05:03 becomes 07:06:04.
    clock_.AdvanceSeconds(61);
    WriteLog("SNAC send 0x%x, 0x%x", 1, 0x17);
    WriteLog("%s", "\xD0\x96\xD1\x83\xD0\xBA");  // UTF-8 "Жук"
    WriteLogLine("\xC6\xF3\xEA");                // 1251 "Жук": decoded, then written as UTF-8
    WriteLog("%s", "\xE6\x97\xA5\xE6\x9C\xAC");  // no 1251 form, kept all the same
    EXPECT_EQ(ReadLog(),
              "[07:05:03] ICQ://123: connect\r\n"
              "[07:06:04] SNAC send 0x1, 0x17\r\n"
              "[07:06:04] \xD0\x96\xD1\x83\xD0\xBA\r\n"
              "[07:06:04] \xD0\x96\xD1\x83\xD0\xBA\r\n"
              "[07:06:04] \xE6\x97\xA5\xE6\x9C\xAC\r\n");
}

TEST_F(LogTest, ConcurrentLinesStayWhole) {
    SetLogEnabled(true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, since the loop changes it while the threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                WriteLog("thread %d line %d of a longer text", t, i);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Every line whole, each exactly once.
    std::istringstream lines(ReadLog());
    std::set<std::string> seen;
    // getline splits at LF only, so each line keeps its CR; the expected text below ends in \r for
    // that reason.
    for (std::string line; std::getline(lines, line);) {
        // insert reports false for a line already seen, which catches a line written twice.
        EXPECT_TRUE(seen.insert(line).second) << line;
    }
    // Four threads with fifty lines each make 200; a torn or mixed line would change the count or
    // be missed by the lookup below.
    EXPECT_EQ(seen.size(), 200u);
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 50; ++i) {
            const std::string line =
                Format("[07:05:03] thread %d line %d of a longer text\r", t, i);
            EXPECT_EQ(seen.count(line), 1u) << line;
        }
    }
}

}  // namespace
}  // namespace zavrik
