/*
 * Numbers and frames what an account sends. SendSnac puts an encoded SNAC header before its
 * payload, SendFrame adds none, and both end in SendLaidOut, which lays header, head and payload
 * out in one buffer and hands it to send_ in a single call. Seed sets the counter under the same
 * lock and belongs before a new connection's first frame.
 */
#include "icq/FlapSender.h"

#include "icq/FlapHeader.h"
#include "icq/FrameWriter.h"

namespace zavrik {

void FlapSender::Seed(uint16_t sequence) {
    std::lock_guard lock(mutex_);
    sequence_ = sequence;
}

bool FlapSender::SendLaidOut(uint8_t channel, const uint8_t* head, size_t headLength,
                             const uint8_t* payload, size_t length, size_t* sent) {
    const size_t body = headLength + length;
    if (body > 0xFFFF) {
        return false;  // the length field would wrap and desynchronise the stream
    }
    // The buffer fits the frame exactly, so none of the writes below is dropped: a 20-byte SNAC
    // payload gives 6 + 10 + 20 = 36.
    const auto frameSize = static_cast<uint32_t>(FlapHeader::kSize + body);
    FrameWriter writer(frameSize);
    std::lock_guard lock(mutex_);
    FlapHeader header;
    header.channel = channel;
    // The cast lets 65535 wrap to 0; after Seed(100) the first frame carries 101.
    header.sequence = static_cast<uint16_t>(sequence_ + 1);
    header.length = static_cast<uint16_t>(body);
    uint8_t encoded[FlapHeader::kSize];
    header.Encode(encoded);
    writer.Write(encoded, sizeof encoded);
    writer.Write(head, headLength);
    writer.Write(payload, length);
    // The number is used up even when the send fails: the connection is gone then.
    sequence_ = header.sequence;
    if (!send_(writer.Data(), writer.Position())) {
        return false;
    }
    if (sent != nullptr) {
        *sent = frameSize;
    }
    return true;
}

bool FlapSender::SendFrame(uint8_t channel, const PacketBuilder& payload, size_t* sent) {
    if (payload.Overflowed()) {
        return false;
    }
    return SendLaidOut(channel, nullptr, 0, payload.Data(), payload.Length(), sent);
}

bool FlapSender::SendSnac(uint16_t family, uint16_t subtype, uint32_t requestId,
                          const PacketBuilder& payload, uint16_t flags, size_t* sent) {
    // The limit is 65525, which with the 10-byte SNAC header just fills the 16-bit length. A
    // refusal here uses up no sequence number.
    if (payload.Overflowed() || payload.Length() > kMaxSnacPayload) {
        return false;
    }
    SnacHeader snac;
    snac.family = family;
    snac.subtype = subtype;
    snac.flags = flags;
    snac.requestId = requestId;
    uint8_t head[SnacHeader::kSize];
    snac.Encode(head);
    return SendLaidOut(kFlapSnac, head, sizeof head, payload.Data(), payload.Length(), sent);
}

}  // namespace zavrik
