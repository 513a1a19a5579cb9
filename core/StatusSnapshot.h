#pragma once
// The 24-byte answer of the status query: six little-endian u32 words. The provider is
// installed once at start-up (by the accounts layer) and may be called from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace zavrik {

struct StatusSnapshot {
    static constexpr size_t kSize = 24;

    uint32_t onlineContacts = 0;  // Contacts of all profiles whose status is not offline
    uint32_t ownStatus = 1;       // own status when an active Account is online, else 1
    uint32_t ownExtStatus = 0;    // only the low 16 bits are sent
    uint32_t unread = 0;          // total of the unread counters
    uint32_t bytesReceived = 0;   // over all Accounts
    uint32_t bytesSent = 0;

    std::array<uint8_t, kSize> Serialize() const;
    // Reads a reply back (the --query-status client); nothing unless exactly 24 bytes.
    static std::optional<StatusSnapshot> Parse(std::span<const uint8_t> bytes);
};

using StatusSnapshotProvider = StatusSnapshot (*)();
// nullptr restores the default, which answers zeros with own status 1 (offline).
void SetStatusSnapshotProvider(StatusSnapshotProvider provider);
StatusSnapshot CurrentStatusSnapshot();

}  // namespace zavrik
