#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/targets/FuzzInput.h"
#include "fuzz/targets/FuzzTargets.h"
#include "xml/XmlDocument.h"
#include "xml/XmlStream.h"

namespace zavrik::fuzz {
namespace {

// Hands the stream out in pieces whose sizes follow a short pattern, as a connection does.
class PatternSource : public ByteSource {
public:
    PatternSource(std::string_view bytes, std::string_view pattern)
        : bytes_(bytes), pattern_(pattern) {}

    size_t Receive(char* buffer, size_t capacity) override {
        size_t piece = capacity;
        if (!pattern_.empty()) {
            piece = static_cast<uint8_t>(pattern_[next_++ % pattern_.size()]) + 1;
        }
        const size_t n = std::min({piece, capacity, bytes_.size() - pos_});
        std::memcpy(buffer, bytes_.data() + pos_, n);
        pos_ += n;
        return n;
    }

private:
    std::string_view bytes_;
    std::string_view pattern_;
    size_t pos_ = 0;
    size_t next_ = 0;
};

class Counter : public XmlStreamEvents {
public:
    void OnBytesIn(size_t count) override { bytes += count; }
    size_t bytes = 0;
};

struct Result {
    bool ok;
    XmlStreamFailure failure;
    AString name;
    AString text;
    bool operator==(const Result&) const = default;
};

// What the engine does with a stanza: parse it and look at its first element.
void LookAtStanza(const AString& text) {
    XmlDocument document;
    Parse(document, text);
    const XmlRef stanza = NthChild(Root(document), 0);
    Attribute(stanza, "id");
    Attribute(stanza, "type");
    FirstText(ChildByName(stanza, "body"));
}

// Reads until the stream ends or breaks the way the engine would give up on it; a stream that
// is merely not a stanza is read on, to reach the stream layer's later states too.
std::vector<Result> ReadAll(std::string_view bytes, std::string_view pattern, size_t limit,
                            bool parse, size_t& counted) {
    PatternSource source(bytes, pattern);
    Counter counter;
    XmlStreamReader reader(source, &counter, limit);
    std::vector<Result> results;
    for (size_t i = 0; i <= bytes.size(); ++i) {
        Result r{};
        r.ok = reader.ReadElement(r.name, r.text);
        r.failure = reader.LastFailure();
        ZAVRIK_FUZZ_CHECK(r.ok == (r.failure == XmlStreamFailure::None));
        ZAVRIK_FUZZ_CHECK(r.text.size() <= limit);
        // What a failed read leaves in the text depends on where the pieces were cut.
        if (r.failure == XmlStreamFailure::TooLarge) {
            r.text.clear();
        }
        if (r.ok && parse) {
            LookAtStanza(r.text);
        }
        results.push_back(std::move(r));
        if (results.back().failure == XmlStreamFailure::Connection ||
            results.back().failure == XmlStreamFailure::TooLarge) {
            break;
        }
    }
    counted = counter.bytes;
    return results;
}

}  // namespace

// Control bytes: the element size limit and the chunk pattern; the rest is the stream.
int XmlStreamTarget(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const size_t limit = 1 + size_t{input.Byte()} * 16;
    const std::string_view pattern = input.Bytes(input.Byte() % 8);
    const std::string_view stream = input.Rest();

    size_t countedWhole = 0;
    size_t countedPieces = 0;
    const std::vector<Result> whole = ReadAll(stream, {}, limit, true, countedWhole);
    const std::vector<Result> pieces = ReadAll(stream, pattern, limit, false, countedPieces);
    // The way the bytes arrive must not change what is read.
    ZAVRIK_FUZZ_CHECK(whole == pieces);
    ZAVRIK_FUZZ_CHECK(countedWhole <= stream.size());
    if (whole.back().failure == XmlStreamFailure::Connection) {
        // Read to the end: every byte was counted once.
        ZAVRIK_FUZZ_CHECK(countedWhole == stream.size());
        ZAVRIK_FUZZ_CHECK(countedPieces == stream.size());
    }

    // Tokens one by one see the same stream.
    PatternSource source(stream, pattern);
    XmlStreamReader reader(source);
    AString token;
    size_t total = 0;
    while (reader.ReadToken(token)) {
        ZAVRIK_FUZZ_CHECK(!token.empty() && token.back() == '>');
        total += token.size();
        AString name;
        TagName(token, name);
    }
    ZAVRIK_FUZZ_CHECK(total <= stream.size());
    return 0;
}

}  // namespace zavrik::fuzz
