#pragma once
// The send side of one account's FLAP connection: the sequence counter and the layout
// of whole frames over a send function (the connection's SendAll). Any thread may send;
// mutex_ guards the counter and is held across the send, so frames leave in the order
// of their sequence numbers and no number is used twice.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "icq/PacketBuilder.h"

namespace zavrik {

class FlapSender {
public:
    using SendFunction = std::function<bool(const uint8_t* data, size_t length)>;
    // The largest SNAC payload a frame can carry (the FLAP length holds the SNAC header).
    static constexpr size_t kMaxSnacPayload = 0xFFFF - 10;

    explicit FlapSender(SendFunction send) : send_(std::move(send)) {}

    // A new connection's first number (the next frame carries sequence + 1).
    void Seed(uint16_t sequence);

    // One frame of the channel with the payload; false when the payload cannot be framed
    // or the send failed. On success `sent` (when given) receives the frame size.
    bool SendFrame(uint8_t channel, const PacketBuilder& payload, size_t* sent = nullptr);
    bool SendSnac(uint16_t family, uint16_t subtype, uint32_t requestId,
                  const PacketBuilder& payload, uint16_t flags, size_t* sent = nullptr);

private:
    bool SendLaidOut(uint8_t channel, const uint8_t* head, size_t headLength,
                     const uint8_t* payload, size_t length, size_t* sent);

    SendFunction send_;
    std::mutex mutex_;
    uint16_t sequence_ = 0;
};

}  // namespace zavrik
