#include "icq/FrameLoop.h"

#include <vector>

namespace zavrik {
namespace {

FrameAction DispatchFrame(uint8_t channel, PacketReader& reader, FrameHandler& handler) {
    switch (channel) {
        case kFlapSignOn:
            return handler.OnSignOn(reader);
        case kFlapSnac: {
            uint8_t head[SnacHeader::kSize];
            if (!reader.Read(head, sizeof head)) {
                return FrameAction::Continue;  // too short for a SNAC: dropped
            }
            const SnacHeader snac = SnacHeader::Decode(head);
            if ((snac.flags & SnacHeader::kExtraBlock) != 0) {
                uint16_t extra = 0;
                if (!reader.ReadU16(extra)) {
                    return FrameAction::Continue;
                }
                // A block that overruns is left in place; the handler's own reads stay
                // bounded by the payload.
                reader.Skip(extra);
            }
            return handler.OnSnac(reader, snac);
        }
        case kFlapSignOff:
            return handler.OnSignOff(reader);
        default:
            return FrameAction::Continue;  // keep-alives and unknown channels
    }
}

}  // namespace

FrameLoopEnd RunFrameLoop(const ReceiveFunction& receive, FrameHandler& handler) {
    std::vector<uint8_t> payload;
    for (;;) {
        uint8_t head[FlapHeader::kSize];
        if (!receive(head, sizeof head)) {
            return FrameLoopEnd::ReadFailed;
        }
        handler.OnReceived(sizeof head);
        const FlapHeader header = FlapHeader::Decode(head);
        if (header.marker != kFlapMarker) {
            return FrameLoopEnd::BadMarker;
        }
        // At most the frame's own 16-bit length is ever allocated.
        payload.resize(header.length);
        if (header.length != 0 && !receive(payload.data(), header.length)) {
            return FrameLoopEnd::ReadFailed;
        }
        handler.OnReceived(header.length);
        handler.OnFrame();
        PacketReader reader(payload.data(), payload.size());
        if (DispatchFrame(header.channel, reader, handler) == FrameAction::Stop) {
            return FrameLoopEnd::Stopped;
        }
    }
}

}  // namespace zavrik
