/*
 * Drives TcpConnection against loopback peers and the resolver: turning host text into an address,
 * the notes and log lines that failures leave, and exact sends and receives over a stream. A
 * failure to resolve or connect leaves a note in the connection's status, which the tests compare
 * word for word, whereas a peer that leaves in the middle of a transfer leaves none. Peers work on
 * their own threads, so whatever their lambdas capture by reference has to outlive them.
 */
#include "net/TcpConnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "core/Format.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/Strings.h"
#include "tests/net/NetTestSupport.h"

namespace zavrik {
namespace {

using test::Peer;

TEST(TcpConnectionResolve, HostTextAndPortRules) {
    struct Case {
        const char* host;
        uint16_t expectedPort;
        std::array<uint8_t, 4> bytes;
    };
    // Each case starts from port 5222, so the result tells which rule applied: without a colon the
    // preset stays, and with one the text decides, giving 0 when no valid number follows. Wrapped
    // to 16 bits, 70000 would have come out as 4464.
    const Case cases[] = {
        {"10.1.2.3:6000", 6000, {10, 1, 2, 3}},  // the text's port wins over 5222
        {"10.1.2.3", 5222, {10, 1, 2, 3}},
        {"10.1.2.3:", 0, {10, 1, 2, 3}},  // nothing after the colon
        {"10.1.2.3:abc", 0, {10, 1, 2, 3}},
        {"10.1.2.3:70000", 0, {10, 1, 2, 3}},  // beyond 16 bits: refused, not wrapped
        {"1-2-3-4", 5222, {1, 2, 3, 4}},       // any one separator
        {"localhost:7", 7, {127, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        TcpConnection connection;
        Ipv4Address address;
        address.port = 5222;
        ASSERT_TRUE(connection.Resolve(address, c.host)) << c.host;
        EXPECT_EQ(address.port, c.expectedPort) << c.host;
        EXPECT_EQ(address.bytes, c.bytes) << c.host;
        EXPECT_TRUE(connection.status.Empty());
    }
}

// The log is the witness here: going through the resolver writes a Find address line, and the
// numeric form must write none. Text that merely starts like an address still has to be looked up
// as a name.
TEST(TcpConnectionResolve, NumericFormSkipsTheResolverAndOddNamesUseIt) {
    test::ScratchFolder home;
    SetHomeFolder(home.path());
    SetLogEnabled(true);
    TcpConnection connection;
    Ipv4Address address;
    EXPECT_TRUE(connection.Resolve(address, "127.0.0.1"));
    // The .invalid domain is reserved and never resolves, so the failure does not depend on the
    // network.
    EXPECT_FALSE(connection.Resolve(address, "1abc.invalid"));  // digit then letters
    // 300 does not fit the 0 to 255 of a byte, so the text is treated as a name instead of being
    // cut down to 44.
    EXPECT_FALSE(connection.Resolve(address, "300.1.1.1"));     // not an address byte
    SetLogEnabled(false);
    std::ifstream log(home.path() + "/log.txt");
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_EQ(text.find("Find address 127.0.0.1"), std::string::npos);
    EXPECT_NE(text.find("Find address 1abc.invalid"), std::string::npos);
    EXPECT_NE(text.find("Find address 300.1.1.1"), std::string::npos);
}

TEST(TcpConnectionOpen, UnresolvableNameKeepsTheWholeHostText) {
    TcpConnection connection;
    EXPECT_FALSE(connection.Open("no-such-host.invalid:5222", 1));
    // The note quotes the text as it was given, port included, not the name cut off at the colon.
    EXPECT_EQ(connection.status.Text(), u"Не могу найти адрес <b>no-such-host.invalid:5222</b>");
    EXPECT_EQ(GetStatusBoard().NewestText(), connection.status.Text());
    // Takes the note off the shared board again, so later tests do not find it as the newest text.
    connection.ClearStatus();
    EXPECT_FALSE(GetStatusBoard().Contains(connection.status));
}

TEST(TcpConnectionOpen, ServerSuppliedHostCannotAddMarkupToTheNote) {
    // A login reply's BOS host as a hostile server sent it.
    test::ScratchFolder home;
    SetHomeFolder(home.path());
    SetLogEnabled(true);
    TcpConnection connection;
    EXPECT_FALSE(connection.Open("x<b>INJECTED</b><img src='http://evil/'>y:1", 1));
    // Each opening angle bracket of the host arrives as the character 1, while the bold pair
    // around the host belongs to the message and stays. The literal is split after the first
    // escape because a hex escape swallows all hex digits that follow, and the letter b is one.
    EXPECT_EQ(connection.status.Text(),
              u"Не могу найти адрес <b>x\x01"
              u"b>INJECTED\x01/b>\x01img src='http://evil/'>y:1</b>");
    connection.ClearStatus();
    SetLogEnabled(false);
    // The log is plain text: it shows the host as it came.
    std::ifstream log(home.path() + "/log.txt");
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("<b>x<b>INJECTED</b><img src='http://evil/'>y:1</b>"), std::string::npos)
        << text;
    EXPECT_EQ(text.find('\x01'), std::string::npos);
}

TEST(TcpConnectionOpen, RefusedConnectionShowsTheSystemText) {
    uint16_t port = 0;
    {
        // Borrows a free port and gives it up at the end of the block, so that connecting to it is
        // refused at once instead of hanging.
        test::Listener closed;
        port = closed.port();
    }
    TcpConnection connection;
    EXPECT_FALSE(connection.Open("127.0.0.1", port));
    // The tail is the system's English message for the error, so the test relies on an
    // untranslated locale.
    EXPECT_EQ(connection.status.Text(), u"Ошибка соединения <i>Connection refused</i>");
}

TEST(TcpConnectionSocketErrorText, FormatsKnownAndUnknownCodes) {
    TcpConnection connection;
    // Error codes are planted instead of provoked, which reaches every outcome: 0 gives no text at
    // all, a code without a system message shows its number, and a known one shows its message.
    SetLastSocketError(0);
    EXPECT_EQ(connection.SocketErrorText(0), u"");
    SetLastSocketError(100000);
    EXPECT_EQ(connection.SocketErrorText(0), u"Ошибка соединения <i>неизвестна (100000)</i>");
    SetLastSocketError(111);  // ECONNREFUSED
    // Here 57 picks the numbered string to fill, with x first and the system text second; 0 above
    // gave the general connection error wording.
    EXPECT_EQ(connection.SocketErrorText(57, u"x"),
              Format(GetStringView(57), u"x", u"Connection refused"));
    SetLastSocketError(0);
}

// A length of zero has to succeed before the pointer or the socket matters, hence nullptr on an
// unopened connection. A single byte without a socket fails, but leaves no note.
TEST(TcpConnectionTransfer, ZeroLengthsSucceedWithoutASocket) {
    TcpConnection connection;
    EXPECT_TRUE(connection.SendAll(nullptr, 0));
    EXPECT_TRUE(connection.ReceiveExact(nullptr, 0));
    uint8_t byte = 0;
    EXPECT_FALSE(connection.SendAll(&byte, 1));
    EXPECT_FALSE(connection.ReceiveExact(&byte, 1));
    EXPECT_TRUE(connection.status.Empty());
}

// Mixed read sizes across the buffer's edges and beyond its size all see the right bytes.
TEST(TcpConnectionTransfer, ReceiveExactKeepsTheStreamInOrder) {
    std::string data(300000, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        // The i / 251 part keeps the pattern from repeating every 256 bytes: byte 0 is 0, while
        // byte 256 is 256 * 7 + 1 = 1793, which is 1 in eight bits. Data that was skipped, doubled
        // or swapped would therefore show.
        data[i] = static_cast<char>(i * 7 + i / 251);
    }
    Peer peer([&](int fd) {
        // Trickle part of it so that reads also meet short recv results.
        test::WriteFully(fd, data.substr(0, 5));
        std::this_thread::yield();
        test::WriteFully(fd, data.substr(5));
    });
    TcpConnection connection;
    ASSERT_TRUE(connection.Open(peer.host(), 0));
    // One round of these sizes takes 142780 bytes, so 300000 bytes need two full rounds, then
    // reads of 1 and 6, and a last one cut from 16383 to 14433.
    const size_t sizes[] = {1, 6, 16383, 2, 16384, 40000, 1, 70000, 3};
    std::string received;
    size_t turn = 0;
    while (received.size() < data.size()) {
        const size_t want =
            std::min(sizes[turn++ % std::size(sizes)], data.size() - received.size());
        std::string chunk(want, '\0');
        // Asserted, so that a failed read ends the loop instead of adding bytes that never
        // arrived.
        ASSERT_TRUE(connection.ReceiveExact(chunk.data(), want));
        received += chunk;
    }
    // A plain comparison keeps a mismatch from printing both 300000-byte strings.
    EXPECT_TRUE(received == data);
    uint8_t extra = 0;
    EXPECT_FALSE(connection.ReceiveExact(&extra, 1));  // the peer has left
    EXPECT_TRUE(connection.status.Empty());
}

TEST(TcpConnectionTransfer, PeerClosingMidReadFailsSilently) {
    Peer peer([](int fd) { test::WriteFully(fd, "abc"); });
    TcpConnection connection;
    ASSERT_TRUE(connection.Open(peer.host(), 0));
    char buffer[10];
    // Only three of the ten bytes come before the stream ends; a partial read counts as a failure.
    EXPECT_FALSE(connection.ReceiveExact(buffer, sizeof buffer));
    EXPECT_TRUE(connection.status.Empty());
}

// Sends from several threads arrive whole: every block of the peer's stream is one
// sender's letter repeated.
TEST(TcpConnectionTransfer, ConcurrentSendsNeverInterleave) {
    constexpr size_t kBlock = 50000;
    constexpr int kThreads = 4, kEach = 10;
    std::string received;
    {
        // Expects 50000 * 4 * 10 = 2000000 bytes. The peer's thread fills received, which is why
        // that string is declared outside the block and looked at only after the peer is gone.
        Peer peer([&](int fd) { test::ReadFully(fd, received, kBlock * kThreads * kEach); });
        TcpConnection connection;
        ASSERT_TRUE(connection.Open(peer.host(), 0));
        std::vector<std::thread> senders;
        for (int t = 0; t < kThreads; ++t) {
            // t is captured by value: by reference, a thread could read the loop variable after it
            // has moved on and use another's letter.
            senders.emplace_back([&, t] {
                const std::string block(kBlock, static_cast<char>('a' + t));
                for (int i = 0; i < kEach; ++i) {
                    EXPECT_TRUE(connection.SendAll(block.data(), block.size()));
                }
            });
        }
        for (auto& s : senders) {
            s.join();
        }
    }  // the peer has read everything once it is joined
    ASSERT_EQ(received.size(), kBlock * kThreads * kEach);
    // Blocks of different threads may come in any order, so each is compared with its own first
    // letter instead of an expected sequence.
    for (size_t at = 0; at < received.size(); at += kBlock) {
        ASSERT_EQ(received.compare(at, kBlock, std::string(kBlock, received[at])), 0) << at;
    }
}

}  // namespace
}  // namespace zavrik
