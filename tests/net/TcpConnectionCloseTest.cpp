// Close from another thread must end a blocked connect, send or receive at once and
// leave no status text.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "net/TcpConnection.h"
#include "tests/net/NetTestSupport.h"

namespace zavrik {
namespace {

using Operation = bool (*)(TcpConnection&, uint16_t port);

bool BlockedReceive(TcpConnection& connection, uint16_t port) {
    if (!connection.Open("127.0.0.1", port)) {
        return true;  // fails the test: the call did not block
    }
    uint8_t byte = 0;
    return connection.ReceiveExact(&byte, 1);
}

bool BlockedSend(TcpConnection& connection, uint16_t port) {
    if (!connection.Open("127.0.0.1", port)) {
        return true;
    }
    // Far more than the socket buffers of both ends hold while the peer does not read.
    const std::string block(64 * 1024 * 1024, 'x');
    return connection.SendAll(block.data(), block.size());
}

bool BlockedConnect(TcpConnection& connection, uint16_t port) {
    return connection.Open("127.0.0.1", port);
}

struct CloseCase {
    const char* name;
    Operation operation;
};

class TcpConnectionClose : public testing::TestWithParam<CloseCase> {};

TEST_P(TcpConnectionClose, EndsTheBlockedCallPromptlyAndSilently) {
    test::Listener listener(0);
    std::vector<int> fillers;
    if (GetParam().operation == BlockedConnect) {
        // A listener that never accepts and whose queue is full drops further SYNs, so
        // the next connect hangs the way it does towards a black-holed address.
        for (int i = 0; i < 8; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(listener.port());
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fillers.push_back(fd);
        }
    }
    TcpConnection connection;
    std::promise<pid_t> tid;
    std::future<pid_t> tidReady = tid.get_future();
    std::future<bool> result = std::async(std::launch::async, [&] {
        tid.set_value(test::CurrentThreadId());
        return GetParam().operation(connection, listener.port());
    });
    const pid_t worker = tidReady.get();
    // Accept (for send and receive) without reading, then wait for the worker to block.
    int accepted = -1;
    if (GetParam().operation != BlockedConnect) {
        accepted = listener.Accept();
    }
    ASSERT_TRUE(test::WaitUntilBlocked(worker));
    // Sleeping once may be a page fault or the resolver; make sure it is the socket wait.
    ASSERT_TRUE(test::WaitUntilBlocked(worker));
    ASSERT_NE(result.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);

    const auto start = std::chrono::steady_clock::now();
    connection.Close();
    const bool ok = result.get();
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_FALSE(ok);
    // Woken by Close rather than by a time-out of its own (a blocked receive has none): the
    // bound is generous so that a loaded or instrumented build does not trip it.
    EXPECT_LT(elapsed, std::chrono::seconds(5));
    EXPECT_TRUE(connection.status.Empty());
    EXPECT_FALSE(connection.HasSocket());
    if (accepted >= 0) {
        ::close(accepted);
    }
    for (int fd : fillers) {
        ::close(fd);
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, TcpConnectionClose,
                         testing::Values(CloseCase{"Connect", BlockedConnect},
                                         CloseCase{"Receive", BlockedReceive},
                                         CloseCase{"Send", BlockedSend}),
                         [](const testing::TestParamInfo<CloseCase>& testInfo) {
                             return testInfo.param.name;
                         });

// The connection can be opened again after a Close from elsewhere.
TEST(TcpConnectionCloseReuse, OpensAgainAfterClose) {
    test::Peer peer([](int fd) { test::Echo(fd); }, 2);
    TcpConnection connection;
    for (int attempt = 0; attempt < 2; ++attempt) {
        ASSERT_TRUE(connection.Open(peer.host(), 0));
        ASSERT_TRUE(connection.SendAll("hi", 2));
        char reply[2];
        ASSERT_TRUE(connection.ReceiveExact(reply, 2));
        EXPECT_EQ(std::string(reply, 2), "hi");
        connection.Close();
        EXPECT_FALSE(connection.ReceiveExact(reply, 1));
    }
    connection.Close();  // harmless without a socket
}

}  // namespace
}  // namespace zavrik
