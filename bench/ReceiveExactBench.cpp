// Reads 64 MiB from a loopback peer one byte at a time through ReceiveExact and compares
// the throughput with plain 64 KiB recv calls on the same data in the same run. Both count
// the receiving thread's CPU time; the figure is the median over runs of both side by side.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/Figure.h"
#include "net/TcpConnection.h"

namespace {

// Measures what a call per byte costs against bulk receives. main fills one 64 MiB pattern, and
// each round sends it over two fresh loopback connections, first to the byte-wise reader and then
// to the plain one. Each reader starts its sender thread, connects, and only then reads the clock,
// so connecting is not counted. The sums both readers return must agree before any figure is
// printed.
constexpr size_t kTotal = 64u << 20;

// Binding to port 0 lets the kernel pick a free port, which getsockname then reads back. The
// socket already listens when the constructor returns, so a client may connect before the sender
// thread reaches accept.
struct Loopback {
    int listener = -1;
    uint16_t port = 0;
    Loopback() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 4);
        socklen_t size = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    ~Loopback() { ::close(listener); }
};

// The peer: accepts one client and writes the 64 MiB to it.
std::thread StartSender(const Loopback& loopback, const std::vector<uint8_t>& data) {
    // Both captures are references, so the listener and the data must outlive the thread; the
    // readers join it before their Loopback goes out of scope.
    return std::thread([&loopback, &data] {
        const int fd = ::accept(loopback.listener, nullptr, nullptr);
        size_t sent = 0;
        while (sent < data.size()) {
            // send may take fewer bytes than offered, so sent advances by n only. MSG_NOSIGNAL
            // turns a closed peer into an error return, where SIGPIPE would end the process.
            const ssize_t n = ::send(fd, data.data() + sent,
                                     std::min<size_t>(data.size() - sent, 1 << 16), MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            sent += static_cast<size_t>(n);
        }
        ::close(fd);
    });
}

// start must come from ThreadCpuSeconds on the same thread, since each thread has its own CPU
// clock.
double Seconds(double start) {
    return zavrik::bench::ThreadCpuSeconds() - start;
}

// Bytes per second through ReceiveExact, one byte per call.
double ByteAtATime(const std::vector<uint8_t>& data, uint64_t& checksum) {
    Loopback loopback;
    std::thread sender = StartSender(loopback, data);
    zavrik::TcpConnection connection;
    if (!connection.Open("127.0.0.1", loopback.port)) {
        std::fprintf(stderr, "connect failed\n");
        sender.join();
        return 0;
    }
    const double start = zavrik::bench::ThreadCpuSeconds();
    // 64 bits are needed: 67,108,864 bytes of up to 255 can add up to about 17.1 billion, beyond a
    // 32-bit sum.
    uint64_t sum = 0;
    for (size_t i = 0; i < kTotal; ++i) {
        uint8_t byte;
        if (!connection.ReceiveExact(&byte, 1)) {
            break;
        }
        sum += byte;
    }
    // Taken before Close and join, so that neither counts as receiving.
    const double seconds = Seconds(start);
    checksum = sum;
    connection.Close();
    sender.join();
    return static_cast<double>(kTotal) / seconds;
}

// Bytes per second with plain 64 KiB recv calls.
double PlainRecv(const std::vector<uint8_t>& data, uint64_t& checksum) {
    Loopback loopback;
    std::thread sender = StartSender(loopback, data);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(loopback.port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    std::vector<uint8_t> chunk(64 * 1024);
    const double start = zavrik::bench::ThreadCpuSeconds();
    uint64_t sum = 0;
    size_t received = 0;
    while (received < kTotal) {
        // recv returns whatever has arrived, from 1 byte to the full 64 KiB, so only the first n
        // bytes of chunk are valid. 0 means the sender has closed.
        const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
        if (n <= 0) {
            break;
        }
        // Touch every byte, as the byte-wise reader does.
        for (ssize_t i = 0; i < n; ++i) {
            sum += chunk[static_cast<size_t>(i)];
        }
        received += static_cast<size_t>(n);
    }
    const double seconds = Seconds(start);
    checksum = sum;
    ::close(fd);
    // Joined after the close: had the loop ended early, a sender blocked in send would otherwise
    // never return.
    sender.join();
    return static_cast<double>(received) / seconds;
}

}  // namespace

int main() {
    std::vector<uint8_t> data(kTotal);
    for (size_t i = 0; i < data.size(); ++i) {
        // The cast keeps the low 8 bits: i = 2 gives 262, stored as 6. The shift adds one more
        // every 512 bytes, so data[0] is 0 but data[512] is 1; without it the pattern would repeat
        // every 256 bytes.
        data[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    }
    zavrik::bench::Series bytewise, plain, ratio;
    uint64_t sumBytes = 0, sumPlain = 0;
    for (int round = 0; round < zavrik::bench::kRepetitions; ++round) {
        const double ours = ByteAtATime(data, sumBytes);
        const double theirs = PlainRecv(data, sumPlain);
        bytewise.Add(ours);
        plain.Add(theirs);
        // Divided within the round, so a slow spell of the machine tends to weigh on both sides.
        ratio.Add(ours / theirs);
    }
    if (sumBytes != sumPlain) {
        std::printf("checksums differ: %llu vs %llu\n", static_cast<unsigned long long>(sumBytes),
                    static_cast<unsigned long long>(sumPlain));
        return 1;
    }
    std::printf("ReceiveExact, 1 byte per call: %s\n",
                bytewise.Text(1.0 / (1 << 20), "MiB/s", 0).c_str());
    std::printf("recv, 64 KiB per call:         %s\n",
                plain.Text(1.0 / (1 << 20), "MiB/s", 0).c_str());
    // The ratio is byte-wise over plain, so the bound asks for at least a quarter of recv's
    // throughput.
    return zavrik::bench::PrintFigure("receive_exact_vs_recv", ratio, ">=", 0.25) ? 0 : 1;
}
