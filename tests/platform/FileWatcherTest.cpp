/*
 * Watches one file in a real temporary folder and counts the callbacks in an atomic, so the count
 * can be raised from another thread. Expected reports are polled for with a ten-second limit,
 * while expected silence is judged after a fixed 100 ms.
 */
#include "platform/FileWatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "tests/support/ChildProcess.h"

namespace zavrik::platform {
namespace {

// Succeeds at wanted or more, because a single write may be reported several times.
bool WaitFor(const std::atomic<int>& count, int wanted) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (count.load() < wanted) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(FileWatcher, ReportsWritesAndRenamesOfItsFileOnly) {
    test::TempFolder folder;
    std::atomic<int> changes{0};
    FileWatcher watcher;
    ASSERT_TRUE(watcher.Start(folder.path(), "settings.txt", [&] { ++changes; }));

    std::ofstream(folder.path() + "/other.txt") << "not ours";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(changes.load(), 0);
    std::ofstream(folder.path() + "/settings.txt") << "written in place";
    ASSERT_TRUE(WaitFor(changes, 1));
    // The baseline for the rename: the write may have raised the count beyond 1, so the next step
    // asks for one more than was seen.
    const int afterWrite = changes.load();

    // A replacement by rename, as atomic saves and many editors do it.
    std::ofstream(folder.path() + "/settings.txt.new") << "replaced";
    ASSERT_EQ(std::rename((folder.path() + "/settings.txt.new").c_str(),
                          (folder.path() + "/settings.txt").c_str()),
              0);
    EXPECT_TRUE(WaitFor(changes, afterWrite + 1));

    watcher.Stop();
    // Read after Stop has returned; from then on the count must stand still.
    const int stopped = changes.load();
    std::ofstream(folder.path() + "/settings.txt") << "after stop";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(changes.load(), stopped);

    FileWatcher missing;
    EXPECT_FALSE(missing.Start(folder.path() + "/no-such-folder", "settings.txt", [] {}));
}

}  // namespace
}  // namespace zavrik::platform
