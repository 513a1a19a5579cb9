// Dissects the frames of real sessions with Wireshark's AIM dissector, so that the wire
// format is judged by a decoder that is not ours.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "accounts/ContactStore.h"
#include "history/MessagePipeline.h"
#include "tests/icq/IcqTestSupport.h"

namespace zavrik::test {
namespace {

// The shell that std::system starts resolves the name through PATH, and exit status 0 means it was
// found. The name goes into the command unquoted, so it must be one plain word.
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
        // Room for a space, two digits and the terminator: 0x2A becomes " 2a".
        char hex[4];
        for (uint8_t b : frame.raw) {
            std::snprintf(hex, sizeof hex, " %02x", b);
            out << hex;
        }
        out << "\n";
    }
    // The stream is flushed and closed on return, so the dump is complete before text2pcap opens
    // it.
    return text;
}

// Standard output only: tshark warns on standard error when run as root.
std::string Shell(const std::string& command) {
    // Only the output comes back, not the exit status, so a tshark that failed looks like one that
    // found nothing. The frame count in ExpectCleanDissection tells the two apart.
    return RunToEnd("/bin/sh", {"-c", command + " 2>/dev/null"}, 30000).output;
}

// Both tools are needed: text2pcap builds the capture and tshark decodes it. ADD_FAILURE does not
// leave the function, so in CI the test is marked failed first and the caller then skips the rest
// of it.
bool HaveDissector() {
    if (!HaveTool("tshark") || !HaveTool("text2pcap")) {
        if (std::getenv("CI") != nullptr) {
            ADD_FAILURE() << "tshark is missing in CI; scripts/setup installs it";
        }
        return false;
    }
    return true;
}

// Every frame of each connection is an AIM frame to Wireshark and none is malformed.
void ExpectCleanDissection(const std::vector<OscarFrame>& frames, const std::set<int>& connections,
                           const std::string& folder) {
    for (int connection : connections) {
        SCOPED_TRACE(connection);
        const std::string text = WriteDump(frames, connection, folder);
        const std::string pcap = text + ".pcap";
        // The dummy TCP header puts port 5190 at one end, which the decode rule below relies on.
        // Shell returns after the conversion, so the capture exists when tshark reads it.
        Shell("text2pcap -q -D -4 127.0.0.1,127.0.0.2 -T 40000,5190 " + text + " " + pcap);
        // The -d rule forces the AIM dissector onto these ports instead of leaving the choice to
        // tshark's defaults.
        const std::string tshark = "tshark -r " + pcap + " -d tcp.port==5190-5191,aim ";
        size_t expected = 0;
        for (const OscarFrame& frame : frames) {
            expected += frame.connection == connection ? 1 : 0;
        }
        // One line is printed per packet that decodes as AIM, and wc counts them. An empty or
        // unreadable capture gives 0 and fails here, where the two checks for empty output below
        // would pass.
        const std::string count = Shell(tshark + "-Y aim -T fields -e frame.number | wc -l");
        EXPECT_EQ(std::stoul(count), expected) << count;
        EXPECT_EQ(Shell(tshark + "-Y _ws.malformed -T fields -e frame.number"), "");
        // Names the packets that carry data but were not taken for AIM. Empty segments are left
        // out because they hold nothing to decode.
        EXPECT_EQ(Shell(tshark + "-Y 'tcp.len>0 && !aim' -T fields -e frame.number"), "");
        // -q drops the packet list, so only the expert summary is searched. On failure the whole
        // summary is printed.
        const std::string expert = Shell(tshark + "-q -z expert");
        EXPECT_EQ(expert.find("Malformed"), std::string::npos) << expert;
    }
}

// The parameter is passed to Connect as md5: true logs in with the MD5 exchange, false with the
// roasted password.
class IcqWireTest : public IcqSessionFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(IcqWireTest, LoginAndSetUpDissectWithoutMalformedPackets) {
    if (!HaveDissector()) {
        GTEST_SKIP() << "tshark or text2pcap not installed (scripts/setup installs them)";
    }
    IcqAccount& account = Connect(u"123456", GetParam());
    ASSERT_TRUE(WaitOnline());
    account.sendKeepAlive();
    // Without this wait the account could disconnect before the SNAC is on record, and it would be
    // missing from the dissection.
    ASSERT_TRUE(server_.WaitForClientSnac(0x04, 0x06));
    account.disconnect(true);

    const std::vector<OscarFrame> frames = server_.Frames();
    std::set<int> connections;
    for (const OscarFrame& frame : frames) {
        connections.insert(frame.connection);
    }
    // The set is built from the recorded frames, so a connection that left none would go unnoticed
    // below. The exact count rules that out.
    ASSERT_EQ(connections.size(), 2u);  // login and BOS
    ExpectCleanDissection(frames, connections, home_.path());
}

INSTANTIATE_TEST_SUITE_P(Forms, IcqWireTest, ::testing::Values(true, false));

// Roster, presence, messages on both channels, an acknowledgement and typing, between two
// accounts of the fake server.
TEST_F(IcqSessionFixture, SessionTrafficDissectsWithoutMalformedPackets) {
    if (!HaveDissector()) {
        GTEST_SKIP() << "tshark or text2pcap not installed (scripts/setup installs them)";
    }
    server_.AddAccount("654321", ToAnsi(kPassword));
    // The two rosters mirror each other, so each account has the other as a contact. The 3 in the
    // group's member list is the item id of that contact and must match it.
    for (const auto& [self, other] : {std::pair{"123456", "654321"}, {"654321", "123456"}}) {
        server_.SetRoster(self, {RosterEntry{"General", 1, 0, 1, "", {3}, false},
                                 RosterEntry{other, 1, 3, 0, "Друг", {}, false},
                                 RosterEntry{"", 0, 9, 4, "", {}, false}});
    }
    IcqAccount& account = Connect(u"123456");
    ASSERT_TRUE(WaitOnline());
    Settings& settings = GetSettings();
    settings.AddProfile(u"654321");
    settings.SetProfileEntry(u"654321", u"passw", kPassword);
    settings.SetProfileEntry(u"654321", u"server", AsciiToWide(server_.Address()));
    // The fixture holds a single account and Connect would replace it, so the second one is set up
    // by hand with the same profile entries. The md5 setting from Connect still applies.
    IcqAccount peer;
    peer.SetProfileName(u"654321");
    peer.connect();
    ContactStore& store = GetContactStore();
    // Sending starts only once the contact is seen online and relay capable, since the first
    // message is meant to go out while that flag is set.
    ASSERT_TRUE(WaitUntil([&] {
        Ref<Contact> contact = store.Find(u"654321", &account, true);
        return contact != nullptr && contact->Status() == 0 &&
               contact->HasFlag(kContactRelayCapable);
    }));
    Contact& friendContact = *store.Find(u"654321", &account, true);
    ASSERT_TRUE(SendToContact(account, u"654321", u"канал 1 \U0001F600"));
    // The second message must meet a contact with other abilities than the first did, so the
    // client number and the UTF-8 flag change between the two sends.
    friendContact.SetClientNumber(8);
    friendContact.ClearFlags(kContactUtf8Capable);
    ASSERT_TRUE(SendToContact(account, u"654321", u"через сервер"));
    account.contactAction(5, u"654321", u"typing");
    // The contact showing as online does not prove that the peer has finished its own login, so
    // its state is awaited before it sends.
    ASSERT_TRUE(WaitUntil([&] { return peer.connectionState() == 4; }));
    ASSERT_TRUE(SendToContact(peer, u"123456", u"ответ"));
    // Two messages from the account and one from the peer make three acknowledgements. The lambda
    // counts from zero over all frames each time it runs, and only frames sent by the server
    // count.
    ASSERT_TRUE(server_.WaitFor([](const std::vector<OscarFrame>& frames) {
        int acks = 0;
        bool typing = false;
        for (const OscarFrame& frame : frames) {
            acks += !frame.fromClient && frame.Is(0x04, 0x0C) ? 1 : 0;
            typing = typing || (!frame.fromClient && frame.Is(0x04, 0x14));
        }
        return acks >= 3 && typing;
    }));
    account.disconnect(true);
    peer.disconnect(true);
    // The peer is destroyed when this body ends, and TearDown clears up only after account_. Its
    // contacts and groups therefore have to leave the store here, after both sessions have ended.
    for (const Ref<Contact>& contact : store.Contacts()) {
        if (contact->GetAccount() == &account || contact->GetAccount() == &peer) {
            store.Remove(contact);
        }
    }
    for (ContactGroup* group : store.Groups()) {
        if (group->GetAccount() == &account || group->GetAccount() == &peer) {
            store.RemoveGroup(group);
        }
    }

    const std::vector<OscarFrame> frames = server_.Frames();
    std::set<int> connections;
    for (const OscarFrame& frame : frames) {
        connections.insert(frame.connection);
    }
    ExpectCleanDissection(frames, connections, home_.path());
}

}  // namespace
}  // namespace zavrik::test
