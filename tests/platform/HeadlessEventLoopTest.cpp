/*
 * Runs the shared EventLoopContract tests on HeadlessEventLoop, through a factory whose static
 * Make returns a new loop on each call.
 */
#include "platform/headless/HeadlessEventLoop.h"

#include "tests/support/EventLoopContract.h"

namespace zavrik::testing {
namespace {

struct MakeHeadlessLoop {
    static std::unique_ptr<platform::EventLoop> Make() {
        return std::make_unique<platform::HeadlessEventLoop>();
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Headless, EventLoopContract, ::testing::Types<MakeHeadlessLoop>);

}  // namespace
}  // namespace zavrik::testing
