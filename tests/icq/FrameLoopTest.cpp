/*
 * Feeds hand-built byte streams to RunFrameLoop and checks how the loop ends and what its handler
 * saw. Frame and Join build a stream, a StreamSource hands it out read by read, and a Recorder
 * turns the callbacks into a log string and two counters. Source and recorder are passed by
 * reference, so the recorder can be inspected once the loop has returned. A stream with no other
 * reason to stop ends in ReadFailed, because the source fails when its bytes run out.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "icq/FrameLoop.h"
#include "icq/LoginPackets.h"

namespace zavrik {
namespace {

using Bytes = std::vector<uint8_t>;

// Serves a fixed byte stream as the connection would, then fails like a closed socket.
class StreamSource {
public:
    explicit StreamSource(Bytes bytes) : bytes_(std::move(bytes)) {}
    bool operator()(void* buffer, size_t length) {
        // Compares with what is left instead of adding to position_, so a huge length cannot
        // overflow the sum; position_ never passes the size, so the subtraction cannot wrap.
        if (length > bytes_.size() - position_) {
            // The unread tail is thrown away, so a later read of one byte or more fails too.
            position_ = bytes_.size();
            return false;
        }
        std::memcpy(buffer, bytes_.data() + position_, length);
        position_ += length;
        return true;
    }

private:
    Bytes bytes_;
    size_t position_ = 0;
};

// Writes what reached it as short tokens: "1:4" sign-on of 4 bytes, "s19/6@10" SNAC
// (19, 6) with the reader at offset 10, "4:0" sign-off of 0 bytes, "bad" a TLV that
// did not fit.
class Recorder final : public FrameHandler {
public:
    void OnReceived(size_t bytes) override { received += bytes; }
    void OnFrame() override { ++frames; }
    FrameAction OnSignOn(PacketReader& reader) override {
        log += "1:" + std::to_string(reader.Size()) + " ";
        return FrameAction::Continue;
    }
    FrameAction OnSnac(PacketReader& reader, const SnacHeader& snac) override {
        log += "s" + std::to_string(snac.family) + "/" + std::to_string(snac.subtype) + "@" +
               std::to_string(reader.Cursor()) + " ";
        // A handler reading a TLV list to the end must stay inside the payload.
        while (!reader.AtEnd()) {
            TlvHeader tlv;
            AString value;
            // A header or value that does not fit ends the walk; without the break, a reader that
            // stays short of its end would be asked again and again.
            if (!reader.ReadTlvHeader(tlv) || !reader.ReadTlvValue(tlv, value)) {
                log += "bad ";
                break;
            }
        }
        return FrameAction::Continue;
    }
    FrameAction OnSignOff(PacketReader& reader) override {
        log += "4:" + std::to_string(reader.Size()) + " ";
        // Only a Rejected outcome stops the loop, so a reply with neither cookie nor error code
        // lets it read on.
        const LoginReply reply = ParseLoginReply(reader);
        return reply.outcome == LoginReply::Outcome::Rejected ? FrameAction::Stop
                                                              : FrameAction::Continue;
    }

    std::string log;
    size_t received = 0;
    int frames = 0;
};

// The six header bytes carry the payload length high byte first: four bytes on channel 1 give 2A
// 01 00 01 00 04. The sequence number is 0x0001 in each frame, so a joined stream repeats it.
Bytes Frame(uint8_t channel, const Bytes& payload, uint8_t marker = 0x2A) {
    Bytes frame = {marker,
                   channel,
                   0x00,
                   0x01,
                   static_cast<uint8_t>(payload.size() >> 8),
                   static_cast<uint8_t>(payload.size())};
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Ten bytes with the flags at zero, so no extra block follows and the reader stands at offset 10.
// The log prints family 0x13 in decimal, as s19/6@10.
const Bytes kSnac13_6 = {0x00, 0x13, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06};

struct Case {
    const char* name;
    Bytes stream;
    FrameLoopEnd end;
    const char* log;
};

// Everything a server or a man in the middle may send; the loop must end or go on as
// stated, and never read past a payload.
TEST(FrameLoopTest, RobustnessCorpus) {
    // Where flag 0x8000 is set, a block length is due at offset 10. Length 2 is skipped, 10 + 2 +
    // 2 = 14; length 9 exceeds the two bytes left, so the reader stays at 12, and two bytes are
    // too few for a TLV header, hence "bad".
    const Case cases[] = {
        {"empty keep-alive and sign-off are dispatched with empty readers",
         Join({Frame(5, {}), Frame(4, {})}), FrameLoopEnd::ReadFailed, "4:0 "},
        {"wrong start marker ends the loop", Join({Frame(1, {0, 0, 0, 1}, 0x2B), Frame(1, {})}),
         FrameLoopEnd::BadMarker, ""},
        {"truncated header", Bytes{0x2A, 0x02, 0x00}, FrameLoopEnd::ReadFailed, ""},
        {"truncated body", Bytes{0x2A, 0x02, 0x00, 0x01, 0x00, 0x20, 0x00, 0x13},
         FrameLoopEnd::ReadFailed, ""},
        {"channel 2 shorter than a SNAC header is dropped, the loop goes on",
         Join({Frame(2, {0x00, 0x13, 0x00}), Frame(1, {0, 0, 0, 1})}), FrameLoopEnd::ReadFailed,
         "1:4 "},
        {"extra block is skipped",
         Frame(2, Join({{0x00, 0x13, 0x00, 0x06, 0x80, 0x00, 0, 0, 0, 0, 0x00, 0x02, 0xEE, 0xEE},
                        {0x00, 0x01, 0x00, 0x00}})),
         FrameLoopEnd::ReadFailed, "s19/6@14 "},
        {"extra block that overruns is left; the SNAC goes on after its length",
         Frame(2, {0x00, 0x13, 0x00, 0x06, 0x80, 0x00, 0, 0, 0, 0, 0x00, 0x09, 0x00, 0x01}),
         FrameLoopEnd::ReadFailed, "s19/6@12 bad "},
        {"extra block without its length is dropped",
         Join({Frame(2, {0x00, 0x13, 0x00, 0x06, 0x80, 0x00, 0, 0, 0, 0, 0x00}),
               Frame(1, {0, 0, 0, 1})}),
         FrameLoopEnd::ReadFailed, "1:4 "},
        {"TLV length that overruns stops the handler, not the loop",
         Join({Frame(2, Join({kSnac13_6, {0x00, 0x05, 0xFF, 0xFF, 'a'}})), Frame(5, {})}),
         FrameLoopEnd::ReadFailed, "s19/6@10 bad "},
        {"login reply without a cookie or with an overrunning TLV is not a stop",
         Join({Frame(4, {0x00, 0x05, 0x00, 0x02, 'h', ':'}), Frame(4, {0x00, 0x06, 0x01, 0x00})}),
         FrameLoopEnd::ReadFailed, "4:6 4:4 "},
        {"an error code in channel 4 lets the handler stop",
         Join({Frame(4, {0x00, 0x08, 0x00, 0x02, 0x00, 0x05}), Frame(1, {0, 0, 0, 1})}),
         FrameLoopEnd::Stopped, "4:6 "},
        {"unknown channels are ignored", Join({Frame(9, {1, 2, 3}), Frame(3, {})}),
         FrameLoopEnd::ReadFailed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        StreamSource source(c.stream);
        EXPECT_EQ(RunFrameLoop(std::ref(source), recorder), c.end);
        EXPECT_EQ(recorder.log, c.log);
    }
}

TEST(FrameLoopTest, CountsEveryByteReadHeadersIncluded) {
    Recorder recorder;
    StreamSource source(Join({Frame(1, {0, 0, 0, 1}), Frame(2, kSnac13_6), Frame(5, {})}));
    RunFrameLoop(std::ref(source), recorder);
    // Header and payload of the three frames: 6 + 4, 6 + 10 and 6 + 0, which makes 32 bytes.
    EXPECT_EQ(recorder.received, 6u + 4 + 6 + 10 + 6);
    EXPECT_EQ(recorder.frames, 3);
}

}  // namespace
}  // namespace zavrik
