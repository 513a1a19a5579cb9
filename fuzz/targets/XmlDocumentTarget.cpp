#include <vector>

#include "fuzz/targets/FuzzInput.h"
#include "fuzz/targets/FuzzTargets.h"
#include "xml/XmlDocument.h"

namespace zavrik::fuzz {
namespace {

// Names the engine looks up, and one that is cut short of a real name.
constexpr std::string_view kNames[] = {"query", "item", "body", "x",  "stream:features",
                                       "",      "bod",  "jid",  "id", "type"};

// Each look-up walks a node's descendants; looking up from every node of a large input
// would spend the time on quadratic work instead of on new inputs.
constexpr uint32_t kLookedUpNodes = 64;

bool Inside(const char* begin, const char* end, XmlSpan span) {
    return span.text == nullptr || (span.text >= begin && span.text + span.length <= end);
}

}  // namespace

// The first byte picks an extra name to look up from the text itself; the rest is the text.
int XmlDocumentTarget(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t pick = input.Byte();
    const std::string_view text = input.Rest();
    const char* const begin = text.data();
    const char* const end = text.data() + text.size();

    XmlDocument document;
    Parse(document, text);
    ZAVRIK_FUZZ_CHECK(document.Count() >= 1);

    // A name from the text, so that look-ups also meet the names that are there.
    std::string_view own;
    if (document.Count() > 1) {
        const XmlNode& node = document.Node(1 + pick % (document.Count() - 1));
        own = std::string_view(node.text, node.length).substr(0, 1 + pick / 16);
    }

    std::vector<XmlRef> children;
    for (uint32_t i = 0; i < document.Count(); ++i) {
        const XmlNode& node = document.Node(i);
        ZAVRIK_FUZZ_CHECK(i == 0 || node.parent < i);
        ZAVRIK_FUZZ_CHECK(i == 0 || Inside(begin, end, {node.text, node.length}));
        const XmlRef ref{i, &document};
        ZAVRIK_FUZZ_CHECK(!IsNull(ref));
        ZAVRIK_FUZZ_CHECK(Inside(begin, end, NodeText(ref)));
        if (i >= kLookedUpNodes && i + 1 != document.Count()) {
            continue;
        }

        for (int32_t n : {-1, 0, 1, static_cast<int32_t>(pick), INT32_MAX}) {
            const XmlRef child = NthChild(ref, n);
            ZAVRIK_FUZZ_CHECK(IsNull(child) || document.Node(child.index).parent == i);
        }
        const XmlSpan firstText = FirstText(ref);
        ZAVRIK_FUZZ_CHECK(Inside(begin, end, firstText));
        auto lookUp = [&](std::string_view name) {
            const XmlRef first = ChildByName(ref, name);
            ChildrenByName(ref, name, children);
            ZAVRIK_FUZZ_CHECK(IsNull(first) == children.empty());
            ZAVRIK_FUZZ_CHECK(children.empty() || children.front().index == first.index);
            for (const XmlRef& child : children) {
                ZAVRIK_FUZZ_CHECK(document.IsElement(child.index));
                ZAVRIK_FUZZ_CHECK(document.Node(child.index).parent == i);
            }
            const XmlSpan value = Attribute(ref, name);
            ZAVRIK_FUZZ_CHECK(Inside(begin, end, value));
            ZAVRIK_FUZZ_CHECK(IsNull(value) || document.IsElement(i));
            ZAVRIK_FUZZ_CHECK(!SpanIs(value, name) || value.View() == name);
            SpanIs(firstText, name);
        };
        for (std::string_view name : kNames) {
            lookUp(name);
        }
        lookUp(own);
    }
    // Out-of-range references are null, and every look-up on them says so.
    const XmlRef past{document.Count(), &document};
    ZAVRIK_FUZZ_CHECK(IsNull(past) && IsNull(NthChild(past, 0)) && IsNull(FirstText(past)) &&
                      IsNull(Attribute(past, "id")) && IsNull(ChildByName(past, "x")));
    return 0;
}

}  // namespace zavrik::fuzz
