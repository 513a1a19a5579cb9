#pragma once
// The document layer: one piece of XML text (a stanza, a skin file, a smiley map) as a flat
// array of nodes that point into the text without copying it. Malformed text still yields
// some tree; look-ups then return null references or spans. A document is used by one
// thread at a time; it has no shared state.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/Text.h"

namespace zavrik {

// One node. An element's text starts at its name and runs up to, not including, the ">" of
// its start tag (or the "/" of a self-closing tag); a text node's text is its character
// data without leading and trailing bytes up to 32, entities left as they are.
struct XmlNode {
    uint32_t parent = 0;  // index of the enclosing node; 0 at the top level
    const char* text = nullptr;
    uint32_t length = 0;
};

// Node 0 is an empty root placeholder; the other nodes follow in document order, so the
// descendants of a node come right after it. The document owns only its nodes: the parsed
// text belongs to the caller and must outlive every look-up.
class XmlDocument {
public:
    XmlDocument() : nodes_(1) {}

    uint32_t Count() const { return static_cast<uint32_t>(nodes_.size()); }
    const XmlNode& Node(uint32_t index) const { return nodes_[index]; }
    const XmlNode* begin() const { return nodes_.data(); }
    const XmlNode* end() const { return nodes_.data() + nodes_.size(); }

    // False for the root placeholder and for text nodes.
    bool IsElement(uint32_t index) const;
    // One past the last byte of the parsed text.
    const char* TextEnd() const { return textEnd_; }

private:
    friend void Parse(XmlDocument& document, const char* text, size_t length);

    std::vector<XmlNode> nodes_;
    const char* textBegin_ = nullptr;
    const char* textEnd_ = nullptr;
};

// A reference to one node; null when it has no document or its index is out of range.
struct XmlRef {
    uint32_t index = 0;
    const XmlDocument* document = nullptr;
};

// A piece of the parsed text; the null span has no pointer, an empty one may exist.
struct XmlSpan {
    const char* text = nullptr;
    uint32_t length = 0;

    std::string_view View() const {
        return text ? std::string_view(text, length) : std::string_view();
    }
};

// Rebuilds the document from the text. Texts longer than 4 GiB - 1 are cut there.
void Parse(XmlDocument& document, const char* text, size_t length);
inline void Parse(XmlDocument& document, std::string_view text) {
    Parse(document, text.data(), text.size());
}
inline void Parse(XmlDocument& document, const char* text) {
    Parse(document, std::string_view(text ? text : ""));
}
// The document would point into a temporary.
void Parse(XmlDocument& document, AString&& text) = delete;

inline XmlRef Root(const XmlDocument& document) {
    return {0, &document};
}

bool IsNull(XmlRef ref);
inline bool IsNull(XmlSpan span) {
    return span.text == nullptr;
}

// The n-th (from 0) direct child of any kind.
XmlRef NthChild(XmlRef ref, int32_t n);
// The first / every direct child element whose name is `name` (the name must be followed
// by a blank, "/" or ">" in the node's text).
XmlRef ChildByName(XmlRef ref, std::string_view name);
void ChildrenByName(XmlRef ref, std::string_view name, std::vector<XmlRef>& children);
// The first direct child that is a text node.
XmlSpan FirstText(XmlRef ref);
// An element's character data exactly as written, blanks and line breaks included (text
// nodes lose their outer blanks): from the end of its start tag up to the next tag. Empty
// for a self-closing element; null when the reference is no element.
XmlSpan ElementText(XmlRef ref);
// The value of the attribute with exactly this name, between its quotes and without entity
// decoding; null when the node is no element or has no such attribute with a quoted value.
XmlSpan Attribute(XmlRef ref, std::string_view name);
// The node's own text (for an element: name and attributes); null for a null reference.
XmlSpan NodeText(XmlRef ref);

// True when the span is not null and holds exactly the bytes of the literal.
bool SpanIs(XmlSpan span, std::string_view literal);

}  // namespace zavrik
