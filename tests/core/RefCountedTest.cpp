/*
 * Follows one reference count through copies, moves, resets and threads, with an object whose
 * destructor increments an int owned by the test.
 */
#include "core/RefCounted.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace zavrik {
namespace {

class Picture : public RefCounted {
public:
    explicit Picture(int* destroyed) : destroyed_(destroyed) {}
    ~Picture() override { ++*destroyed_; }

private:
    // Points outside the object so that the count can be read after deletion; the int must outlive
    // the last Ref.
    int* destroyed_;
};

TEST(RefCountedTest, LastHolderDeletes) {
    int destroyed = 0;
    Ref<Picture> first = MakeRef<Picture>(&destroyed);
    EXPECT_EQ(first->RefCount(), 1);
    {
        // The copy raises the count to 2, the move passes that share on without adding one, and
        // the const view makes 3.
        Ref<Picture> copy = first;
        Ref<Picture> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(first->RefCount(), 2);
        Ref<const Picture> viewer = moved;
        EXPECT_EQ(viewer->RefCount(), 3);
    }
    EXPECT_EQ(first->RefCount(), 1);
    EXPECT_EQ(destroyed, 0);

    const Ref<Picture>& same = first;
    first = same;  // self-assignment keeps the object
    EXPECT_EQ(destroyed, 0);
    first.reset();
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(first);
}

TEST(RefCountedTest, ResetToAnotherObject) {
    int destroyedA = 0;
    int destroyedB = 0;
    Ref<Picture> ref = MakeRef<Picture>(&destroyedA);
    Ref<Picture> other = MakeRef<Picture>(&destroyedB);
    // The raw pointer gains a share of its own, so the count becomes 2 and the object survives
    // other being cleared.
    ref.reset(other.get());
    EXPECT_EQ(destroyedA, 1);
    EXPECT_EQ(other->RefCount(), 2);
    other = nullptr;
    EXPECT_EQ(destroyedB, 0);
    ref = Ref<Picture>();
    EXPECT_EQ(destroyedB, 1);
}

TEST(RefCountedTest, CopiesOnManyThreads) {
    int destroyed = 0;
    Ref<Picture> shared = MakeRef<Picture>(&destroyed);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each capture takes its share on this thread, before shared is reset, so the object is
        // alive when a worker starts.
        threads.emplace_back([copy = shared]() mutable {
            for (int i = 0; i < 1000; ++i) {
                Ref<Picture> local = copy;
                local.reset();
            }
        });
    }
    shared.reset();  // one of the workers lets go last
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace zavrik
