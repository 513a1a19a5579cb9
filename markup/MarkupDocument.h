#pragma once
// Markup: the small HTML-like language every contact row, chat line, info page and menu of
// the program is written in, and the document that parses, lays out and draws one text.
//
// The language (no error reporting: whatever is not understood is dropped):
//   <b> <i> <u>            bold, italic, underline; each one inverts its flag
//   <br>                   line break (<br/> and </br> alike)
//   <center>               centred lines; <div align="left|center|right">, other <div> no effect
//   <font color="#..." bgcolor="#..." size="N[pix|pt]" nowrap="...">
//                          colours, size (tenths of a point, or pixels with "pix"), no wrapping
//   <img src="...">        a picture from the image resolvers (ImageSources.h); left out
//                          entirely when no resolver knows the src
//   <a src="...">          a link, carried into the lines (nothing draws it yet)
// Tag names are case-insensitive, attribute names case-sensitive, values always in double
// quotes. A "/" anywhere in a tag ends it, so values hold neither "/" nor ">" (picture paths
// use "\"). Any closing tag of a known name ends the innermost open element. There are no
// character entities. Colours are "#" followed by 1, 2 (grey), 3, or up to 6 hex digits.
//
// Outside text (nicknames, status texts, message bodies) goes in with each "<" replaced by
// U+0001 (NeutralMarkup, FormatMarkup in core/MarkupText.h): the parser never sees it as a
// tag, and the document turns every U+0001 of its text back into "<" after parsing, so the
// "<" is what is measured and drawn. Writers do nothing more.
//
// Life of a document: SetText copies and parses the text into nodes; the first Measure or
// Draw lays it out for that width into lines (and drops the nodes); drawing reads the
// lines. To lay the same text out for another width call Reparse. The lines name their
// fonts by handle, so measure and draw with device contexts of the same font cache. A
// document has no lock: owners reached from several threads guard it with their own.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/Text.h"
#include "markup/Image.h"
#include "markup/MarkupLines.h"
#include "markup/MarkupValues.h"
#include "platform/DeviceContext.h"

namespace zavrik {

enum class MarkupNodeKind : uint8_t {
    Text = 0,         // value: offset of the first character; length: the count
    TextColor = 1,    // value: colour
    BackColor = 2,    // value: colour
    Scope = 3,        // the root, node 0
    FontSize = 4,     // value: size 1..255; length: the unit (MarkupSizeUnit)
    LineBreak = 5,    //
    Bold = 6,         //
    Italic = 7,       //
    Underline = 8,    //
    InlineImage = 9,  // value: index into Images()
    Align = 11,       // value: MarkupAlign
    Block = 12,       // a <div> without a known align; no effect
    NoWrap = 13,      // value: 1
    Link = 14,        // value: offset of the src value (it ends at the next double quote)
};

// One element of the parse tree. Nodes are kept in creation order, so a node's children
// follow it; node 0 is the root.
struct MarkupNode {
    uint32_t parent = 0;  // the enclosing node (the root's is 0)
    uint32_t group = 0;   // the first node made by the same tag (a <font> makes one per
                          // attribute); 0 for Text and LineBreak
    uint32_t length = 0;  // Text: characters; FontSize: unit; else 0
    MarkupNodeKind kind = MarkupNodeKind::Text;
    uint32_t value = 0;
    bool operator==(const MarkupNode&) const = default;
};

enum MarkupStyleFlags : uint32_t {
    kStyleBold = 1,
    kStyleItalic = 2,
    kStyleUnderline = 4,
    kStyleNoWrap = 8,
};

// How a run of text looks; the document's default style is the base of every layout.
struct MarkupStyle {
    uint32_t font = 0;  // font handle, 0 until layout picks one
    platform::Color textColor = 0;
    platform::Color backColor = kMarkupNoColor;
    uint8_t size = 0;  // 0 means 100 (10 points)
    uint8_t unit = 0;  // MarkupSizeUnit
    uint8_t align = kAlignLeft;
    uint32_t owner = 0;  // layout: the node that opened this style
    uint32_t flags = 0;  // MarkupStyleFlags
};

// One resolved <img>: the picture and the serial of its placement (ImageSources.h).
struct MarkupImage {
    ImageRef image;
    uint32_t serial = 0;
};

// Draw's alignment of the content inside the rectangle.
enum MarkupDrawFlags : uint32_t {
    kDrawCenter = 1,  // centred horizontally
    kDrawRight = 2,   // the box shrinks to the content from the right (without kDrawCenter)
    kDrawMiddle = 4,  // centred vertically
    kDrawBottom = 8,  // the box's bottom moves up to the content (without kDrawMiddle)
};

class MarkupDocument {
public:
    MarkupDocument();
    // Clears (which calls ImageHidden for every picture; a subclass that overrides a hook
    // calls Clear in its own destructor).
    virtual ~MarkupDocument();
    // A copy owns its own text, nodes, lines and pictures (each picture gains a reference).
    MarkupDocument(const MarkupDocument& other);
    MarkupDocument& operator=(const MarkupDocument& other);

    // Copies the text and parses it. The view form always leaves a text copy (an empty
    // one gives the root node alone).
    void SetText(WStringView text);
    // The same for [begin, end), or up to the NUL when end is null; begin == end (both
    // null included) leaves no text copy and no nodes.
    void SetText(const char16_t* begin, const char16_t* end = nullptr);
    // Parses the current text again (after a width change), with the same U+0001 places
    // kept out of the mark-up as the first time.
    void Reparse();
    // Drops the nodes, the lines and the pictures (ImageHidden for each); the text, the
    // default style, margins, flags and context stay.
    void Clear();

    // Builds the lines for `width` pixels unless there are lines already (whatever width
    // they were made for), then drops the nodes.
    void Layout(platform::TextMeasurer& dc, int width);
    // Lays out for the rectangle less the margins; the widest line by the sum of the line
    // heights, plus twice the margins unless both are 0.
    platform::Size Measure(platform::TextMeasurer& dc, const platform::Rect& rect);
    // Draws into the rectangle less the margins (laid out for that width if needed). With
    // a clip rectangle only what meets it is drawn; style changes on lines outside it still
    // apply. Flags (MarkupDrawFlags) place the content inside the rectangle. Pictures on
    // lines outside the drawn area are withdrawn (ImageHidden).
    void Draw(platform::DeviceContext& dc, const platform::Rect& rect,
              std::optional<platform::Rect> clip = std::nullopt, uint32_t flags = 0);

    bool HasText() const { return hasText_; }
    // The text copy (with every U+0001 turned back into "<").
    WStringView Text() const { return text_; }
    // Empty once the document is laid out.
    const std::vector<MarkupNode>& Nodes() const { return nodes_; }
    const std::vector<MarkupImage>& Images() const { return images_; }
    bool IsLaidOut() const { return !lines_.empty(); }
    // The line stream (MarkupLines.h); empty before layout.
    std::span<const uint8_t> LineStream() const { return lines_; }

    // Owners set the colour and size from the skin before setting text.
    MarkupStyle& DefaultStyle() { return defaultStyle_; }
    const MarkupStyle& DefaultStyle() const { return defaultStyle_; }
    // Handed unchanged to ResolveImage.
    void SetContext(uint32_t context) { context_ = context; }
    uint32_t Context() const { return context_; }
    // Pixels left free left and right, and top and bottom, when measuring and drawing.
    void SetMargins(int horizontal, int vertical) {
        horizontalMargin_ = horizontal;
        verticalMargin_ = vertical;
    }
    int HorizontalMargin() const { return horizontalMargin_; }
    int VerticalMargin() const { return verticalMargin_; }
    // Pictures animate only while both flags are set (both are at first); B follows the
    // "animatesmiles" setting in chats, A is the owner's own.
    void SetAnimateA(bool on) { animateA_ = on; }
    void SetAnimateB(bool on) { animateB_ = on; }
    bool AnimateA() const { return animateA_; }
    bool AnimateB() const { return animateB_; }

protected:
    // Offers src (cut to 127 characters) to the image resolvers; true when `out` is set.
    virtual bool ResolveImage(uint32_t context, WStringView src, ImageRef& out, uint32_t serial);
    // The placement is not on screen: withdrawn from the animation service, if one is set.
    virtual void ImageHidden(const ImageRef& image, uint32_t serial);
    // The picture's size without flags.
    virtual platform::Size MeasureImage(platform::TextMeasurer& dc, const ImageRef& image,
                                        uint32_t serial);
    // Draws the picture at the line rectangle's left edge, bottom on its bottom, through the
    // animation service (still unless both animate flags are set), or directly when no
    // service is installed; returns its size.
    virtual platform::Size DrawImage(platform::DeviceContext& dc, const ImageRef& image,
                                     uint32_t serial, const platform::Rect& line);

private:
    class Parser;
    class Layouter;

    void Parse();
    platform::Size ContentSize() const;

    std::vector<MarkupNode> nodes_;
    std::vector<uint8_t> lines_;
    MarkupStyle defaultStyle_;
    std::vector<MarkupImage> images_;
    uint32_t context_ = 0;
    WString text_;
    bool hasText_ = false;
    // Where the text held U+0001, so that Reparse reads those places as text again.
    std::vector<uint32_t> neutralLess_;
    bool animateA_ = true;
    int horizontalMargin_ = 0;
    int verticalMargin_ = 0;
    bool animateB_ = true;
};

}  // namespace zavrik
