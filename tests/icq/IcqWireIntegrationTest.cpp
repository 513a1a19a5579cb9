// Dissects the frames of real sessions with Wireshark's AIM dissector, so that the wire
// format is judged by a decoder that is not ours.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "tests/icq/IcqTestSupport.h"

namespace zavrik::test {
namespace {

bool HaveTool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// One pcap per connection: text2pcap's dummy headers give each file one TCP stream, the
// client's frames in one direction and the server's in the other.
std::string WriteDump(const std::vector<OscarFrame>& frames, int connection,
                      const std::string& folder) {
    const std::string text = folder + "/c" + std::to_string(connection) + ".txt";
    std::ofstream out(text);
    for (const OscarFrame& frame : frames) {
        if (frame.connection != connection) {
            continue;
        }
        out << (frame.fromClient ? "I" : "O") << " 000000";
        char hex[4];
        for (uint8_t b : frame.raw) {
            std::snprintf(hex, sizeof hex, " %02x", b);
            out << hex;
        }
        out << "\n";
    }
    return text;
}

// Standard output only: tshark warns on standard error when run as root.
std::string Shell(const std::string& command) {
    return RunToEnd("/bin/sh", {"-c", command + " 2>/dev/null"}, 30000).output;
}

class IcqWireTest : public IcqSessionFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(IcqWireTest, LoginAndSetUpDissectWithoutMalformedPackets) {
    if (!HaveTool("tshark") || !HaveTool("text2pcap")) {
        if (std::getenv("CI") != nullptr) {
            FAIL() << "tshark is missing in CI; scripts/setup installs it";
        }
        GTEST_SKIP() << "tshark or text2pcap not installed (scripts/setup installs them)";
    }
    IcqAccount& account = Connect(u"123456", GetParam());
    ASSERT_TRUE(WaitOnline());
    account.sendKeepAlive();
    ASSERT_TRUE(server_.WaitForClientSnac(0x04, 0x06));
    account.disconnect(true);

    const std::vector<OscarFrame> frames = server_.Frames();
    std::set<int> connections;
    for (const OscarFrame& frame : frames) {
        connections.insert(frame.connection);
    }
    ASSERT_EQ(connections.size(), 2u);  // login and BOS
    for (int connection : connections) {
        SCOPED_TRACE(connection);
        const std::string text = WriteDump(frames, connection, home_.path());
        const std::string pcap = text + ".pcap";
        Shell("text2pcap -q -D -4 127.0.0.1,127.0.0.2 -T 40000,5190 " + text + " " + pcap);
        const std::string tshark = "tshark -r " + pcap + " -d tcp.port==5190-5191,aim ";
        size_t expected = 0;
        for (const OscarFrame& frame : frames) {
            expected += frame.connection == connection ? 1 : 0;
        }
        const std::string count = Shell(tshark + "-Y aim -T fields -e frame.number | wc -l");
        EXPECT_EQ(std::stoul(count), expected) << count;
        EXPECT_EQ(Shell(tshark + "-Y _ws.malformed -T fields -e frame.number"), "");
        EXPECT_EQ(Shell(tshark + "-Y 'tcp.len>0 && !aim' -T fields -e frame.number"), "");
        const std::string expert = Shell(tshark + "-q -z expert");
        EXPECT_EQ(expert.find("Malformed"), std::string::npos) << expert;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, IcqWireTest, ::testing::Values(true, false));

}  // namespace
}  // namespace zavrik::test
