/*
 * Checks how a client program is recognised from the capability block of a contact and how the
 * outcome is shown as text. Two helpers build 16-byte ids, and the table test lays them end to
 * end, hands the block to IdentifyClient through a PacketReader, and compares the number returned
 * and the text written. Rule order decides, not entry order, so some cases put the losing mark
 * first. The last test feeds number and text into a Contact and reads back the display string.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "accounts/Contact.h"
#include "icq/Capabilities.h"
#include "icq/ClientIdentity.h"

namespace zavrik {
namespace {

using Bytes = std::vector<uint8_t>;

// Cuts the text at 16 bytes and leaves the rest zero, so "Jimm " becomes five characters and
// eleven zero bytes.
CapabilityId Text(std::string_view text) {
    CapabilityId id{};
    std::copy(text.begin(), text.begin() + std::min<size_t>(text.size(), 16), id.begin());
    return id;
}

// The tail starts at byte 7 and is copied without a length check, so it may have at most nine
// characters; "QIP 2005a" fills the id exactly.
CapabilityId Qip(std::string_view tail) {
    CapabilityId id = {0x56, 0x3F, 0xC8, 0x09, 0x0B, 0x6F, 0x41};
    std::copy(tail.begin(), tail.end(), id.begin() + 7);
    return id;
}

struct Case {
    const char* what;
    std::vector<CapabilityId> block;
    uint32_t number;
    WString extra;  // "?" = left as it was
};

TEST(ClientIdentityTest, RulesDecideInTableOrder) {
    const CapabilityId miranda = {'M',  'i', 'r', 'a', 'n', 'd', 'a', 'M',
                                  0x80, 1,   2,   3,   4,   5,   6,   7};
    const std::vector<Case> cases = {
        {"own mark with version", {kCapUtf8, Text("ver:1.2.3"), kCapOwn}, 1, u"1.2.3"},
        {"own mark without version", {kCapOwn}, 1, u"?"},
        {"own mark beats MobiQ", {Text("MobiQ 2.0"), kCapOwn}, 1, u"?"},
        {"MobiQ with version", {Text("MobiQ 3.1")}, 12, u"3.1"},
        {"mICQ", {Text("mICQ (c) R.K.")}, 6, u"?"},
        {"mChat", {Text("mChat icq 0.5")}, 7, u"?"},
        {"Miranda with version bytes", {miranda}, 2, u"?"},
        {"&RQ beats QIP", {Qip("QIP 2005a"), Text("&RQinside")}, 9, u"?"},
        {"R&Q", {Text("R&Qinside")}, 9, u"?"},
        {"Jimm", {Text("Jimm ")}, 11, u"?"},
        {"Jimm with a version is no exact match", {Text("Jimm 0.5")}, 0, u"?"},
        {"QIP 2005a", {Qip("QIP 2005a")}, 4, u"?"},
        {"QIP PDA", {Qip("QIP     !")}, 4, u"PDA"},
        {"QIP Infium",
         {{0x7C, 0x73, 0x75, 0x02, 0xC3, 0xBE, 0x4F, 0x3E, 0xA6, 0x9F, 0x01, 0x53, 0x13, 0x43, 0x1E,
           0x1A}},
         4,
         u"Infium"},
        {"Trillian Crypt",
         {{0xF2, 0xE7, 0xC7, 0xF4, 0xFE, 0xAD, 0x4D, 0xFB, 0xB2, 0x35, 0x36, 0x79, 0x8B, 0xDF, 0x00,
           0x00}},
         8,
         u"Crypt"},
        {"ICQ Lite comes last",
         {{0x17, 0x8C, 0x2D, 0x9B, 0xDA, 0xA5, 0x45, 0xBB, 0x8D, 0xDB, 0xF3, 0xBD, 0xBD, 0x53, 0xA1,
           0x0A},
          {0xA7, 0xE4, 0x0A, 0x96, 0xB3, 0xA0, 0x47, 0x9A, 0xB8, 0x45, 0xC9, 0xE4, 0x67, 0xC5, 0x6B,
           0x1F}},
         5,
         u"?"},
        {"nothing known", {kCapUtf8, kCapServerRelay}, 0, u"?"},
        {"empty block", {}, 0, u"?"},
    };
    for (const Case& c : cases) {
        Bytes block;
        for (const CapabilityId& id : c.block) {
            block.insert(block.end(), id.begin(), id.end());
        }
        PacketReader reader(block.data(), block.size());
        // Starting from "?" tells a rule that leaves the text alone from one that would store an
        // empty string.
        WString extra = u"?";
        EXPECT_EQ(IdentifyClient(static_cast<uint32_t>(block.size()), reader, extra), c.number)
            << c.what;
        EXPECT_EQ(extra, c.extra) << c.what;
        // The block is scanned without using up the caller's reader, which still stands at the
        // start.
        EXPECT_EQ(reader.Cursor(), 0u) << c.what;
    }
}

TEST(ClientIdentityTest, EntriesOutsideTheBlockDoNotCount) {
    // The reader holds 32 bytes, but the call names a length of 16. The own mark sits in the
    // second half and must stay unseen, although the reader could reach it.
    Bytes block(kCapUtf8.begin(), kCapUtf8.end());
    block.insert(block.end(), kCapOwn.begin(), kCapOwn.end());
    PacketReader reader(block.data(), block.size());
    WString extra;
    EXPECT_EQ(IdentifyClient(16, reader, extra), 0u);
}

TEST(ClientIdentityTest, DisplayTextJoinsNameAndExtra) {
    Contact contact(u"12345");
    EXPECT_EQ(ClientDisplayText(contact), u"");
    contact.SetClientNumber(1);
    EXPECT_EQ(ClientDisplayText(contact), u"ZAVRIK!");
    contact.SetClientText(u"0.9");
    EXPECT_EQ(ClientDisplayText(contact), u"ZAVRIK! 0.9");
    // Number 13 has no name, yet the separating space is still put before the extra text.
    contact.SetClientNumber(13);
    EXPECT_EQ(ClientDisplayText(contact), u" 0.9");
    EXPECT_EQ(ClientName(9), u"&RQ");
    EXPECT_EQ(ClientName(12), u"MobiQ");
}

}  // namespace
}  // namespace zavrik
