/*
 * Tests the parser that turns XML text into a flat, numbered list of nodes, and the look-ups that
 * work on it. Parse fills an XmlDocument whose node 0 is a root without text; the other nodes name
 * their parent by index and point into the caller's text, so that text must outlive the look-ups.
 * An XmlRef pairs an index with its document, and the tests go from Root through NthChild and
 * ChildByName to the spans given by Attribute, FirstText and ElementText. What is missing comes
 * back as a null reference or null span, and the look-ups accept a null reference in turn.
 */
#include "xml/XmlDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/XmlText.h"

namespace zavrik {
namespace {

// The view points into the parsed text and is valid for as long as that text is. For an element it
// holds what stands between the angle brackets, attributes included, without a slash directly
// before the ">".
std::string_view TextOf(XmlRef ref) {
    return NodeText(ref).View();
}

// The document and the text it points into, kept together.
struct Parsed {
    // Parses the member and not the parameter, which has been moved from and is gone once the
    // constructor returns. A copy of a Parsed would hold nodes that still point into the
    // original's text, so use it in place.
    explicit Parsed(std::string source) : text(std::move(source)) { Parse(document, text); }
    XmlRef Root() const { return zavrik::Root(document); }
    // The first top-level node, or a null reference when the text yields no node.
    XmlRef Stanza() const { return NthChild(Root(), 0); }

    std::string text;
    XmlDocument document;
};

TEST(XmlDocumentTest, NodesPointIntoTheTextInDocumentOrder) {
    Parsed p("<message to='a@b'><body> hi &amp; bye </body><x/></message>");
    const XmlDocument& d = p.document;
    // The root, message, body, its text and x make five. ASSERT stops the test on another count,
    // because the loop below uses the count to index the four expected rows.
    ASSERT_EQ(d.Count(), 5u);
    EXPECT_EQ(d.Node(0).text, nullptr);
    EXPECT_EQ(d.Node(0).length, 0u);
    const struct {
        uint32_t parent;
        const char* text;
        bool element;
    } expected[] = {
        {0, "message to='a@b'", true},
        {1, "body", true},
        {2, "hi &amp; bye", false},
        {1, "x", true},
    };
    for (uint32_t i = 1; i < d.Count(); ++i) {
        const XmlNode& node = d.Node(i);
        EXPECT_EQ(node.parent, expected[i - 1].parent) << i;
        // The blanks around "hi &amp; bye" are gone, but the entity is still encoded: trimming
        // just moves the two ends of the node inwards, while decoding would need a copy.
        EXPECT_EQ(std::string_view(node.text, node.length), expected[i - 1].text) << i;
        EXPECT_EQ(d.IsElement(i), expected[i - 1].element) << i;
        // The nodes point into the caller's text, not into copies.
        EXPECT_GE(node.text, p.text.data());
        // Equality is allowed, since a node that reaches the end of the text ends one past its
        // last byte.
        EXPECT_LE(node.text + node.length, p.text.data() + p.text.size());
    }
    EXPECT_EQ(TextOf(p.Stanza()), "message to='a@b'");
}

TEST(XmlDocumentTest, TreeShapeOfMalformedAndUnusualText) {
    // The number before the colon is the parent's index: in "2:[x y]" the text belongs to node 2,
    // which is b, as a is node 1. In "<a/ ><b>" a blank parts the slash from the ">", so the
    // element stays open, keeps "a/ " as its text and takes b as its child. "<>" has an empty text
    // and is still a node, under which the next one hangs.
    const struct {
        const char* text;
        // Each node as "parent:text", text nodes in brackets.
        std::vector<std::string> nodes;
    } cases[] = {
        // Element b is never closed: the end tag of a closes both.
        {"<a><b></a><c/>", {"0:a", "1:b", "0:c"}},
        // An end tag that matches nothing closes everything and ends the text.
        {"<a><b></x><c/>", {"0:a", "1:b"}},
        {"</a><b/>", {}},
        // Top-level text is never stored; blank runs add nothing; text is trimmed.
        {"top <a>\r\n\t</a> text <b> x y </b>", {"0:a", "0:b", "2:[x y]"}},
        // A declaration is an ordinary element that holds everything after it.
        {"<?xml version='1.0'?>\n<skins><skin name='x'/></skins>",
         {"0:?xml version='1.0'?", "1:skins", "2:skin name='x'"}},
        // A ">" in character data is plain text.
        {"<body>a > b</body>", {"0:body", "1:[a > b]"}},
        // Cut off inside a start tag, inside text, and with "<" as the last byte.
        {"<a><b x='1", {"0:a", "1:b x='1"}},
        {"<a>text", {"0:a", "1:[text]"}},
        {"<a>text<", {"0:a", "1:[text]"}},
        {"<a/ ><b>", {"0:a/ ", "1:b"}},
        {"<>< a>", {"0:", "1: a"}},
        {"", {}},
        {"<", {}},
    };
    for (const auto& c : cases) {
        Parsed p(c.text);
        std::vector<std::string> nodes;
        // Starts at 1 to leave out the root, so a text without nodes gives an empty list.
        for (uint32_t i = 1; i < p.document.Count(); ++i) {
            const XmlNode& node = p.document.Node(i);
            std::string body(node.text, node.length);
            if (!p.document.IsElement(i)) {
                body = "[" + body + "]";
            }
            nodes.push_back(std::to_string(node.parent) + ":" + body);
        }
        EXPECT_EQ(nodes, c.nodes) << c.text;
    }
}

// The query element has six direct children: item a, the text "body", items, item b, item c and
// body. The tab in the third item ends its name just as a space would.
TEST(XmlDocumentTest, ChildLookupsSeeOnlyDirectChildrenWithTheWholeName) {
    Parsed p(
        "<iq><query xmlns='jabber:iq:roster'>"
        "<item jid='a'/>body <items/><item jid='b'><item jid='nested'/></item>"
        "<item\tjid='c'>x</item><body xml:lang='en'>t</body>"
        "</query></iq>");
    const XmlRef query = ChildByName(p.Stanza(), "query");
    ASSERT_FALSE(IsNull(query));

    std::vector<XmlRef> items;
    ChildrenByName(query, "item", items);
    std::vector<std::string_view> jids;
    for (XmlRef item : items) {
        jids.push_back(Attribute(item, "jid").View());
    }
    // The list keeps document order. It lacks "nested", which lies one level deeper, and the items
    // element, whose name merely starts with "item".
    EXPECT_EQ(jids, (std::vector<std::string_view>{"a", "b", "c"}));

    // A text that starts with the name is no element.
    EXPECT_EQ(TextOf(ChildByName(query, "body")), "body xml:lang='en'");
    EXPECT_TRUE(IsNull(ChildByName(query, "ite")));
    EXPECT_TRUE(IsNull(ChildByName(query, "bod")));
    EXPECT_TRUE(IsNull(ChildByName(p.Stanza(), "item")));
    // The vector still holds three references from the call above, so an empty result shows that
    // ChildrenByName clears it first.
    ChildrenByName(p.Stanza(), "item", items);
    EXPECT_TRUE(items.empty());

    // NthChild counts children of every kind.
    EXPECT_EQ(TextOf(NthChild(query, 0)), "item jid='a'");
    EXPECT_EQ(TextOf(NthChild(query, 1)), "body");
    EXPECT_EQ(TextOf(NthChild(query, 2)), "items");
    // The indices run from 0 to 5, so 6 is the first one past the end. A negative index is null
    // too and does not count from the back.
    EXPECT_TRUE(IsNull(NthChild(query, 6)));
    EXPECT_TRUE(IsNull(NthChild(query, -1)));
}

// A name may end at a space, at a line break, at the end of the node's text or at the end of the
// whole input.
TEST(XmlDocumentTest, NameMatchAcceptsTheBytesThatEndAName) {
    Parsed p("<r><success/><success xmlns='x'/><a\n/><b>t</b><cut");
    const XmlRef r = p.Stanza();
    // Two children match; the one without attributes stands first in the text and is the one
    // returned.
    EXPECT_EQ(TextOf(ChildByName(r, "success")), "success");
    EXPECT_EQ(TextOf(ChildByName(r, "a")), "a\n");
    EXPECT_EQ(TextOf(ChildByName(r, "b")), "b");
    // Cut off at the end of the text.
    EXPECT_EQ(TextOf(ChildByName(r, "cut")), "cut");
    std::vector<XmlRef> all;
    ChildrenByName(r, "success", all);
    EXPECT_EQ(all.size(), 2u);
}

TEST(XmlDocumentTest, FirstTextIsTheRawCharacterData) {
    Parsed p("<message><x/><body>a &amp; b</body><empty/></message>");
    // The span shows the bytes as they stand in the source. Decoding is a separate step that makes
    // a new wide string.
    const XmlSpan body = FirstText(ChildByName(p.Stanza(), "body"));
    EXPECT_EQ(body.View(), "a &amp; b");
    EXPECT_EQ(DecodeXmlText(body.View()), u"a & b");
    // An element without character data has no text node, so the result is a null span and not an
    // empty one. ElementText differs here, as the next test shows.
    EXPECT_TRUE(IsNull(FirstText(ChildByName(p.Stanza(), "empty"))));
    // The stanza's own children are elements only.
    EXPECT_TRUE(IsNull(FirstText(p.Stanza())));
}

// Text nodes are trimmed and blank runs have none, so the result cannot be the text of a node. The
// span runs from the end of the start tag to the next "<" or the end of the input: " up to
// <b>the</b> tag" gives " up to ". An element that exists but is empty, "<body/>" included, gives
// an empty span that is not null.
TEST(XmlDocumentTest, ElementTextKeepsEveryBlank) {
    const struct {
        const char* stanza;
        const char* text;  // null: no element text
    } cases[] = {
        {"<m><body>  two  </body></m>", "  two  "},
        {"<m><body xml:lang='en'>\r\n\tx\n\n</body></m>", "\r\n\tx\n\n"},
        {"<m><body>a &amp; b </body></m>", "a &amp; b "},
        {"<m><body>   </body></m>", "   "},
        {"<m><body></body></m>", ""},
        {"<m><body/></m>", ""},
        {"<m><body> up to <b>the</b> tag</body></m>", " up to "},
        {"<m><body> cut off", " cut off"},
    };
    for (const auto& c : cases) {
        Parsed p(c.stanza);
        const XmlSpan text = ElementText(ChildByName(p.Stanza(), "body"));
        ASSERT_FALSE(IsNull(text)) << c.stanza;
        EXPECT_EQ(text.View(), c.text) << c.stanza;
    }
    Parsed p("<m>x<body>y</body></m>");
    // Null is kept for a reference that is no element: a child that was not found, or a text node.
    EXPECT_TRUE(IsNull(ElementText(ChildByName(p.Stanza(), "none"))));
    EXPECT_TRUE(IsNull(ElementText(NthChild(p.Stanza(), 0))));  // a text node
}

// The name must stand as an attribute of its own. In x, the "name=1" inside the value of a and the
// tail of data-name are passed over before name = "3" is found, with blanks around the equals sign
// and double quotes. In y the unquoted value of name counts as none, yet the attribute behind it
// is still found. A quote left open (z) or a missing value (w) gives null.
TEST(XmlDocumentTest, AttributeFindsTheWholeNameOnly) {
    Parsed p(
        "<r><item jid='romeo@example.net' name='Romeo'/>"
        "<x a='name=1' data-name=\"2\" name = \"3\" empty='' xml:lang='ru'/>"
        "<y name=bare other='z'/><z name='open/><w name/><v =' name='q'/>"
        "<text-holder>name='no'</text-holder></r>");
    const XmlRef item = NthChild(p.Stanza(), 0);
    const XmlRef x = NthChild(p.Stanza(), 1);
    const XmlRef y = NthChild(p.Stanza(), 2);
    const XmlRef z = NthChild(p.Stanza(), 3);
    const XmlRef w = NthChild(p.Stanza(), 4);
    const XmlRef v = NthChild(p.Stanza(), 5);
    // The character data "name='no'" looks like an attribute, but this reference is a text node,
    // which has none.
    const XmlRef text = NthChild(NthChild(p.Stanza(), 6), 0);
    const struct {
        XmlRef ref;
        const char* name;
        const char* value;  // nullptr: null span
    } cases[] = {
        {item, "name", "Romeo"},
        {item, "jid", "romeo@example.net"},
        {item, "am", nullptr},
        {item, "item", nullptr},
        {x, "name", "3"},
        {x, "a", "name=1"},
        {x, "data-name", "2"},
        {x, "empty", ""},
        {x, "xml:lang", "ru"},
        {x, "lang", nullptr},
        {x, "", nullptr},
        {y, "name", nullptr},
        {y, "other", "z"},
        {z, "name", nullptr},
        {w, "name", nullptr},
        // " name=" is the value of a nameless attribute.
        {v, "name", nullptr},
        {text, "name", nullptr},
        {Root(p.document), "name", nullptr},
        {XmlRef{}, "name", nullptr},
    };
    for (const auto& c : cases) {
        const XmlSpan span = Attribute(c.ref, c.name);
        // A null span means there is no such attribute, while empty='' gives a span that is empty
        // but not null. The branch also keeps a null c.value away from the comparison below, where
        // making a view from it would be undefined.
        if (c.value == nullptr) {
            EXPECT_TRUE(IsNull(span)) << c.name << " = " << span.View();
        } else {
            EXPECT_FALSE(IsNull(span)) << c.name;
            EXPECT_EQ(span.View(), c.value) << c.name;
        }
    }
}

// Length and bytes must both agree: 4 bytes give "PLAI" and 6 give "PLAINX", and neither equals
// "PLAIN". A null span does not even equal "", while a span of length 0 at a real address does.
TEST(XmlDocumentTest, SpanIsComparesForEquality) {
    const char text[] = "PLAINX";
    const struct {
        XmlSpan span;
        const char* literal;
        bool expected;
    } cases[] = {
        {{text, 5}, "PLAIN", true},  {{text, 4}, "PLAIN", false}, {{text, 6}, "PLAIN", false},
        {{text, 0}, "PLAIN", false}, {{text, 0}, "", true},       {{}, "", false},
        {{}, "PLAIN", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpanIs(c.span, c.literal), c.expected) << c.span.View() << " / " << c.literal;
    }
}

TEST(XmlDocumentTest, NullReferencesGiveNullResults) {
    XmlDocument d;
    // A document that has not been parsed into holds the root alone, so index 1 is the first one
    // out of range and counts as null, like a reference without a document.
    const XmlRef refs[] = {XmlRef{}, XmlRef{1, &d}, XmlRef{1000, &d}};
    for (XmlRef ref : refs) {
        EXPECT_TRUE(IsNull(ref));
        EXPECT_TRUE(IsNull(NthChild(ref, 0)));
        EXPECT_TRUE(IsNull(ChildByName(ref, "a")));
        EXPECT_TRUE(IsNull(FirstText(ref)));
        EXPECT_TRUE(IsNull(Attribute(ref, "a")));
        // Filled with three entries beforehand, so that an empty list proves it is cleared even
        // when the reference is null.
        std::vector<XmlRef> list(3);
        ChildrenByName(ref, "a", list);
        EXPECT_TRUE(list.empty());
    }
    EXPECT_FALSE(IsNull(Root(d)));
    // A null pointer is taken as no text, whatever length comes with it, and the document keeps
    // just its root.
    Parse(d, nullptr, 10);
    EXPECT_EQ(d.Count(), 1u);
}

TEST(XmlDocumentTest, ReparsingReplacesTheNodes) {
    XmlDocument d;
    // Named strings, because the nodes point into them and TextOf reads from the second one after
    // Parse has returned.
    const std::string first = "<a><b/><c/></a>";
    const std::string second = "<z/>";
    Parse(d, first);
    EXPECT_EQ(d.Count(), 4u);
    Parse(d, second);
    // The two nodes are the root and z; a parse that appended to the old nodes would count five.
    ASSERT_EQ(d.Count(), 2u);
    EXPECT_EQ(TextOf(NthChild(Root(d), 0)), "z");
    Parse(d, "<y><x/></y>");
    EXPECT_EQ(d.Count(), 3u);
}

// Deep nesting needs no call stack, and closing it at once is one walk.
TEST(XmlDocumentTest, DeepAndWideInputStaysLinear) {
    constexpr int kDepth = 200000;
    std::string deep;
    for (int i = 0; i < kDepth; ++i) {
        deep += "<a>";
    }
    deep += "x";
    // No b is open, so the first of these end tags closes all 200000 elements and ends the text. A
    // fresh walk over the open elements for each end tag would take 40 billion steps.
    for (int i = 0; i < kDepth; ++i) {
        deep += "</b>";
    }
    Parsed p(deep);
    // The elements take indices 1 to 200000 and the text x takes 200001; with the root that makes
    // 200002. The text's parent is the innermost element.
    EXPECT_EQ(p.document.Count(), static_cast<uint32_t>(kDepth + 2));
    EXPECT_EQ(p.document.Node(kDepth + 1).parent, static_cast<uint32_t>(kDepth));

    std::string wide = "<q>";
    for (int i = 0; i < kDepth; ++i) {
        wide += "<item jid='x'/>";
    }
    wide += "</q>";
    Parsed w(wide);
    std::vector<XmlRef> items;
    ChildrenByName(w.Stanza(), "item", items);
    EXPECT_EQ(items.size(), static_cast<size_t>(kDepth));
}

// Every prefix of a real stanza parses, and every look-up on it stays inside the text
// (the sanitizer builds check the bounds).
TEST(XmlDocumentTest, EveryPrefixOfAStanzaIsSafeToQuery) {
    const std::string stanza =
        "<?xml version='1.0'?><iq type='result' id='1'><query xmlns='jabber:iq:roster'>"
        "<item jid='a@b' name='&lt;A&gt;' subscription='both'><group>G</group></item>"
        "</query></iq>";
    XmlDocument d;
    std::vector<XmlRef> list;
    for (size_t n = 0; n <= stanza.size(); ++n) {
        // A copy of exactly n bytes, so that reading past it is caught.
        const std::string prefix = stanza.substr(0, n);
        // The nodes of the previous round point into a string that is gone by now; Parse replaces
        // them before anything reads them.
        Parse(d, prefix);
        // Starts at 0, so the root and the text nodes are queried like the elements. The results
        // are dropped, because the test is about where the calls read and not about what they
        // find.
        for (uint32_t i = 0; i < d.Count(); ++i) {
            const XmlRef ref{i, &d};
            Attribute(ref, "name");
            Attribute(ref, "subscription");
            FirstText(ref);
            ChildByName(ref, "item");
            ChildrenByName(ref, "group", list);
            NthChild(ref, 1);
        }
    }
}

}  // namespace
}  // namespace zavrik
