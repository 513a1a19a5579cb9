#pragma once
// The stream layer: cuts the bytes of an XMPP stream into tokens (everything up to and
// including the next ">") and complete top-level elements (stanzas), counting only the
// tags named like the stanza. It never builds a tree and never looks at namespaces.
// An XmlStreamReader belongs to the one thread that reads its connection.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/Text.h"

namespace zavrik {

// Where the bytes come from: the connection implements it.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Waits for at least one byte and copies up to `capacity` bytes into `buffer`. Returns
    // how many were copied; 0 when the stream failed or ended.
    virtual size_t Receive(char* buffer, size_t capacity) = 0;
};

// What the reader tells its owner (the Account).
class XmlStreamEvents {
public:
    virtual ~XmlStreamEvents() = default;
    // Bytes taken from the stream into tokens (the traffic counter).
    virtual void OnBytesIn(size_t /*count*/) {}
    // The first token of an element arrived: the server is alive.
    virtual void OnActivity() {}
};

enum class XmlStreamFailure : uint8_t {
    None,
    Connection,  // the source failed or ended
    NotAStanza,  // an end tag (the stream's own) or bare text where a stanza should start
    TooLarge,    // a token or element passed the size limit
};

class XmlStreamReader {
public:
    // Large enough for a big roster or a vCard with a photo; a server needs no more.
    static constexpr size_t kDefaultMaxElement = size_t{8} << 20;

    explicit XmlStreamReader(ByteSource& source, XmlStreamEvents* events = nullptr,
                             size_t maxElement = kDefaultMaxElement);
    ~XmlStreamReader();
    XmlStreamReader(const XmlStreamReader&) = delete;
    XmlStreamReader& operator=(const XmlStreamReader&) = delete;

    // Everything after the previous ">" up to and including the next one.
    bool ReadToken(AString& token);

    // One complete top-level element and its name (see TagName). Character data holding a
    // ">" stays text, and a self-closing tag never changes the depth.
    bool ReadElement(AString& name, AString& elementText);

    // Why the last ReadToken or ReadElement returned false.
    XmlStreamFailure LastFailure() const { return failure_; }

    // Bytes received but not yet handed out. Must be 0 when the stream switches to TLS:
    // bytes a server sent ahead of the handshake were not protected by it.
    size_t BufferedBytes() const { return end_ - pos_; }

private:
    bool AppendToken(AString& text);
    bool Fill();

    ByteSource& source_;
    XmlStreamEvents* events_;
    size_t maxElement_;
    std::unique_ptr<char[]> buffer_;
    size_t pos_ = 0;
    size_t end_ = 0;
    XmlStreamFailure failure_ = XmlStreamFailure::None;
};

// The name of the last tag in a token: the bytes after its "<" (and after the "/" of an end
// tag) up to ">" or the first byte whose signed value is 32 or less, so the name of a
// self-closing tag without attributes ends with "/". True for a start tag; false for an end
// tag or a token without "<" (the name is then empty).
bool TagName(std::string_view token, AString& name);

}  // namespace zavrik
