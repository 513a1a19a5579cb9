#pragma once
// The frame-receive loop every OSCAR connection runs: read a FLAP header and its
// payload, hand them to the connection's handler by channel, until a read fails, the
// start marker is wrong or a handler asks to stop. Runs on the reading thread only.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "icq/FlapHeader.h"
#include "icq/PacketReader.h"

namespace zavrik {

enum class FrameAction { Continue, Stop };

// What a connection does with its frames. Readers are positioned at the payload (for
// SNACs: after the header and any extra block).
class FrameHandler {
public:
    virtual ~FrameHandler() = default;
    // Bytes taken off the connection (headers included).
    virtual void OnReceived(size_t bytes) = 0;
    // A whole frame has arrived, before it is dispatched.
    virtual void OnFrame() {}
    virtual FrameAction OnSignOn(PacketReader& reader) = 0;
    virtual FrameAction OnSnac(PacketReader& reader, const SnacHeader& snac) = 0;
    virtual FrameAction OnSignOff(PacketReader& reader) = 0;
};

enum class FrameLoopEnd {
    ReadFailed,  // the connection ended or broke
    BadMarker,   // a frame without the 0x2A start marker: the stream is lost
    Stopped,     // a handler asked to stop
};

// Fills exactly `length` bytes or fails (the connection's ReceiveExact).
using ReceiveFunction = std::function<bool(void* buffer, size_t length)>;

FrameLoopEnd RunFrameLoop(const ReceiveFunction& receive, FrameHandler& handler);

}  // namespace zavrik
