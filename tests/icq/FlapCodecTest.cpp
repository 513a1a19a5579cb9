/*
 * Pins down the byte layout and limits of the classes that build, number, send and read FLAP
 * frames. Payloads are put together in a PacketBuilder, and FlapSender adds the headers and
 * sequence number and passes each finished frame to a callback, which the tests use to record what
 * would go out. PacketReader is tested on fixed arrays for the way back. A common rule runs
 * through the builder, writer and reader: an operation that doesn't fit has no partial effect.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "icq/FlapHeader.h"
#include "icq/FlapSender.h"
#include "icq/FrameWriter.h"
#include "icq/PacketBuilder.h"
#include "icq/PacketReader.h"
#include "icq/RequestCounter.h"

namespace zavrik {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Of(const PacketBuilder& builder) {
    return Bytes(builder.Data(), builder.Data() + builder.Length());
}

TEST(FlapCodecTest, HeadersAreBigEndianBothWays) {
    // The bytes are the marker 0x2A, the channel, then sequence and length as two-byte words.
    // Encoding has to restore the marker too, although no field holds it.
    const uint8_t flap[] = {0x2A, 0x02, 0x12, 0x34, 0x00, 0x0A};
    const FlapHeader header = FlapHeader::Decode(flap);
    EXPECT_EQ(header.channel, 2);
    EXPECT_EQ(header.sequence, 0x1234);
    EXPECT_EQ(header.length, 10);
    uint8_t again[6];
    header.Encode(again);
    EXPECT_EQ(Bytes(again, again + 6), Bytes(flap, flap + 6));

    const uint8_t snac[] = {0x00, 0x13, 0x00, 0x05, 0x80, 0x01, 0x00, 0x01, 0x00, 0x05};
    const SnacHeader s = SnacHeader::Decode(snac);
    EXPECT_EQ(s.family, 0x13);
    EXPECT_EQ(s.subtype, 0x05);
    EXPECT_EQ(s.flags, 0x8001);
    EXPECT_EQ(s.requestId, 0x00010005u);
}

TEST(FlapCodecTest, SeedReplacesOnlyTheLowThreeBitsThenAddsTwo) {
    // For 0x1FFFF the shifted values add up to 18719, which leaves 7 modulo 8, so the low bits
    // become 1. That gives 0x1FFF9, plus 2 is 0x1FFFB, and 16 bits of it are 0xFFFB.
    struct Case {
        uint32_t n;
        uint16_t expected;
    };
    // The low three bits become those of -(n>>3 + n>>6 + ...), then 2 is added.
    const Case cases[] = {
        {0, 2},             // s = 0
        {7, 2},             // s = 0: the low bits are replaced, not kept
        {8, 17},            // s = 1: low bits 7
        {0x7FFF, 0x7FFE},   // s = 0x1244: low bits 4
        {0x1FFFF, 0xFFFB},  // kept to 16 bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SeedFlapSequence(c.n), c.expected) << c.n;
    }
}

TEST(FlapCodecTest, SendSnacLaysOutOneFrameAndCountsSequences) {
    std::vector<Bytes> sent;
    FlapSender sender([&](const uint8_t* data, size_t length) {
        sent.emplace_back(data, data + length);
        return true;
    });
    // The counter is raised before use, so the first frame carries 0xFFFF, one more than the seed.
    sender.Seed(0xFFFE);
    PacketBuilder payload;
    payload.AppendU16(0xABCD);
    size_t size = 0;
    // The reported size is the whole frame: 6 bytes of FLAP header, 10 of SNAC header and 2 of
    // payload. On the wire the flags come before the request id, unlike in this argument list.
    ASSERT_TRUE(sender.SendSnac(0x0004, 0x0002, 0x00000002, payload, 0x8000, &size));
    ASSERT_TRUE(sender.SendFrame(kFlapKeepAlive, PacketBuilder()));
    ASSERT_TRUE(sender.SendFrame(kFlapSignOff, PacketBuilder()));
    EXPECT_EQ(size, 18u);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0],
              (Bytes{0x2A, 0x02, 0xFF, 0xFF, 0x00, 0x0C,  // FLAP: seq 0xFFFF, 12 bytes
                     0x00, 0x04, 0x00, 0x02, 0x80, 0x00, 0x00, 0x00, 0x00, 0x02, 0xAB, 0xCD}));
    // The counter wraps from 65535 to 0 and goes on.
    EXPECT_EQ(sent[1], (Bytes{0x2A, 0x05, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(sent[2], (Bytes{0x2A, 0x04, 0x00, 0x01, 0x00, 0x00}));
}

TEST(FlapCodecTest, RefusesPayloadsTheLengthFieldCannotHoldAndReportsSendFailure) {
    int calls = 0;
    bool succeed = false;
    FlapSender sender([&](const uint8_t*, size_t) {
        ++calls;
        return succeed;
    });
    PacketBuilder big;
    // The builder must take this block whole. If it dropped the block, an empty payload would
    // reach the callback and the count of calls would be 1 instead of 0.
    const Bytes block(FlapSender::kMaxSnacPayload + 1, 0x55);
    big.Append(block.data(), block.size());
    EXPECT_FALSE(sender.SendSnac(1, 2, 3, big, 0));
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(sender.SendFrame(kFlapKeepAlive, PacketBuilder()));
    EXPECT_EQ(calls, 1);
}

TEST(FlapCodecTest, ConcurrentSendersLeaveFramesInSequenceOrder) {
    std::vector<uint16_t> order;
    FlapSender sender([&](const uint8_t* data, size_t) {
        order.push_back(static_cast<uint16_t>((data[2] << 8) | data[3]));  // guarded by sender
        return true;
    });
    // With a seed of 100 the 800 frames should carry 101 to 900. Numbering and sending must happen
    // under one lock: otherwise a thread could take a number and be overtaken before its frame is
    // handed on.
    sender.Seed(100);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                (void)sender.SendSnac(1, 2, 3, PacketBuilder(), 0);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    ASSERT_EQ(order.size(), 800u);
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(order[i], 101 + i);
    }
}

TEST(FlapCodecTest, BuilderWritesTlvsAndRoastsWithThePublishedTable) {
    PacketBuilder builder;
    // A null pointer is allowed with length 0 and yields just the four-byte header.
    builder.AppendTlv(0x004B, 0, nullptr);
    builder.AppendTlvU16(0x0017, 7);
    builder.AppendU32Le(0x01020304);
    builder.AppendRoastedTlv(0x0002, "password");
    EXPECT_EQ(Of(builder), (Bytes{0x00, 0x4B, 0x00, 0x00, 0x00, 0x17, 0x00, 0x02, 0x00, 0x07, 0x04,
                                  0x03, 0x02, 0x01, 0x00, 0x02, 0x00, 0x08,
                                  // "password" XOR F3 26 81 C4 39 86 DB 92
                                  0x83, 0x47, 0xF2, 0xB7, 0x4E, 0xE9, 0xA9, 0xF6}));
}

TEST(FlapCodecTest, BuilderDropsAppendsPastTheLimitAndSaysSo) {
    PacketBuilder builder;
    const Bytes block(PacketBuilder::kMaxLength - 2, 0);
    builder.Append(block.data(), block.size());
    builder.AppendTlvU16(1, 2);  // 6 bytes would pass the limit: none of them go in
    EXPECT_EQ(builder.Length(), PacketBuilder::kMaxLength - 2);
    EXPECT_TRUE(builder.Overflowed());
    // An overflow doesn't close the builder: two bytes are still free, and a later append that
    // fits exactly goes in.
    builder.AppendU16(1);
    EXPECT_EQ(builder.Length(), PacketBuilder::kMaxLength);
}

TEST(FlapCodecTest, ReaderNeverPassesTheEndAndFailsWithoutMoving) {
    const uint8_t data[] = {0x00, 0x07, 'a', 'b', 'c', 0x00, 'd', 'e', 'f', 0x03, 'x'};
    PacketReader reader(data, sizeof data);
    AString text;
    ASSERT_TRUE(reader.ReadString16(text));
    EXPECT_EQ(text, "abc");  // cut at the NUL
    EXPECT_EQ(reader.Cursor(), 9u);
    // On failure the length byte counts as unread again, so the cursor stays at 9, and the old
    // "abc" is cleared from the output.
    EXPECT_FALSE(reader.ReadString8(text));  // claims 3, only 1 left
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(reader.Cursor(), 9u);
    uint32_t value = 0;
    EXPECT_FALSE(reader.ReadU32(value));
    EXPECT_FALSE(reader.Skip(3));
    EXPECT_EQ(reader.Cursor(), 9u);
    EXPECT_TRUE(reader.Skip(2));
    EXPECT_TRUE(reader.AtEnd());

    const uint8_t le[] = {0x02, 0x00, 'h', 'i', 0xFF, 0xFF, 0xFF, 0x7F};
    PacketReader little(le, sizeof le);
    ASSERT_TRUE(little.ReadString16(text, true));
    EXPECT_EQ(text, "hi");
    // The length is compared with the bytes left before memory is requested, and the cursor goes
    // back in front of it.
    EXPECT_FALSE(little.ReadString32(text, true));  // a 2 GB length allocates nothing
    EXPECT_EQ(little.Cursor(), 4u);

    const uint8_t tlv[] = {0x00, 0x06, 0x00, 0x05, 'c', 'o', 0x00, 'k', 'i'};
    PacketReader tlvs(tlv, sizeof tlv);
    TlvHeader header;
    ASSERT_TRUE(tlvs.ReadTlvHeader(header));
    ASSERT_TRUE(tlvs.ReadTlvValue(header, text));
    EXPECT_EQ(text, AString("co\0ki", 5));  // values keep their NULs
}

TEST(FlapCodecTest, FrameWriterDropsWritesPastItsCapacity) {
    FrameWriter writer(5);
    // This leaves one byte free. The two-byte write is dropped whole, not split, and the single
    // byte after it still fits, which is why 7 follows 4.
    writer.WriteU32(0x01020304);
    writer.WriteU16(0x0506);
    writer.WriteU8(0x07);
    EXPECT_EQ(writer.Position(), 5u);
    EXPECT_EQ(Bytes(writer.Data(), writer.Data() + 5), (Bytes{1, 2, 3, 4, 7}));
}

TEST(FlapCodecTest, RequestCounterWrapsWithinItsMask) {
    RequestCounter counter;
    EXPECT_EQ(counter.Next(), 1u);
    // Next adds one and keeps 23 bits, so 0x7FFFFF is followed by 0, which is handed out like any
    // other id.
    counter.Set(0x7FFFFE);
    EXPECT_EQ(counter.Next(), 0x7FFFFFu);
    EXPECT_EQ(counter.Next(), 0u);
    EXPECT_EQ(counter.Next(), 1u);
}

}  // namespace
}  // namespace zavrik
