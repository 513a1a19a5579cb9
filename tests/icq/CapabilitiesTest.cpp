/*
 * Checks the look-ups in a block of 16-byte capability entries, by full id, two-byte short form,
 * prefix and X-status, and the text cut out of one entry. A block starts at the reader's cursor
 * and its length is passed in. Entries count from 1, so a result of 0 means not found.
 */
#include <gtest/gtest.h>

#include <vector>

#include "icq/Capabilities.h"

namespace zavrik {
namespace {

using Bytes = std::vector<uint8_t>;

void Add(Bytes& block, const CapabilityId& id) {
    block.insert(block.end(), id.begin(), id.end());
}

// A shorter text is padded with zero bytes to a full entry; a longer one is cut at 16.
void AddText(Bytes& block, std::string_view text) {
    CapabilityId id{};
    std::copy(text.begin(), text.begin() + std::min<size_t>(text.size(), 16), id.begin());
    Add(block, id);
}

TEST(CapabilitiesTest, FindLooksOnlyAtWholeEntriesInsideTheBlock) {
    Bytes block;
    Add(block, kCapUtf8);
    Add(block, kCapServerRelay);
    block.resize(40, 0);  // half an entry at the end
    const uint8_t lead[] = {0xEE, 0xEE};
    Bytes data(lead, lead + 2);
    data.insert(data.end(), block.begin(), block.end());
    PacketReader reader(data.data(), data.size());
    ASSERT_TRUE(reader.Skip(2));
    EXPECT_EQ(FindCapability(40, reader, kCapServerRelay), 2);
    // Fifteen bytes do not hold one whole entry, so even the first id is not found.
    EXPECT_EQ(FindCapability(15, reader, kCapUtf8), 0);
    EXPECT_EQ(FindCapability(16, reader, kCapServerRelay), 0);  // outside the block
    // A block length that claims more than the payload holds scans only what is there.
    EXPECT_EQ(FindCapability(0xFFFF, reader, kCapServerRelay), 2);
    EXPECT_EQ(reader.Cursor(), 2u);  // look-ups never move the reader
}

TEST(CapabilitiesTest, ShortCapabilitiesCompareBytesTwoAndThree) {
    // Two entries of two bytes each; the fifth byte is half an entry and is passed over.
    const uint8_t block[] = {0x13, 0x4E, 0x13, 0x49, 0x00};
    PacketReader reader(block, sizeof block);
    EXPECT_EQ(FindShortCapability(5, reader, kCapServerRelay), 2);
    EXPECT_EQ(FindShortCapability(5, reader, kCapUtf8), 1);
    EXPECT_EQ(FindShortCapability(1, reader, kCapUtf8), 0);
}

TEST(CapabilitiesTest, PrefixMatchesAnyTail) {
    Bytes block;
    Add(block, kCapUtf8);
    Bytes miranda = {'M',  'i',  'r',  'a',  'n',  'd',  'a',  'M',
                     0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    block.insert(block.end(), miranda.begin(), miranda.end());
    PacketReader reader(block.data(), block.size());
    EXPECT_EQ(FindCapabilityPrefix(32, reader, "Miranda"), 2);
    // The eighth byte of the entry is "M", so the longer prefix does not match.
    EXPECT_EQ(FindCapabilityPrefix(32, reader, "MirandaX"), 0);
}

TEST(CapabilitiesTest, XStatusFollowsTableOrderNotBlockOrder) {
    Bytes block;
    Add(block, *XStatusCapability(5));
    Add(block, kCapUtf8);
    Add(block, *XStatusCapability(2));
    PacketReader reader(block.data(), block.size());
    // Status 5 stands first in the block, but 2 comes earlier in the table and wins. Over the
    // first 16 bytes alone only 5 is there to find.
    EXPECT_EQ(FindXStatusCapability(48, reader), 2);
    EXPECT_EQ(FindXStatusCapability(16, reader), 5);
    EXPECT_EQ(XStatusCapability(0), nullptr);
    EXPECT_EQ(XStatusCapability(33), nullptr);
}

TEST(CapabilitiesTest, TextIsCutAtNulAndTrimmed) {
    Bytes block;
    AddText(block, "ver:  0.9.1 ");
    AddText(block, "0123456789abcdef");  // no NUL at all
    Bytes cyrillic = {'I', 'M', ' ', 0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2, 0x00, 'x'};
    cyrillic.resize(16, 0);
    block.insert(block.end(), cyrillic.begin(), cyrillic.end());
    PacketReader reader(block.data(), block.size());
    EXPECT_EQ(CapabilityText(reader, 1, 4), u"0.9.1");
    // The arguments are the entry and an offset into it. Offset 10 leaves the last six of 16
    // characters, and the missing NUL must not let the text run into the next entry.
    EXPECT_EQ(CapabilityText(reader, 2, 10), u"abcdef");
    // Offset 2 skips "IM", the blank after it is trimmed, and the NUL keeps the "x" out.
    EXPECT_EQ(CapabilityText(reader, 3, 2), u"Привет");
    EXPECT_EQ(CapabilityText(reader, 4, 0), u"");   // past the payload
    EXPECT_EQ(CapabilityText(reader, 1, 16), u"");  // past the entry
}

}  // namespace
}  // namespace zavrik
