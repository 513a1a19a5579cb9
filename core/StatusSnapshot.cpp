/*
 * Converts a status snapshot to and from its fixed wire form and hands out the current one through
 * a replaceable function pointer, the only shared state here.
 */
#include "core/StatusSnapshot.h"

#include <atomic>

namespace zavrik {

namespace {

std::atomic<StatusSnapshotProvider> provider{nullptr};

void PutWord(uint8_t* out, uint32_t word) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(word >> (8 * i));
    }
}

uint32_t GetWord(const uint8_t* in) {
    uint32_t word = 0;
    // Starts at the highest byte because each shift pushes earlier bytes up: 04 03 02 01 reads
    // back as 0x01020304.
    for (int i = 3; i >= 0; --i) {
        word = (word << 8) | in[i];
    }
    return word;
}

}  // namespace

std::array<uint8_t, StatusSnapshot::kSize> StatusSnapshot::Serialize() const {
    // This order must match the fields array in Parse, or a reply would decode into the wrong
    // fields.
    const uint32_t words[6] = {onlineContacts, ownStatus,     ownExtStatus & 0xFFFF,
                               unread,         bytesReceived, bytesSent};
    std::array<uint8_t, kSize> bytes{};
    for (size_t i = 0; i < 6; ++i) {
        PutWord(bytes.data() + 4 * i, words[i]);
    }
    return bytes;
}

std::optional<StatusSnapshot> StatusSnapshot::Parse(std::span<const uint8_t> bytes) {
    if (bytes.size() != kSize) {
        return std::nullopt;
    }
    StatusSnapshot snapshot;
    uint32_t* fields[6] = {&snapshot.onlineContacts, &snapshot.ownStatus,
                           &snapshot.ownExtStatus,   &snapshot.unread,
                           &snapshot.bytesReceived,  &snapshot.bytesSent};
    for (size_t i = 0; i < 6; ++i) {
        *fields[i] = GetWord(bytes.data() + 4 * i);
    }
    return snapshot;
}

void SetStatusSnapshotProvider(StatusSnapshotProvider newProvider) {
    provider.store(newProvider);
}

StatusSnapshot CurrentStatusSnapshot() {
    // One load serves both the test and the call, so a concurrent store of nullptr cannot slip in
    // between.
    if (StatusSnapshotProvider current = provider.load()) {
        return current();
    }
    return StatusSnapshot{};
}

}  // namespace zavrik
