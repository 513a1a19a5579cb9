// The test programs' child processes must not outlive them: a server left running holds
// the test runner's output pipe open, and the runner waits for it however the test ended.

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/WorkerThread.h"
#include "tests/support/HomeFixture.h"

namespace zavrik::test {
namespace {

// Gone, or dead and waiting to be reaped by whoever inherited it.
bool Ended(pid_t pid) {
    if (kill(pid, 0) != 0 && errno == ESRCH) {
        return true;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidField, name, state;
    stat >> pidField >> name >> state;
    return !stat || state == "Z" || state == "X";
}

TEST(ChildProcessTest, WhatTheProgramStartedEndsWithIt) {
    pid_t grandchild = 0;
    {
        ChildProcess shell("/bin/sh", {"-c", "sleep 60 & echo $!; wait"});
        const std::optional<std::string> line = shell.ReadLine();
        ASSERT_TRUE(line.has_value());
        grandchild = static_cast<pid_t>(std::stol(*line));
        ASSERT_GT(grandchild, 0);
        EXPECT_FALSE(Ended(grandchild));
    }
    EXPECT_TRUE(WaitUntil([&] { return Ended(grandchild); }));
}

// Its abnormal ends leave no destructor to run: the kernel ends the child when the thread
// that started it is gone, as it would for the whole test program. The starter stays until
// the program runs (past the request the kernel acts on), as a test's main thread does.
TEST(ChildProcessTest, TheProgramEndsWhenItsStarterIsGoneWithoutCleaningUp) {
    std::unique_ptr<ChildProcess> orphan;
    std::optional<std::string> started;
    {
        FunctionWorker starter;
        ASSERT_TRUE(starter.Start([&] {
            orphan = std::make_unique<ChildProcess>(
                "/bin/sh", std::vector<std::string>{"-c", "echo started; exec sleep 60"});
            started = orphan->ReadLine();
        }));
        starter.Join();
    }
    ASSERT_EQ(started, std::optional<std::string>("started"));
    EXPECT_EQ(orphan->WaitExit(), 128 + SIGKILL);
}

}  // namespace
}  // namespace zavrik::test
