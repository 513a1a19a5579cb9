/*
 * Tests the reader that cuts a byte stream into tokens and whole XML elements. XmlStreamReader
 * pulls bytes from a ByteSource; ReadToken returns what comes up to the next ">", and ReadElement
 * goes on to the end tag that closes the element it began with. When a read returns false,
 * LastFailure tells a stream that ran out from a token that starts no stanza and from input over
 * the size limit. MemorySource plays the connection and can hand out tiny pieces, so that tags
 * arrive split. The text of an element can go straight to Parse.
 */
#include "xml/XmlStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "xml/XmlDocument.h"

namespace zavrik {
namespace {

// Hands out a fixed text in chunks of at most `chunk` bytes, then reports the end.
class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string text, size_t chunk = 4096)
        : text_(std::move(text)), chunk_(chunk) {}

    // Gives the smallest of the buffer, the chunk and what is left. Once pos_ reaches the end this
    // is 0, which the reader reports as a Connection failure; a chunk of 0 would look like the end
    // at once.
    size_t Receive(char* buffer, size_t capacity) override {
        const size_t n = std::min({capacity, chunk_, text_.size() - pos_});
        std::memcpy(buffer, text_.data() + pos_, n);
        pos_ += n;
        return n;
    }

private:
    std::string text_;
    size_t chunk_;
    size_t pos_ = 0;
};

class CountingEvents : public XmlStreamEvents {
public:
    void OnBytesIn(size_t count) override { bytes += count; }
    void OnActivity() override { ++activity; }

    size_t bytes = 0;
    int activity = 0;
};

struct Element {
    std::string name;
    std::string text;
    bool operator==(const Element&) const = default;
};

// Reads elements until ReadElement fails.
std::vector<Element> ReadAll(XmlStreamReader& reader) {
    std::vector<Element> elements;
    Element e;
    // An element is stored after its read succeeded, so one that was cut off is not in the list.
    // The caller can then ask LastFailure why the list ended.
    while (reader.ReadElement(e.name, e.text)) {
        elements.push_back(e);
    }
    return elements;
}

class XmlStreamChunkTest : public testing::TestWithParam<size_t> {};

// Text in front of a tag shares its token, as "hi &amp; you</body>" shows. After the last token
// the source has no more bytes, so the loop ends with Connection.
TEST_P(XmlStreamChunkTest, TokensEndAfterEachGreaterThanSign) {
    MemorySource source("<message to='x'><body>hi &amp; you</body></message>", GetParam());
    XmlStreamReader reader(source);
    std::vector<std::string> tokens;
    AString token;
    while (reader.ReadToken(token)) {
        tokens.push_back(token);
    }
    EXPECT_EQ(tokens, (std::vector<std::string>{"<message to='x'>", "<body>", "hi &amp; you</body>",
                                                "</message>"}));
    EXPECT_EQ(reader.LastFailure(), XmlStreamFailure::Connection);
}

// An inner message must not end the outer one: the self-closing one opens nothing, and the other
// uses up the first end tag. Blanks between stanzas stay at the front of the next element's text.
// "<presence/>" is named "presence/", since nothing parts the slash from the name, while a blank
// ends the name in "<presence type='unavailable'/>".
TEST_P(XmlStreamChunkTest, ElementsAreCutAtTheEndTagOfTheirOwnName) {
    const std::string stream =
        "<message><body>a</body></message>"
        "\n  <presence/><presence type='unavailable'/>"
        "<iq type='result'><query><item jid='a'/></query></iq>"
        // Nested elements of the same name, self-closing or not.
        "<message><message a='1'/><x><message>in</message></x></message>"
        // Character data and attribute values that hold a ">".
        "<message><body>1 > 0 and 2 >= 1</body></message>"
        "<iq note='a>b'><q/></iq>"
        "</stream:stream>";
    MemorySource source(stream, GetParam());
    XmlStreamReader reader(source);
    const std::vector<Element> expected = {
        {"message", "<message><body>a</body></message>"},
        {"presence/", "\n  <presence/>"},
        {"presence", "<presence type='unavailable'/>"},
        {"iq", "<iq type='result'><query><item jid='a'/></query></iq>"},
        {"message", "<message><message a='1'/><x><message>in</message></x></message>"},
        {"message", "<message><body>1 > 0 and 2 >= 1</body></message>"},
        {"iq", "<iq note='a>b'><q/></iq>"},
    };
    EXPECT_EQ(ReadAll(reader), expected);
    // The stream's own end tag is no stanza.
    EXPECT_EQ(reader.LastFailure(), XmlStreamFailure::NotAStanza);
}

// A chunk of 1 splits a tag between any two of its bytes, 3 puts the cuts at shifting places, and
// 4096 is longer than either test text.
INSTANTIATE_TEST_SUITE_P(Chunks, XmlStreamChunkTest, testing::Values(1, 3, 4096));

TEST(XmlStreamTest, TagNameOfTheLastTagInAToken) {
    // The result is false for an end tag and also when there is no tag; the empty name tells the
    // second case apart. A byte outside ASCII ends the name, so "<a\xD0\x9F>" gives "a".
    const struct {
        const char* token;
        bool start;
        const char* name;
    } cases[] = {
        {"<message>", true, "message"},
        {"</message>", false, "message"},
        {"text</body>", false, "body"},
        {"<success/>", true, "success/"},
        {"<presence type='x'/>", true, "presence"},
        {"<stream:stream to='x'>", true, "stream:stream"},
        {"<a\tb>", true, "a"},
        {"<a\xD0\x9F>", true, "a"},
        {"<>", true, ""},
        {"no tag>", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        // Preset so that the rows with an empty name prove the old value is overwritten.
        AString name = "old";
        EXPECT_EQ(TagName(c.token, name), c.start) << c.token;
        EXPECT_EQ(name, c.name) << c.token;
    }
}

// Activity is reported once for a whole element: d lies inside c and adds nothing, and neither
// does the last read, which fails. The byte count covers all 25 bytes, the two leading blanks
// included.
TEST(XmlStreamTest, CountsBytesAndActivityPerElement) {
    const std::string stream = "  <a>x</a><b/><c><d/></c>";
    MemorySource source(stream, 2);
    CountingEvents events;
    XmlStreamReader reader(source, &events);
    EXPECT_EQ(ReadAll(reader).size(), 3u);
    EXPECT_EQ(events.bytes, stream.size());
    EXPECT_EQ(events.activity, 3);
}

TEST(XmlStreamTest, ElementTextIsAValidDocument) {
    MemorySource source(
        " <message from='a@b/r'><body>x &lt; y</body></message>\n<presence from='c'/>");
    XmlStreamReader reader(source);
    AString name, text;
    XmlDocument document;
    ASSERT_TRUE(reader.ReadElement(name, text));
    Parse(document, text);
    const XmlRef message = NthChild(Root(document), 0);
    EXPECT_EQ(Attribute(message, "from").View(), "a@b/r");
    EXPECT_EQ(FirstText(ChildByName(message, "body")).View(), "x &lt; y");
    // The reference to the first stanza and its spans point into text, which this call overwrites,
    // so the checks on them have to come before it.
    ASSERT_TRUE(reader.ReadElement(name, text));
    Parse(document, text);
    // The newline before presence is top-level text, which Parse does not store, so the stanza is
    // still child 0.
    EXPECT_EQ(Attribute(NthChild(Root(document), 0), "from").View(), "c");
}

// Neither has an end tag, so a reader that waited for one would swallow the rest of the stream.
// XmlDocument differs here: it makes what follows a declaration its child.
TEST(XmlStreamTest, DeclarationsAndCommentsStandAlone) {
    MemorySource source("<?xml version='1.0'?><!-- note --><a/>");
    XmlStreamReader reader(source);
    const std::vector<Element> expected = {
        {"?xml", "<?xml version='1.0'?>"}, {"!--", "<!-- note -->"}, {"a/", "<a/>"}};
    EXPECT_EQ(ReadAll(reader), expected);
}

// The first token is "text >", which holds no tag, so the read fails there and does not go on to
// the element behind it.
TEST(XmlStreamTest, BareTextWhereAStanzaShouldStartIsNoStanza) {
    MemorySource source("text > <a/>");
    XmlStreamReader reader(source);
    AString name, text;
    EXPECT_FALSE(reader.ReadElement(name, text));
    EXPECT_EQ(reader.LastFailure(), XmlStreamFailure::NotAStanza);
}

TEST(XmlStreamTest, OversizedInputEndsTheStreamWithinTheLimit) {
    constexpr size_t kLimit = 256;
    const std::string attributes(100000, 'a');  // one endless start tag
    std::string nested;                         // an element that never closes
    for (int i = 0; i < 10000; ++i) {
        nested += "<m>";
    }
    std::string sameName = "<m>";  // depth that only grows
    for (int i = 0; i < 10000; ++i) {
        sameName += "<m>x</m><m>";
    }
    // Three ways to grow without an end: a token that has no ">", an s that is never closed, and
    // rounds that open m twice but close it once, so that the depth rises by one each time.
    for (const std::string& hostile : {"<m " + attributes, "<s>" + nested, sameName}) {
        MemorySource source(hostile, 7);
        XmlStreamReader reader(source, nullptr, kLimit);
        AString name, text;
        EXPECT_FALSE(reader.ReadElement(name, text));
        EXPECT_EQ(reader.LastFailure(), XmlStreamFailure::TooLarge);
        EXPECT_LE(text.size(), kLimit);
    }
    // At the limit exactly an element still fits.
    const std::string fits = "<m>" + std::string(kLimit - 7, 'x') + "</m>";
    MemorySource source(fits);
    XmlStreamReader reader(source, nullptr, kLimit);
    AString name, text;
    EXPECT_TRUE(reader.ReadElement(name, text));
    EXPECT_EQ(text, fits);
}

// A session cut off at every byte ends cleanly: whole elements come out as they are, the
// rest is a connection failure.
TEST(XmlStreamTest, SessionCutAtEveryByte) {
    const std::string session =
        "<?xml version='1.0'?><stream:stream xmlns='jabber:client' id='1'>"
        "<stream:features><mechanisms><mechanism>PLAIN</mechanism></mechanisms>"
        "</stream:features><success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>"
        "<iq type='result' id='b'><bind><jid>a@b/\xD0\x9F</jid></bind></iq>"
        "<message><body>&lt;3 > 2</body></message></stream:stream>";
    MemorySource whole(session);
    XmlStreamReader full(whole);
    AString header;
    // The declaration and the opening stream tag are read as tokens. The stream element ends with
    // the session, so ReadElement would take all the stanzas as its content.
    ASSERT_TRUE(full.ReadToken(header));
    ASSERT_TRUE(full.ReadToken(header));
    const std::vector<Element> all = ReadAll(full);
    ASSERT_EQ(all.size(), 4u);

    // The full length is left out: with the last ">" present, the reader would see the stream's
    // end tag and report NotAStanza. One byte less leaves that tag incomplete, hence Connection.
    for (size_t cut = 0; cut < session.size(); ++cut) {
        MemorySource source(session.substr(0, cut), 5);
        XmlStreamReader reader(source);
        std::vector<Element> got;
        // When the cut falls within the first two tokens, got stays empty and the failure comes
        // from ReadToken.
        if (reader.ReadToken(header) && reader.ReadToken(header)) {
            got = ReadAll(reader);
        }
        ASSERT_EQ(reader.LastFailure(), XmlStreamFailure::Connection) << cut;
        // Must hold before std::equal runs, which reads as many elements from all as got has.
        ASSERT_LE(got.size(), all.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin())) << cut;
    }
}

// The source offers up to 4096 bytes at once, so both elements arrive together. The first is
// returned, and the 11 bytes of the second wait in the buffer for the next ReadElement.
TEST(XmlStreamTest, BytesAfterAnElementStayBuffered) {
    MemorySource source("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/><injected/>");
    XmlStreamReader reader(source);
    AString name, text;
    ASSERT_TRUE(reader.ReadElement(name, text));
    EXPECT_EQ(name, "proceed");
    EXPECT_EQ(reader.BufferedBytes(), std::strlen("<injected/>"));
    ASSERT_TRUE(reader.ReadElement(name, text));
    EXPECT_EQ(reader.BufferedBytes(), 0u);
}

}  // namespace
}  // namespace zavrik
