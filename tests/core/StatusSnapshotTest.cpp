/*
 * Pins the 24-byte form of StatusSnapshot, six 32-bit words with the low byte first, and the
 * provider function that CurrentStatusSnapshot takes its values from. The provider is set for the
 * whole program, so the second test ends by taking its own away again.
 */
#include "core/StatusSnapshot.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace zavrik {
namespace {

TEST(StatusSnapshotTest, SixLittleEndianWordsInTableOrder) {
    StatusSnapshot snapshot;
    snapshot.onlineContacts = 0x04030201;
    snapshot.ownStatus = 7;
    snapshot.ownExtStatus = 0xABCD1234;  // only the low 16 bits count
    snapshot.unread = 0x100;
    snapshot.bytesReceived = 0xFFFFFFFE;
    snapshot.bytesSent = 0x00010000;
    const std::array<uint8_t, 24> expected = {
        0x01, 0x02, 0x03, 0x04,  // online contacts
        0x07, 0x00, 0x00, 0x00,  // own status
        0x34, 0x12, 0x00, 0x00,  // own extended status, low 16 bits
        0x00, 0x01, 0x00, 0x00,  // unread total
        0xFE, 0xFF, 0xFF, 0xFF,  // bytes received
        0x00, 0x00, 0x01, 0x00,  // bytes sent
    };
    const std::array<uint8_t, 24> bytes = snapshot.Serialize();
    EXPECT_EQ(bytes, expected);

    const auto parsed = StatusSnapshot::Parse(bytes);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->onlineContacts, 0x04030201u);
    EXPECT_EQ(parsed->ownExtStatus, 0x1234u);
    EXPECT_EQ(parsed->bytesReceived, 0xFFFFFFFEu);
    // One byte short of 24 gives an empty result, not a snapshot read in part.
    EXPECT_FALSE(StatusSnapshot::Parse(std::span(bytes).first(23)).has_value());
}

TEST(StatusSnapshotTest, WithoutAProviderTheProgramIsOfflineWithNothing) {
    SetStatusSnapshotProvider(nullptr);
    std::array<uint8_t, 24> expected{};
    // Byte 4 is the low byte of the second word, so the own status is the one value that differs
    // from zero.
    expected[4] = 1;  // own status 1: offline
    EXPECT_EQ(CurrentStatusSnapshot().Serialize(), expected);

    SetStatusSnapshotProvider([] {
        StatusSnapshot snapshot;
        snapshot.unread = 3;
        return snapshot;
    });
    EXPECT_EQ(CurrentStatusSnapshot().unread, 3u);
    SetStatusSnapshotProvider(nullptr);
    EXPECT_EQ(CurrentStatusSnapshot().unread, 0u);
}

}  // namespace
}  // namespace zavrik
