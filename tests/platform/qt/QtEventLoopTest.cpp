#include "platform/qt/QtEventLoop.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <string>
#include <vector>

#include "tests/support/EventLoopContract.h"

namespace zavrik::testing {
namespace {

struct MakeQtLoop {
    static std::unique_ptr<platform::EventLoop> Make() {
        return std::make_unique<platform::QtEventLoop>();
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Qt, EventLoopContract, ::testing::Types<MakeQtLoop>);

}  // namespace
}  // namespace zavrik::testing

namespace zavrik::testing {
namespace {

// A task that runs a loop of its own, as an open popup menu does, must not hold back the
// tasks posted with it: they run inside that loop.
TEST(QtEventLoopTest, TasksBehindOneThatRunsItsOwnLoopRunInsideIt) {
    platform::QtEventLoop loop;
    std::vector<std::string> order;
    loop.Post([&] {
        QEventLoop inner;
        // The way out when the next task never comes.
        QTimer::singleShot(2000, &inner, [&] {
            order.push_back("timeout");
            inner.quit();
        });
        loop.Post([&] {
            order.push_back("posted inside");
            inner.quit();
        });
        inner.exec();
        order.push_back("inner done");
        loop.Quit(0);
    });
    loop.Post([&] { order.push_back("second"); });
    EXPECT_EQ(loop.Run(), 0);
    EXPECT_EQ(order, (std::vector<std::string>{"second", "posted inside", "inner done"}));
}

}  // namespace
}  // namespace zavrik::testing
