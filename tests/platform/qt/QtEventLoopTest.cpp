#include "platform/qt/QtEventLoop.h"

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
