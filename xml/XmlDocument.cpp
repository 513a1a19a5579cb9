#include "xml/XmlDocument.h"

#include <cstring>
#include <limits>

namespace zavrik {

namespace {

inline bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

// The bytes that end a name: blank or control, "/" and ">".
inline bool EndsName(char c) {
    return c == '>' || c == '/' || IsBlank(c);
}

const char* FindByte(const char* from, const char* to, char byte) {
    return from < to
               ? static_cast<const char*>(std::memchr(from, byte, static_cast<size_t>(to - from)))
               : nullptr;
}

// The name must fill the node's text or be followed by a byte that ends names; at the very
// end of the parsed text (a start tag cut off there) the end counts as such a byte.
bool NameMatches(const XmlNode& node, std::string_view name, const char* textEnd) {
    if (node.text == nullptr || node.length < name.size() ||
        std::memcmp(node.text, name.data(), name.size()) != 0) {
        return false;
    }
    const char* after = node.text + name.size();
    return after >= textEnd || EndsName(*after);
}

class Parser {
public:
    Parser(std::vector<XmlNode>& nodes, const char* text, const char* end)
        : nodes_(nodes), cursor_(text), end_(end) {}

    // Iterative, with the parent chain of the node array as the stack, so deep nesting
    // costs no call stack. Every node is closed at most once, so the end-tag walks add up
    // to linear work.
    void Run() {
        uint32_t open = 0;
        const char* run = cursor_;
        for (;;) {
            const char* lt = FindByte(cursor_, end_, '<');
            if (lt == nullptr || lt + 1 == end_) {
                AddText(open, run, lt ? lt : end_);
                return;
            }
            AddText(open, run, lt);
            const char* name = lt + 1;
            if (*name == '/') {
                if (!CloseElement(open, name + 1)) {
                    return;
                }
            } else {
                OpenElement(open, name);
            }
            run = cursor_;
        }
    }

private:
    // Text at the top level is never stored.
    void AddText(uint32_t parent, const char* from, const char* to) {
        if (parent == 0) {
            return;
        }
        while (from < to && IsBlank(*from)) {
            ++from;
        }
        while (to > from && IsBlank(to[-1])) {
            --to;
        }
        if (from < to) {
            nodes_.push_back({parent, from, static_cast<uint32_t>(to - from)});
        }
    }

    void OpenElement(uint32_t& open, const char* name) {
        const char* gt = FindByte(name, end_, '>');
        if (gt != nullptr && gt > name && gt[-1] == '/') {
            nodes_.push_back({open, name, static_cast<uint32_t>(gt - 1 - name)});
            cursor_ = gt + 1;
            return;
        }
        // A start tag cut off by the end of the text is complete there.
        const char* stop = gt ? gt : end_;
        nodes_.push_back({open, name, static_cast<uint32_t>(stop - name)});
        open = static_cast<uint32_t>(nodes_.size() - 1);
        cursor_ = gt ? gt + 1 : end_;
    }

    // Closes the nearest open element of that name and everything inside it. False ends
    // the parse: an end tag at the top level, or one that matches no open element (which
    // closes every open element).
    bool CloseElement(uint32_t& open, const char* name) {
        const char* nameEnd = name;
        while (nameEnd < end_ && !EndsName(*nameEnd)) {
            ++nameEnd;
        }
        const char* gt = FindByte(nameEnd, end_, '>');
        cursor_ = gt ? gt + 1 : end_;
        const std::string_view wanted(name, static_cast<size_t>(nameEnd - name));
        uint32_t found = open;
        while (found != 0 && !NameMatches(nodes_[found], wanted, end_)) {
            found = nodes_[found].parent;
        }
        if (found == 0) {
            return false;
        }
        open = nodes_[found].parent;
        return true;
    }

    std::vector<XmlNode>& nodes_;
    const char* cursor_;
    const char* end_;
};

// Visits the direct children of a node in document order until the visitor returns false.
template <typename Visit>
void ForEachChild(XmlRef ref, Visit visit) {
    if (IsNull(ref)) {
        return;
    }
    const XmlDocument& document = *ref.document;
    const uint32_t count = document.Count();
    for (uint32_t i = ref.index + 1; i < count; ++i) {
        const uint32_t parent = document.Node(i).parent;
        if (parent < ref.index) {
            return;
        }
        if (parent == ref.index && !visit(i)) {
            return;
        }
    }
}

}  // namespace

bool XmlDocument::IsElement(uint32_t index) const {
    if (index == 0 || index >= nodes_.size()) {
        return false;
    }
    const char* text = nodes_[index].text;
    return text != nullptr && text > textBegin_ && text[-1] == '<';
}

void Parse(XmlDocument& document, const char* text, size_t length) {
    document.nodes_.clear();
    document.nodes_.push_back({});
    if (text == nullptr) {
        length = 0;
    }
    // Node lengths and indexes are 32-bit.
    if (length > std::numeric_limits<uint32_t>::max()) {
        length = std::numeric_limits<uint32_t>::max();
    }
    document.textBegin_ = text;
    document.textEnd_ = text + length;
    if (length == 0) {
        return;
    }
    Parser(document.nodes_, text, text + length).Run();
}

bool IsNull(XmlRef ref) {
    return ref.document == nullptr || ref.index >= ref.document->Count();
}

XmlRef NthChild(XmlRef ref, int32_t n) {
    XmlRef result;
    if (n < 0) {
        return result;
    }
    ForEachChild(ref, [&](uint32_t i) {
        if (n-- == 0) {
            result = {i, ref.document};
            return false;
        }
        return true;
    });
    return result;
}

XmlRef ChildByName(XmlRef ref, std::string_view name) {
    XmlRef result;
    ForEachChild(ref, [&](uint32_t i) {
        const XmlDocument& document = *ref.document;
        if (document.IsElement(i) && NameMatches(document.Node(i), name, document.TextEnd())) {
            result = {i, ref.document};
            return false;
        }
        return true;
    });
    return result;
}

void ChildrenByName(XmlRef ref, std::string_view name, std::vector<XmlRef>& children) {
    children.clear();
    ForEachChild(ref, [&](uint32_t i) {
        const XmlDocument& document = *ref.document;
        if (document.IsElement(i) && NameMatches(document.Node(i), name, document.TextEnd())) {
            children.push_back({i, ref.document});
        }
        return true;
    });
}

XmlSpan FirstText(XmlRef ref) {
    XmlSpan result;
    ForEachChild(ref, [&](uint32_t i) {
        if (ref.document->IsElement(i)) {
            return true;
        }
        const XmlNode& node = ref.document->Node(i);
        result = {node.text, node.length};
        return false;
    });
    return result;
}

XmlSpan NodeText(XmlRef ref) {
    if (IsNull(ref) || ref.index == 0) {
        return {};
    }
    const XmlNode& node = ref.document->Node(ref.index);
    return {node.text, node.length};
}

// Walks the attributes one by one, so that a name is only ever compared with a whole
// attribute name, never found inside another name or a value.
XmlSpan ElementText(XmlRef ref) {
    if (IsNull(ref) || !ref.document->IsElement(ref.index)) {
        return {};
    }
    const XmlNode& node = ref.document->Node(ref.index);
    const char* end = ref.document->TextEnd();
    const char* after = node.text + node.length;
    if (after >= end || *after != '>') {
        return {after, 0};  // self-closing, or a start tag cut off by the end of the text
    }
    const char* start = after + 1;
    const char* lt = FindByte(start, end, '<');
    const char* stop = lt ? lt : end;
    return {start, static_cast<uint32_t>(stop - start)};
}

XmlSpan Attribute(XmlRef ref, std::string_view name) {
    if (name.empty() || IsNull(ref) || !ref.document->IsElement(ref.index)) {
        return {};
    }
    const XmlNode& node = ref.document->Node(ref.index);
    const char* p = node.text;
    const char* const end = node.text + node.length;
    while (p < end && !EndsName(*p)) {
        ++p;
    }
    for (;;) {
        while (p < end && (IsBlank(*p) || *p == '/')) {
            ++p;
        }
        if (p >= end) {
            return {};
        }
        const char* nameStart = p;
        while (p < end && !IsBlank(*p) && *p != '=' && *p != '/') {
            ++p;
        }
        const std::string_view attribute(nameStart, static_cast<size_t>(p - nameStart));
        while (p < end && IsBlank(*p)) {
            ++p;
        }
        if (p >= end || *p != '=') {
            // An attribute without a value; a stray "=" is passed over.
            if (attribute.empty()) {
                ++p;
            }
            continue;
        }
        ++p;
        while (p < end && IsBlank(*p)) {
            ++p;
        }
        if (p >= end) {
            return {};
        }
        if (*p != '"' && *p != '\'') {
            // An unquoted value: no value for this name; skip to the next blank.
            while (p < end && !IsBlank(*p)) {
                ++p;
            }
            if (attribute == name) {
                return {};
            }
            continue;
        }
        const char quote = *p++;
        const char* close = FindByte(p, end, quote);
        if (close == nullptr) {
            return {};
        }
        if (attribute == name) {
            return {p, static_cast<uint32_t>(close - p)};
        }
        p = close + 1;
    }
}

bool SpanIs(XmlSpan span, std::string_view literal) {
    return span.text != nullptr && span.View() == literal;
}

}  // namespace zavrik
