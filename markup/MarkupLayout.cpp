// Layout: nodes to lines for one width, and measuring the lines.
#include <algorithm>
#include <limits>

#include "markup/LetterOrDigit.h"
#include "markup/MarkupDocument.h"
#include "markup/MarkupFont.h"

namespace zavrik {
namespace {

// Covers tab, carriage return, line feed and the other control characters as well as the space.
// The no-break space U+00A0 is above the limit, so it is not dropped at the start of a wrapped
// line.
bool IsBlank(char16_t c) {
    return c <= u' ';
}

int ClampToInt(int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}

// FitText is asked about a growing prefix of the run rather than all of it, so that a long
// run (a whole chat message) is not measured in full for every line it wraps into; the
// count is the same as for the whole run.
constexpr size_t kFirstFitWindow = 256;

}  // namespace

// Turns the nodes into lines in one forward pass, without recursion. A stack of styles stands for
// the open elements, while x_ and height_ describe the line being filled. Items go straight into
// the document's lines_ and text is referred to by offset, so the document's text must not change
// during the run.
class MarkupDocument::Layouter {
public:
    Layouter(MarkupDocument& document, platform::TextMeasurer& dc, int width)
        : doc_(document), dc_(dc), text_(document.text_), width_(width), writer_(document.lines_) {
        MarkupStyle base = doc_.defaultStyle_;
        base.owner = 0;
        stack_.push_back(base);
    }

    void Run() {
        const platform::Font* selected = dc_.SelectedFont();
        writer_.BeginLine();
        const std::vector<MarkupNode>& nodes = doc_.nodes_;
        for (size_t i = 0; i < nodes.size(); ++i) {
            const MarkupNode& node = nodes[i];
            // Leave the style scopes this node is not inside of.
            while (stack_.size() > 1 && stack_.back().owner != 0 &&
                   stack_.back().owner > node.parent) {
                stack_.pop_back();
            }
            // Taken before Place, so when an Align node ends the current line, that line still
            // gets the enclosing alignment and not the new one.
            align_ = stack_.back().align;
            Place(static_cast<uint32_t>(i), node);
        }
        // The last line is finished only if it holds items, so a text ending in a line break does
        // not gain one more empty line.
        if (writer_.CurrentItemBytes() > 0) {
            writer_.FinishLine(height_, ClampToInt(x_), align_);
        }
        if (selected) {
            dc_.SelectFont(selected);
        }
    }

private:
    void Place(uint32_t index, const MarkupNode& node) {
        switch (node.kind) {
            case MarkupNodeKind::Scope:
                Push(index);
                break;
            case MarkupNodeKind::FontSize: {
                MarkupStyle& style = Push(index);
                style.size = static_cast<uint8_t>(node.value);
                style.unit = static_cast<uint8_t>(node.length);
                break;
            }
            case MarkupNodeKind::TextColor:
                Push(index).textColor = node.value;
                break;
            case MarkupNodeKind::BackColor:
                Push(index).backColor = node.value;
                break;
            case MarkupNodeKind::Bold:
                Push(index).flags ^= kStyleBold;
                break;
            case MarkupNodeKind::Italic:
                Push(index).flags ^= kStyleItalic;
                break;
            case MarkupNodeKind::Underline:
                Push(index).flags ^= kStyleUnderline;
                break;
            case MarkupNodeKind::NoWrap:
                Push(index).flags |= kStyleNoWrap;
                break;
            case MarkupNodeKind::Align:
                // Alignment belongs to a whole line, so content already on the line is closed off
                // first. On a line without items nothing is ended, which avoids a blank line
                // before the aligned text.
                if (writer_.CurrentItemBytes() > 0) {
                    NewLine();
                }
                Push(index).align = static_cast<uint8_t>(std::min<uint32_t>(node.value, 2));
                break;
            case MarkupNodeKind::Block:
                break;
            case MarkupNodeKind::Text:
                TextRun(node);
                break;
            case MarkupNodeKind::LineBreak:
                Break();
                break;
            case MarkupNodeKind::InlineImage:
                Picture(node.value);
                break;
            case MarkupNodeKind::Link:
                writer_.Link(node.value);
                break;
        }
    }

    // The new style starts as a copy of the enclosing one, so the caller sets only what differs.
    // The returned reference holds only until the next Push, which may move the stack's storage.
    MarkupStyle& Push(uint32_t owner) {
        MarkupStyle style = stack_.back();
        style.owner = owner;
        stack_.push_back(style);
        return stack_.back();
    }

    // Negative once unwrapped text or a wide picture has run past the width.
    int Room() const { return ClampToInt(static_cast<int64_t>(width_) - x_); }

    void NewLine() {
        writer_.FinishLine(height_, ClampToInt(x_), align_);
        height_ = 0;
        x_ = 0;
        writer_.BeginLine();
    }

    // An empty line still gets the height of a space, so that two breaks leave a gap.
    void Break() {
        if (writer_.CurrentItemBytes() == 0) {
            // The handle is 0 if neither this style nor the one it was copied from had been
            // through Prepare; the space is then measured in whatever font is selected.
            if (const uint32_t handle = stack_.back().font) {
                if (const platform::Font* font = dc_.Fonts().FromHandle(handle)) {
                    dc_.SelectFont(font);
                }
            }
            platform::Size space;
            if (dc_.TextExtent(u" ", space)) {
                height_ = std::max(height_, static_cast<uint32_t>(std::max(space.cy, 0)));
            }
        }
        NewLine();
    }

    // The font and colours of the top style, as items where they change.
    void Prepare() {
        MarkupStyle& style = stack_.back();
        const platform::Font* font =
            GetFont(&dc_, style.size, static_cast<uint8_t>(style.flags & 7), style.unit);
        // Kept in the stack entry so that styles pushed on top inherit it and Break can measure an
        // empty line with it.
        style.font = font ? font->Handle() : 0;
        if (style.font != lastFont_) {
            writer_.Font(style.font);
            lastFont_ = style.font;
        }
        if (style.textColor != lastColor_) {
            writer_.Color(style.textColor);
            lastColor_ = style.textColor;
        }
        if (style.backColor != lastBack_) {
            writer_.Back(style.backColor);
            lastBack_ = style.backColor;
        }
        if (font) {
            dc_.SelectFont(font);
        }
    }

    void TextRun(const MarkupNode& node) {
        // Comes before any measuring, because the extents depend on the font it selects.
        Prepare();
        const size_t begin = std::min<size_t>(node.value, text_.size());
        const size_t end = std::min<size_t>(begin + node.length, text_.size());
        if (stack_.back().flags & kStyleNoWrap) {
            Measured(begin, end);
        } else {
            Wrapped(begin, end);
        }
    }

    void Wrapped(size_t p, size_t e) {
        // Take "one two" with room for 5 characters. The cut falls in "two" and moves back to the
        // space, so "one" is added. The rest, " two", has no earlier break, so a new line starts,
        // the space is skipped and "two" is placed there.
        while (p < e) {
            platform::TextFit fit;
            if (!Fit(p, e, fit)) {
                return;
            }
            const size_t fits =
                std::min<size_t>(static_cast<size_t>(std::max(fit.count, 0)), e - p);
            if (fits == e - p) {
                if (fits <= kMarkupTextItemMax) {
                    Add(p, fits, fit.extent);
                } else {
                    Measured(p, e);
                }
                return;
            }
            // Back to the blank or punctuation before the word that does not fit; that
            // character itself starts the rest.
            size_t b = p + fits;
            while (b > p && !IsBlank(text_[b]) && IsLetterOrDigit(text_[b])) {
                --b;
            }
            // Without this cut the loop would never end: a new line would offer the same room to
            // the same word. Taking at least one character guarantees progress even when the width
            // is too small for any.
            if (b == p && x_ == 0) {
                // A word longer than the whole line is cut where it stops fitting.
                b = p + std::max<size_t>(fits, 1);
            }
            if (b > p) {
                if (!Measured(p, b)) {
                    return;
                }
                p = b;
            } else {
                NewLine();
                while (p < e && IsBlank(text_[p])) {
                    ++p;
                }
            }
        }
    }

    bool Fit(size_t p, size_t e, platform::TextFit& fit) {
        const int room = Room();
        for (size_t window = kFirstFitWindow;; window *= 2) {
            const size_t n = std::min(window, e - p);
            if (!dc_.FitText(text_.substr(p, n), room, fit)) {
                return false;
            }
            // A prefix that fits completely says nothing about the characters after it, so the
            // window doubles until something does not fit or the run is covered. If 300 of 1000
            // characters fit, the window of 256 is full and the one of 512 gives the answer.
            if (n == e - p || static_cast<size_t>(std::max(fit.count, 0)) < n) {
                return true;
            }
        }
    }

    // [p, e) on the current line in items of at most 255 characters, each measured; false
    // when measuring fails (the rest of the run is then left out).
    bool Measured(size_t p, size_t e) {
        // Does no wrapping itself: Wrapped passes a piece it has chosen, and no-wrap text may run
        // past the width. A run of 600 characters becomes items of 255, 255 and 90.
        while (p < e) {
            const size_t count = std::min(e - p, kMarkupTextItemMax);
            platform::Size extent;
            if (!dc_.TextExtent(text_.substr(p, count), extent)) {
                return false;
            }
            Add(p, count, extent);
            p += count;
        }
        return true;
    }

    void Add(size_t p, size_t count, platform::Size extent) {
        const int width = std::max(extent.cx, 0);
        // The count is stored in one byte, so callers must keep it within kMarkupTextItemMax.
        writer_.Text(static_cast<uint32_t>(p), static_cast<uint8_t>(count), width);
        x_ += width;
        height_ = std::max(height_, static_cast<uint32_t>(std::max(extent.cy, 0)));
    }

    void Picture(uint32_t index) {
        if (index >= doc_.images_.size()) {
            return;
        }
        const MarkupImage& entry = doc_.images_[index];
        const platform::Size size = doc_.MeasureImage(dc_, entry.image, entry.serial);
        const int cx = std::max(size.cx, 0);
        const int cy = std::max(size.cy, 0);
        // A picture exactly as wide as the remaining room stays on the line. The break comes
        // before the item is written, so the picture's width and height count for the new line.
        if (Room() < cx && !(stack_.back().flags & kStyleNoWrap)) {
            Break();
        }
        x_ += cx;
        height_ = std::max(height_, static_cast<uint32_t>(cy));
        writer_.Image(index);
    }

    MarkupDocument& doc_;
    platform::TextMeasurer& dc_;
    const WStringView text_;
    const int width_;
    MarkupLineWriter writer_;
    // The default style at the bottom, never popped.
    std::vector<MarkupStyle> stack_;
    int64_t x_ = 0;
    uint32_t height_ = 0;
    uint8_t align_ = kAlignLeft;
    uint32_t lastFont_ = 0;
    platform::Color lastColor_ = 0;
    // Matches the transparent background Draw starts with, so text without a background colour
    // needs no Back item.
    platform::Color lastBack_ = kMarkupNoColor;
};

void MarkupDocument::Layout(platform::TextMeasurer& dc, int width) {
    if (!lines_.empty()) {
        return;
    }
    // The Layouter is a temporary and is gone after this statement, so nothing refers to the nodes
    // when they are dropped. The swap also frees their storage, which clear() would keep.
    Layouter(*this, dc, width).Run();
    std::vector<MarkupNode>().swap(nodes_);
    lines_.shrink_to_fit();
}

// Lines of 80 by 16 and 120 by 20 give 120 by 36; no lines give 0 by 0.
platform::Size MarkupDocument::ContentSize() const {
    int64_t widest = 0;
    int64_t height = 0;
    MarkupLineReader lines(lines_);
    MarkupLine line;
    while (lines.Next(line)) {
        widest = std::max<int64_t>(widest, line.width);
        height += line.height;
    }
    return {ClampToInt(widest), ClampToInt(height)};
}

platform::Size MarkupDocument::Measure(platform::TextMeasurer& dc, const platform::Rect& rect) {
    // Only the rectangle's width matters, its height is not read. With a width of 200 and margins
    // of 5 and 3, lines are made for 190, and content of 120 by 36 is reported as 130 by 42.
    const int inner = ClampToInt(static_cast<int64_t>(rect.Width()) - 2 * horizontalMargin_);
    Layout(dc, inner);
    const platform::Size content = ContentSize();
    if (content.cx == 0 && content.cy == 0) {
        return {};
    }
    return {ClampToInt(static_cast<int64_t>(content.cx) + 2 * horizontalMargin_),
            ClampToInt(static_cast<int64_t>(content.cy) + 2 * verticalMargin_)};
}

}  // namespace zavrik
