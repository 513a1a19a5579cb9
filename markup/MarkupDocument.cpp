/*
 * Turns a copy of marked-up text into a flat array of nodes that name their parents by index, and
 * collects the pictures met on the way. SetText copies the text and notes where kNeutralLess
 * stands; Parse runs the Parser and then writes "<" at those places; Reparse undoes that before it
 * parses again. Nodes hold offsets into text_, so the text must keep its length as long as the
 * nodes are used. Clear reports each picture to ImageHidden before dropping it.
 */
#include "markup/MarkupDocument.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/MarkupText.h"
#include "markup/ImageSources.h"

namespace zavrik {
namespace {

// Offsets into the text copy are 32-bit.
constexpr size_t kMaxTextLength = std::numeric_limits<uint32_t>::max() - 1;

bool IsBlank(char16_t c) {
    return c <= u' ';
}

// Letters outside ASCII pass unchanged, so tag matching does not depend on a locale.
char16_t AsciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Both names compared without regard to ASCII case; `text` may be longer.
bool StartsWithNoCase(WStringView text, WStringView name) {
    if (text.size() < name.size()) {
        return false;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        // Only the text is folded, so `name` must be given in lower case.
        if (AsciiLower(text[i]) != name[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

// One pass over the text copy: nodes, pictures.
class MarkupDocument::Parser {
public:
    // Holds a view of the document's text and a reference to its nodes; text_ must not be
    // reassigned while Run is at work.
    explicit Parser(MarkupDocument& document)
        : doc_(document), text_(document.text_), nodes_(document.nodes_) {}

    void Run() {
        // Node 0 is the root and its own parent. CloseElement stops there, so a surplus closing
        // tag cannot climb past it.
        Append(MarkupNodeKind::Scope, 0, 0, 0);
        size_t run = 0;
        const size_t end = text_.size();
        while (true) {
            const size_t less = text_.find(u'<', run);
            if (less == WStringView::npos) {
                AppendText(run, end);
                return;
            }
            // A "<" as the very last character is dropped; the text before it is kept.
            if (less + 1 == end) {
                AppendText(run, less);
                return;
            }
            size_t name = less + 1;
            const bool closing = text_[name] == u'/';
            if (closing) {
                ++name;
            }
            size_t attributes = name;
            const Tag* tag = Lookup(name, attributes);
            // The text goes in before the handler runs, so it hangs under the node that was
            // current ahead of the tag, and the nodes stay in reading order.
            AppendText(run, less);
            // For an unknown tag `attributes` still points at the name, so the search for the end
            // starts there.
            const size_t stop = text_.find_first_of(u"/>", attributes);
            // An unfinished tag swallows the rest of the text: "a<b c" leaves only the text node
            // "a".
            if (stop == WStringView::npos) {
                return;
            }
            // Decides how far to skip. In "<br/>x" the "/" is at 3, so the next run starts at 5,
            // on the "x"; the limit to `end` covers a "/" that is the last character.
            const bool selfClosing = text_[stop] == u'/';
            // The character after a "/" is skipped whatever it is.
            run = std::min(stop + (selfClosing ? 2 : 1), end);
            // An unknown tag leaves no node and does not move current_, but it does split the text
            // around it into two nodes.
            if (!tag) {
                continue;
            }
            // The handler returns the index of the node that whatever follows the tag should hang
            // under.
            const uint32_t next =
                (this->*tag->handler)(attributes, stop, closing, selfClosing, tag->code);
            if (!selfClosing) {
                current_ = next;
            }
        }
    }

private:
    using Handler = uint32_t (Parser::*)(size_t begin, size_t end, bool closing, bool selfClosing,
                                         MarkupNodeKind code);
    struct Tag {
        WStringView name;
        Handler handler;
        MarkupNodeKind code;
    };

    static const Tag kTags[9];

    // The tag whose name is at `at`, with `attributes` set just after it; null when none
    // is. A name that matches in full but runs on (as "b" in "big") ends the search.
    const Tag* Lookup(size_t at, size_t& attributes) const {
        const WStringView rest = text_.substr(at);
        for (const Tag& tag : kTags) {
            if (!StartsWithNoCase(rest, tag.name)) {
                continue;
            }
            const size_t after = tag.name.size();
            // The size test has to come first, because rest[after] would lie past the view when
            // the name ends the text.
            if (after == rest.size() || rest[after] == u'/' || rest[after] == u'>' ||
                IsBlank(rest[after])) {
                attributes = at + after;
                return &tag;
            }
            return nullptr;
        }
        return nullptr;
    }

    uint32_t Append(MarkupNodeKind kind, uint32_t parent, uint32_t value, uint32_t length) {
        // Nodes are only ever added at the end, so each node except the root has a parent with a
        // smaller index. CloseElement relies on this when it compares indices with groups.
        const auto index = static_cast<uint32_t>(nodes_.size());
        MarkupNode node;
        node.parent = parent;
        // A node starts as a group of its own; Font overwrites this for its chain.
        node.group = kind == MarkupNodeKind::Text || kind == MarkupNodeKind::LineBreak ? 0 : index;
        node.length = length;
        node.kind = kind;
        node.value = value;
        nodes_.push_back(node);
        return index;
    }

    void AppendText(size_t begin, size_t end) {
        // Two tags side by side give an empty run, which makes no node.
        if (end > begin) {
            // The casts lose nothing, as SetText cuts the text to kMaxTextLength.
            Append(MarkupNodeKind::Text, current_, static_cast<uint32_t>(begin),
                   static_cast<uint32_t>(end - begin));
        }
    }

    // Ends the innermost open element: up from the current node, past the other nodes of
    // the same tag (a <font> chain), to the node around it.
    uint32_t CloseElement() const {
        // Takes a font with colour and size as nodes 1 and 2, both in group 1: from 2 the parent 1
        // is not below the group, so the climb goes on and ends at 0. For a plain nested element
        // the parent lies below the group and is returned at once. The name in the closing tag
        // plays no part.
        uint32_t left = current_;
        uint32_t reached = nodes_[left].parent;
        while (reached != 0 && reached >= nodes_[left].group) {
            left = reached;
            reached = nodes_[reached].parent;
        }
        return reached;
    }

    // The value of attribute `name` in [begin, end): between the first double quote after
    // its "=" and the next one.
    std::optional<WStringView> Attribute(size_t begin, size_t end, WStringView name) const {
        const WStringView area = text_.substr(begin, end - begin);
        size_t at = 0;
        while (true) {
            while (at < area.size() && IsBlank(area[at])) {
                ++at;
            }
            // Attributes are walked from one "=" to the next. A missing "=" or quote ends the
            // whole search, so a value without double quotes is not found.
            const size_t equals = area.find(u'=', at);
            if (equals == WStringView::npos) {
                return std::nullopt;
            }
            size_t nameEnd = equals;
            while (nameEnd > at && IsBlank(area[nameEnd - 1])) {
                --nameEnd;
            }
            const size_t open = area.find(u'"', equals + 1);
            if (open == WStringView::npos) {
                return std::nullopt;
            }
            const size_t close = area.find(u'"', open + 1);
            if (close == WStringView::npos) {
                return std::nullopt;
            }
            // Unlike tag names, attribute names are compared exactly, case included.
            if (area.substr(at, nameEnd - at) == name) {
                return area.substr(open + 1, close - open - 1);
            }
            // Goes on behind the closing quote, so an "=" inside a value is not taken for another
            // attribute.
            at = close + 1;
        }
    }

    // `part` must be a view into text_, as the ones Attribute returns are; the pointer difference
    // has no meaning otherwise.
    uint32_t OffsetOf(WStringView part) const {
        return static_cast<uint32_t>(part.data() - text_.data());
    }

    // Shared by the tags whose node needs nothing but its kind, which comes in as `code` from the
    // tag table. A self-closing form would enclose nothing and adds no node.
    uint32_t Toggle(size_t, size_t, bool closing, bool selfClosing, MarkupNodeKind code) {
        if (closing) {
            return CloseElement();
        }
        if (selfClosing) {
            return current_;
        }
        return Append(code, current_, 0, 0);
    }

    uint32_t Center(size_t, size_t, bool closing, bool selfClosing, MarkupNodeKind) {
        if (closing) {
            return CloseElement();
        }
        if (selfClosing) {
            return current_;
        }
        return Append(MarkupNodeKind::Align, current_, kAlignCenter, 0);
    }

    uint32_t Division(size_t begin, size_t end, bool closing, bool selfClosing, MarkupNodeKind) {
        if (closing) {
            return CloseElement();
        }
        if (selfClosing) {
            // Unlike the self-closing forms of the other enclosing tags, this one leaves a node, a
            // Block without children.
            Append(MarkupNodeKind::Block, current_, 0, 0);
            return current_;
        }
        if (const auto align = Attribute(begin, end, u"align")) {
            // Only the start of the value has to match, in lower case; an alignment not listed
            // here falls through to a plain Block.
            if (align->starts_with(u"left")) {
                return Append(MarkupNodeKind::Align, current_, kAlignLeft, 0);
            }
            if (align->starts_with(u"center")) {
                return Append(MarkupNodeKind::Align, current_, kAlignCenter, 0);
            }
            if (align->starts_with(u"right")) {
                return Append(MarkupNodeKind::Align, current_, kAlignRight, 0);
            }
        }
        return Append(MarkupNodeKind::Block, current_, 0, 0);
    }

    uint32_t Font(size_t begin, size_t end, bool closing, bool selfClosing, MarkupNodeKind) {
        if (selfClosing) {
            return current_;
        }
        if (closing) {
            return CloseElement();
        }
        // One node per attribute, chained, all in the group of the first.
        const auto group = static_cast<uint32_t>(nodes_.size());
        // With five nodes present, a colour and a size become nodes 5 and 6, both in group 5, with
        // 5 as the parent of 6. Node 6 is returned, so the text inside inherits from both.
        uint32_t last = current_;
        auto chain = [&](MarkupNodeKind kind, uint32_t value, uint32_t length) {
            last = Append(kind, last, value, length);
            // Append has just made the node its own group; without this, closing the font would
            // step out of one attribute only.
            nodes_[last].group = group;
        };
        if (const auto color = Attribute(begin, end, u"color")) {
            chain(MarkupNodeKind::TextColor, ParseMarkupColor(*color), 0);
        }
        if (const auto color = Attribute(begin, end, u"bgcolor")) {
            chain(MarkupNodeKind::BackColor, ParseMarkupColor(*color), 0);
        }
        if (const auto size = Attribute(begin, end, u"size")) {
            int32_t value = 0;
            size_t digitsEnd = 0;
            ReadMarkupInteger(*size, value, &digitsEnd);
            // Only the low byte counts: 12 stays 12, while 256 becomes 0 and adds no size node.
            const auto number = static_cast<uint8_t>(value & 0xFF);
            if (number != 0) {
                // The unit follows the digits directly and ends the value.
                const WStringView unit = size->substr(digitsEnd);
                uint32_t unitCode = 0;
                // The length is tested too, because StartsWithNoCase alone would accept a longer
                // unit. "12pt" gives value 12 with unit code 2, stored in the node's length field;
                // any other unit leaves code 0.
                if (unit.size() == 3 && StartsWithNoCase(unit, u"pix")) {
                    unitCode = 1;
                } else if (unit.size() == 2 && StartsWithNoCase(unit, u"pt")) {
                    unitCode = 2;
                }
                chain(MarkupNodeKind::FontSize, number, unitCode);
            }
        }
        // Only the presence of the attribute with a quoted value counts; the value is not read.
        if (Attribute(begin, end, u"nowrap")) {
            chain(MarkupNodeKind::NoWrap, 1, 0);
        }
        return last;
    }

    uint32_t LineBreak(size_t, size_t, bool, bool, MarkupNodeKind) {
        // Opening, closing and self-closing forms all add one break, and none of them encloses
        // anything.
        Append(MarkupNodeKind::LineBreak, current_, 0, 0);
        return current_;
    }

    uint32_t Picture(size_t begin, size_t end, bool, bool, MarkupNodeKind) {
        const auto src = Attribute(begin, end, u"src");
        if (!src) {
            return current_;
        }
        // Taken before resolving, since ResolveImage receives it; a picture that cannot be
        // resolved leaves a gap in the serials.
        const uint32_t serial = NextImageSerial();
        ImageRef image;
        if (doc_.ResolveImage(doc_.context_, *src, image, serial) && image) {
            // The node refers to its picture by position in images_, so the index is read before
            // the push.
            const auto index = static_cast<uint32_t>(doc_.images_.size());
            doc_.images_.push_back({std::move(image), serial});
            Append(MarkupNodeKind::InlineImage, current_, index, 0);
        }
        return current_;
    }

    uint32_t Anchor(size_t begin, size_t end, bool, bool, MarkupNodeKind) {
        if (const auto src = Attribute(begin, end, u"src")) {
            // Records just where the src value starts in text_. The node encloses nothing: the
            // text after it stays under the current node, and a closing tag without src changes
            // nothing.
            Append(MarkupNodeKind::Link, current_, OffsetOf(*src), 0);
        }
        return current_;
    }

    MarkupDocument& doc_;
    const WStringView text_;
    std::vector<MarkupNode>& nodes_;
    // The node that new text and elements are attached to; 0 is the root.
    uint32_t current_ = 0;
};

// A name that is a prefix of another comes after it.
const MarkupDocument::Parser::Tag MarkupDocument::Parser::kTags[9] = {
    {u"br", &Parser::LineBreak, MarkupNodeKind::LineBreak},
    {u"b", &Parser::Toggle, MarkupNodeKind::Bold},
    {u"font", &Parser::Font, MarkupNodeKind::Scope},
    {u"img", &Parser::Picture, MarkupNodeKind::InlineImage},
    {u"i", &Parser::Toggle, MarkupNodeKind::Italic},
    {u"center", &Parser::Center, MarkupNodeKind::Align},
    {u"div", &Parser::Division, MarkupNodeKind::Block},
    {u"u", &Parser::Toggle, MarkupNodeKind::Underline},
    {u"a", &Parser::Anchor, MarkupNodeKind::Link},
};

MarkupDocument::MarkupDocument() = default;

MarkupDocument::~MarkupDocument() {
    Clear();
}

// Nodes refer to text and pictures by offset and index rather than by pointer, so a memberwise
// copy stays consistent. A new field has to be added here and in operator= as well.
MarkupDocument::MarkupDocument(const MarkupDocument& other)
    : nodes_(other.nodes_),
      lines_(other.lines_),
      defaultStyle_(other.defaultStyle_),
      images_(other.images_),
      context_(other.context_),
      text_(other.text_),
      hasText_(other.hasText_),
      neutralLess_(other.neutralLess_),
      animateA_(other.animateA_),
      horizontalMargin_(other.horizontalMargin_),
      verticalMargin_(other.verticalMargin_),
      animateB_(other.animateB_) {}

MarkupDocument& MarkupDocument::operator=(const MarkupDocument& other) {
    // Without this test a self-assignment would clear the nodes and pictures before copying them.
    if (this != &other) {
        Clear();
        nodes_ = other.nodes_;
        lines_ = other.lines_;
        defaultStyle_ = other.defaultStyle_;
        images_ = other.images_;
        context_ = other.context_;
        text_ = other.text_;
        hasText_ = other.hasText_;
        neutralLess_ = other.neutralLess_;
        animateA_ = other.animateA_;
        horizontalMargin_ = other.horizontalMargin_;
        verticalMargin_ = other.verticalMargin_;
        animateB_ = other.animateB_;
    }
    return *this;
}

void MarkupDocument::SetText(WStringView text) {
    // Clear leaves text_ alone, so a `text` that views the old copy is still valid afterwards.
    Clear();
    // A new string first: the text may be a view of the old copy.
    WString copy(text.substr(0, kMaxTextLength));
    text_ = std::move(copy);
    hasText_ = true;
    neutralLess_.clear();
    for (size_t i = 0; i < text_.size(); ++i) {
        // These characters pass through the parser as ordinary text and become "<" only
        // afterwards, so their places must be noted before Parse.
        if (text_[i] == kNeutralLess) {
            neutralLess_.push_back(static_cast<uint32_t>(i));
        }
    }
    Parse();
}

void MarkupDocument::SetText(const char16_t* begin, const char16_t* end) {
    // Equal pointers, two nulls included, a null begin and a reversed range all empty the
    // document. With hasText_ false, a later Reparse has nothing to parse.
    if (begin == end || !begin || (end && end < begin)) {
        Clear();
        text_.clear();
        text_.shrink_to_fit();
        hasText_ = false;
        neutralLess_.clear();
        return;
    }
    if (!end) {
        // A null end alone means that `begin` is zero-terminated.
        SetText(WStringView(begin));
    } else {
        SetText(WStringView(begin, static_cast<size_t>(end - begin)));
    }
}

void MarkupDocument::Reparse() {
    // Pictures are withdrawn here and resolved anew by Parse, under new serials.
    Clear();
    if (!hasText_) {
        return;
    }
    // The "<" that stood for outside text must not turn into mark-up now.
    for (const uint32_t at : neutralLess_) {
        text_[at] = kNeutralLess;
    }
    Parse();
}

void MarkupDocument::Parse() {
    Parser(*this).Run();
    for (const uint32_t at : neutralLess_) {
        // Replaces one code unit by one, so the offsets just stored in the nodes stay right.
        text_[at] = u'<';
    }
}

// Keeps text_, hasText_ and neutralLess_, which Reparse needs after calling it.
void MarkupDocument::Clear() {
    for (const MarkupImage& entry : images_) {
        // Must come before the swap below, which drops the references and serials.
        ImageHidden(entry.image, entry.serial);
    }
    // Memory goes back at once: a long chat keeps many documents.
    std::vector<MarkupImage>().swap(images_);
    std::vector<MarkupNode>().swap(nodes_);
    std::vector<uint8_t>().swap(lines_);
}

bool MarkupDocument::ResolveImage(uint32_t, WStringView src, ImageRef& out, uint32_t) {
    return ResolveImageSource(src, out);
}

void MarkupDocument::ImageHidden(const ImageRef& image, uint32_t serial) {
    if (ImagePlacements* placements = CurrentImagePlacements()) {
        placements->Withdraw(image, serial);
    }
}

platform::Size MarkupDocument::MeasureImage(platform::TextMeasurer&, const ImageRef& image,
                                            uint32_t) {
    return image ? image->GetSize(0) : platform::Size{};
}

platform::Size MarkupDocument::DrawImage(platform::DeviceContext& dc, const ImageRef& image,
                                         uint32_t serial, const platform::Rect& line) {
    if (!image) {
        return {};
    }
    const platform::Size size = image->GetSize(0);
    // The picture stands on the bottom of the line: with the bottom at 40 and a height of 16 its
    // top is at 24.
    const platform::Point at{line.left, line.bottom - size.cy};
    // Both switches must be on for the picture to move; either one alone keeps it still.
    const uint16_t flags = animateA_ && animateB_ ? 0 : kImageStill;
    if (ImagePlacements* placements = CurrentImagePlacements()) {
        placements->DrawImageAt(dc, image, at, flags, serial);
    } else {
        image->Draw(dc, at, flags);
    }
    return size;
}

}  // namespace zavrik
