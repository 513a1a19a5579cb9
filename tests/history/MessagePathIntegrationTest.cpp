// The message path end to end: the zavrik binary with two ICQ profiles of its own on the
// fake OSCAR server. On a small tmpfs this test mounts for the data folder, one profile
// floods the other while the disk is full; the history must hold every received message
// exactly once and whole after space comes back, and a quit while it is still full must
// say so, exit non-zero and leave what was written untouched. On an ordinary folder: texts
// arrive exactly as sent, and messages sent before the connection go out once it is up.

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/FakeOscarServer.h"

namespace zavrik::test {
namespace {

const std::string kBinary = ZAVRIK_BINARY;

// Each message is long enough that a few of them overflow the slack in the last page of
// a tmpfs file, so that a full disk really refuses them.
std::string FloodText(int i) {
    return "flood " + std::to_string(i) + " " + std::string(300, static_cast<char>('a' + i % 26));
}

class HistoryFullDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = home_.path() + "/History";
        std::filesystem::create_directories(data_);
        if (smallDisk_) {
            if (::mount("tmpfs", data_.c_str(), "tmpfs", 0, "size=512k,mode=0700") != 0) {
                GTEST_SKIP() << "cannot mount a small tmpfs for the data folder ("
                             << std::strerror(errno) << "); this test needs root";
            }
            mounted_ = true;
        }
        ASSERT_TRUE(server_.Start());
        server_.AddAccount("111111", "alice-pw");
        server_.AddAccount("222222", "bob-pw");
        server_.SetRoster("111111", {RosterEntry{"General", 1, 0, 1, "", {3}, false},
                                     RosterEntry{"222222", 1, 3, 0, "Боб", {}, false}});
        server_.SetRoster("222222", {RosterEntry{"General", 1, 0, 1, "", {3}, false},
                                     RosterEntry{"111111", 1, 3, 0, "Алиса", {}, false}});
        std::ofstream(data_ + "/settings.txt", std::ios::binary)
            << "[settings]\r\nICQservers=" << server_.Address()
            << "\r\nwriteLog=1\r\n"
               "[111111]\r\nactive=1\r\npassw=alice-pw\r\n"
               "[222222]\r\nactive=1\r\npassw=bob-pw\r\n";
        app_.emplace(
            kBinary, std::vector<std::string>{"--headless", "--home", home_.path()},
            std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime_.path(), "ZAVRIK_HOME="});
        ASSERT_TRUE(app_->WaitForLine("ready"));
        if (connectAtStart_) {
            Connect();
        }
    }
    void Connect() {
        app_->WriteLine("connect");
        ASSERT_TRUE(WaitLines({"state 111111 4", "state 222222 4"}, 20000)) << Seen();
    }
    void TearDown() override {
        if (app_) {
            app_->WriteLine("quit");
            app_->WaitExit(20000);
        }
        server_.Stop();
        if (mounted_) {
            ::umount2(data_.c_str(), MNT_DETACH);
        }
    }

    // Reads lines until every wanted one came; the others are kept in seen_.
    bool WaitLines(std::vector<std::string> wanted, int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!wanted.empty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  end - std::chrono::steady_clock::now())
                                  .count();
            const std::optional<std::string> line =
                left > 0 ? app_->ReadLine(static_cast<int>(left)) : std::nullopt;
            if (!line) {
                return false;
            }
            const auto found = std::find(wanted.begin(), wanted.end(), *line);
            if (found == wanted.end()) {
                seen_.push_back(*line);
            } else {
                matched_.push_back(*line);
                wanted.erase(found);
            }
        }
        return true;
    }
    // Sends messages [from, to) from 222222 to 111111 and waits until 111111 has each.
    bool Flood(int from, int to) {
        std::vector<std::string> wanted;
        for (int i = from; i < to; ++i) {
            app_->WriteLine("send 222222 111111 " + FloodText(i));
            wanted.push_back("message 111111 222222 I " + FloodText(i));
        }
        return WaitLines(std::move(wanted), 60000);
    }
    bool SeenLineWith(const std::string& part) const {
        return std::any_of(seen_.begin(), seen_.end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        });
    }
    std::string Seen() const {
        std::string text;
        for (const std::string& line : seen_) {
            text += line.substr(0, 120) + "\n";
        }
        return text;
    }

    // Takes every byte left on the file system.
    void FillDisk() {
        const std::string path = data_ + "/filler";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, "f", 1) > 0) {
        }
        ::close(fd);
    }
    void FreeDisk() { std::filesystem::remove(data_ + "/filler"); }

    // The received history: 111111's file of 222222.
    std::string ReceivedFile() const { return ReadTextFile(data_ + "/111111/msg_222222.txt"); }
    // How often each flood message is in the file; empty when the file has a line that is
    // neither a header nor a whole flood text (a torn record).
    std::optional<std::map<int, int>> FloodCounts(const std::string& file) const {
        std::map<int, int> counts;
        size_t start = 0;
        bool expectText = false;
        while (start < file.size()) {
            const size_t end = file.find("\r\n", start);
            if (end == std::string::npos) {
                return std::nullopt;  // a record without its line end
            }
            const std::string line = file.substr(start, end - start);
            start = end + 2;
            if (!expectText) {
                if (line.size() != 23 || line.rfind("[I ", 0) != 0 || line.back() != ']') {
                    return std::nullopt;
                }
                expectText = true;
                continue;
            }
            expectText = false;
            const int number = std::atoi(line.c_str() + 6);
            if (line.rfind("flood ", 0) != 0 || line != FloodText(number)) {
                return std::nullopt;
            }
            ++counts[number];
        }
        if (expectText) {
            return std::nullopt;
        }
        return counts;
    }

    TempFolder home_;
    TempFolder runtime_;
    std::string data_;
    bool smallDisk_ = true;
    bool connectAtStart_ = true;
    bool mounted_ = false;
    FakeOscarServer server_;
    std::optional<ChildProcess> app_;
    std::vector<std::string> seen_;
    std::vector<std::string> matched_;  // the awaited lines, in the order they came
};

TEST_F(HistoryFullDiskTest, MessagesReceivedWhileFullAreWrittenOnceWhenSpaceReturns) {
    ASSERT_TRUE(Flood(0, 10)) << Seen();
    FillDisk();
    ASSERT_TRUE(Flood(10, 200)) << Seen();
    // The user is told that the history cannot be written, and where.
    const auto noted = [this] { return SeenLineWith("note ") && SeenLineWith(data_ + "/111111"); };
    const auto noteBy = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!noted() && std::chrono::steady_clock::now() < noteBy) {
        if (std::optional<std::string> line = app_->ReadLine(500)) {
            seen_.push_back(std::move(*line));
        }
    }
    EXPECT_TRUE(noted()) << Seen();

    FreeDisk();
    // The next housekeeping pass (at most ten seconds away) writes what waited.
    std::optional<std::map<int, int>> counts;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        counts = FloodCounts(ReceivedFile());
    } while (std::chrono::steady_clock::now() < end && (!counts || counts->size() < 200));
    ASSERT_TRUE(counts) << "a torn record in the history file";
    EXPECT_EQ(counts->size(), 200u);
    for (const auto& [number, count] : *counts) {
        EXPECT_EQ(count, 1) << "message " << number;
    }

    app_->WriteLine("quit");
    std::vector<std::string> tail;
    EXPECT_TRUE(app_->WaitForLine("bye", 20000, &tail));
    for (const std::string& line : tail) {
        EXPECT_NE(line.rfind("error", 0), 0u) << line;
    }
    EXPECT_EQ(app_->WaitExit(20000), 0);
    app_.reset();
}

TEST_F(HistoryFullDiskTest, AQuitWhileFullSaysSoExitsNonZeroAndKeepsWhatWasWritten) {
    ASSERT_TRUE(Flood(0, 20)) << Seen();
    // Wait until the first messages are on the disk, then take the rest of it.
    std::optional<std::map<int, int>> counts;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        counts = FloodCounts(ReceivedFile());
    } while (std::chrono::steady_clock::now() < end && (!counts || counts->size() < 20));
    ASSERT_TRUE(counts && counts->size() == 20u);
    const std::string before = ReceivedFile();
    FillDisk();
    ASSERT_TRUE(Flood(20, 60)) << Seen();

    app_->WriteLine("quit");
    std::vector<std::string> tail;
    EXPECT_TRUE(app_->WaitForLine("bye", 20000, &tail));
    const auto error = std::find_if(tail.begin(), tail.end(), [](const std::string& line) {
        return line.rfind("error history: ", 0) == 0;
    });
    ASSERT_NE(error, tail.end()) << Seen();
    EXPECT_NE(error->find("could not be written"), std::string::npos) << *error;
    EXPECT_EQ(app_->WaitExit(20000), 1);
    app_.reset();

    const std::string after = ReceivedFile();
    EXPECT_EQ(after.substr(0, before.size()), before);
    EXPECT_TRUE(FloodCounts(after)) << "a torn record in the history file";
    EXPECT_NE(ReadTextFile(home_.path() + "/log.txt").find("could not be written"),
              std::string::npos);
}

class MessagePathTest : public HistoryFullDiskTest {
protected:
    MessagePathTest() {
        smallDisk_ = false;
        connectAtStart_ = false;
    }
};

TEST_F(MessagePathTest, TextsArriveExactlyAndMessagesSentBeforeTheConnectionGoOutInOrder) {
    // Console escapes: "\n" is a line break, "\x09" a tab.
    const std::vector<std::string> texts = {
        "queued first",           "  blanks around  ",    "\\x09tabs\\x09",
        "\\nstarts with a break", "ends with a break\\n", "blank\\n\\n\\nlines",
    };
    std::vector<std::string> stored;
    for (const std::string& text : texts) {
        app_->WriteLine("send 222222 111111 " + text);
        stored.push_back("message 222222 111111 O " + text);
    }
    ASSERT_TRUE(WaitLines(stored, 20000)) << Seen();
    EXPECT_FALSE(SeenLineWith("delivered")) << Seen();
    Connect();
    std::vector<std::string> received;
    for (const std::string& text : texts) {
        received.push_back("message 111111 222222 I " + text);
    }
    ASSERT_TRUE(WaitLines(received, 20000)) << Seen();
    // In the order they were sent.
    std::vector<std::string> order;
    for (const std::string& line : matched_) {
        if (line.rfind("message 111111 222222 I ", 0) == 0) {
            order.push_back(line);
        }
    }
    EXPECT_EQ(order, received);
    app_->WriteLine("send 222222 111111 after the queue");
    ASSERT_TRUE(WaitLines({"message 111111 222222 I after the queue"}, 20000)) << Seen();

    app_->WriteLine("quit");
    EXPECT_TRUE(app_->WaitForLine("bye", 20000));
    EXPECT_EQ(app_->WaitExit(20000), 0);
    app_.reset();
    const std::string file = ReceivedFile();
    EXPECT_NE(file.find("]\r\n  blanks around  \r\n["), std::string::npos) << file;
    EXPECT_NE(file.find("]\r\n\ttabs\t\r\n["), std::string::npos) << file;
    EXPECT_NE(file.find("]\r\nblank\r\n\r\n\r\nlines\r\n["), std::string::npos) << file;
    EXPECT_NE(file.find("]\r\n\xE2\x81\xA0\r\nstarts with a break\r\n["), std::string::npos);
    EXPECT_LT(file.find("queued first"), file.find("after the queue"));
}

}  // namespace
}  // namespace zavrik::test
