/*
 * Checks that a lock admits several readers or one writer, with waits that are bounded or endless.
 * A second thread plays the competing holder, and guards convert to bool to tell whether they got
 * the lock.
 */
#include "core/RwLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace zavrik {
namespace {

// Bound for waits that are mostly expected to run out, so each refused attempt costs about this
// long.
constexpr uint32_t kShortMs = 50;

// Runs f on another thread and returns its result, so that the lock sees a second holder.
template <typename F>
bool OnOtherThread(F f) {
    // join() returns before result is read, so a plain bool is enough and whatever f captured by
    // reference is still alive.
    bool result = false;
    std::thread([&] { result = f(); }).join();
    return result;
}

TEST(RwLockTest, ReadersShareWritersExclude) {
    RwLock lock;
    ASSERT_TRUE(lock.ReadLock(kShortMs));
    EXPECT_TRUE(OnOtherThread([&] {
        ReadGuard guard(lock, kShortMs);
        return static_cast<bool>(guard);
    }));
    // The other reader's guard is already gone; the read lock still held by this thread is what
    // keeps the writer out.
    EXPECT_FALSE(OnOtherThread([&] { return lock.WriteLock(kShortMs); }));
    lock.ReadUnlock();

    ASSERT_TRUE(lock.WriteLock(kShortMs));
    EXPECT_FALSE(OnOtherThread([&] { return lock.ReadLock(kShortMs); }));
    EXPECT_FALSE(OnOtherThread([&] { return lock.WriteLock(kShortMs); }));
    lock.WriteUnlock();

    // Everything released: both kinds come in at once.
    EXPECT_TRUE(OnOtherThread([&] {
        WriteGuard guard(lock, 0);
        return static_cast<bool>(guard);
    }));
    EXPECT_TRUE(OnOtherThread([&] {
        ReadGuard guard(lock, 0);
        return static_cast<bool>(guard);
    }));
}

TEST(RwLockTest, TimedOutGuardDoesNotReleaseTheHoldersLock) {
    RwLock lock;
    ASSERT_TRUE(lock.WriteLock());
    OnOtherThread([&] {
        WriteGuard writer(lock, kShortMs);
        ReadGuard reader(lock, kShortMs);
        EXPECT_FALSE(writer);
        EXPECT_FALSE(reader);
        return true;
    });
    // Had a failed guard unlocked on leaving, the writer's exclusion would be gone.
    EXPECT_FALSE(OnOtherThread([&] { return lock.ReadLock(kShortMs); }));
    lock.WriteUnlock();
}

TEST(RwLockTest, UnboundedWriterWaitsForTheLastReader) {
    RwLock lock;
    ASSERT_TRUE(lock.ReadLock());
    ASSERT_TRUE(lock.ReadLock());  // a reader may read again
    std::atomic<bool> written{false};
    std::thread writer([&] {
        WriteGuard guard(lock, RwLock::kNoBound);
        written = static_cast<bool>(guard);
    });
    // Each ReadLock needs its own ReadUnlock. The writer may start before or after these calls;
    // the outcome is the same.
    lock.ReadUnlock();
    lock.ReadUnlock();
    writer.join();
    EXPECT_TRUE(written);
}

TEST(RwLockTest, WritersAreExclusiveUnderContention) {
    RwLock lock;
    // Plain ints guarded only by the lock; torn is atomic because several readers may increment it
    // at once.
    int first = 0;
    int second = 0;  // always equal to first outside a write
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                {
                    // The inner block ends the write before this thread asks for the read lock.
                    WriteGuard guard(lock, RwLock::kNoBound);
                    ++first;
                    ++second;
                }
                ReadGuard guard(lock, RwLock::kNoBound);
                if (first != second) {
                    ++torn;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // 4 threads times 500 rounds; a lost increment would leave less.
    EXPECT_EQ(first, 2000);
    EXPECT_EQ(second, 2000);
    EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace zavrik
