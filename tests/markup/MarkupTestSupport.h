/*
 * Test doubles and printers that turn picture hooks, parsed nodes and laid-out lines into values a
 * test can compare directly. The document's overrides log each resolve, hide and draw; hiding and
 * drawing then go on to the base class, while resolving makes the picture itself. The two printers
 * only read a finished document: one walks the flat node list in index order, the other steps
 * through the line stream and, within each line, its items. Both cut their quoted text out of the
 * document's shared text by offset.
 */
#pragma once
// Shared by the Markup tests: a document whose pictures come from the src itself, and
// compact printed forms of its nodes and lines.

#include <cstdio>
#include <string>
#include <vector>

#include "markup/MarkupDocument.h"
#include "tests/support/TestImage.h"

namespace zavrik::test {

// "img:WxH" resolves to a TestImage of that size, "file:..." to a 10 x 10 one; anything
// else to nothing. Every hook call is remembered.
class TestDocument : public MarkupDocument {
public:
    using MarkupDocument::MarkupDocument;
    // Clearing has to happen here: once this body ends, the vectors are destroyed and virtual
    // calls from the base destructor no longer reach the overrides below.
    ~TestDocument() override { Clear(); }

    struct Resolved {
        uint32_t context;
        WString src;
        uint32_t serial;
    };
    std::vector<Resolved> resolved;
    std::vector<uint32_t> hidden;  // serials
    std::vector<uint32_t> drawn;   // serials

    // The base hooks, reachable from tests.
    bool BaseResolve(WStringView src, ImageRef& out) {
        // The qualified call bypasses the override, so nothing is added to resolved; the serial
        // passed is 0.
        return MarkupDocument::ResolveImage(Context(), src, out, 0);
    }
    platform::Size BaseDrawImage(platform::DeviceContext& dc, const ImageRef& image,
                                 uint32_t serial, const platform::Rect& line) {
        return MarkupDocument::DrawImage(dc, image, serial, line);
    }
    void BaseImageHidden(const ImageRef& image, uint32_t serial) {
        MarkupDocument::ImageHidden(image, serial);
    }

protected:
    bool ResolveImage(uint32_t context, WStringView src, ImageRef& out, uint32_t serial) override {
        resolved.push_back({context, WString(src), serial});
        if (src.starts_with(u"img:")) {
            // For "img:20x30" x is 6, so the height is read from index 7 on; the width relies on
            // ParseDecimal stopping at the "x". Without an "x" the picture is square: "img:16"
            // gives 16 x 16.
            const size_t x = src.find(u'x');
            const int cx = static_cast<int>(ParseDecimal(src.substr(4)));
            const int cy =
                x == WStringView::npos ? cx : static_cast<int>(ParseDecimal(src.substr(x + 1)));
            out = MakeRef<TestImage>(platform::Size{cx, cy});
        } else if (src.starts_with(u"file:")) {
            out = MakeRef<TestImage>(platform::Size{10, 10});
        }
        // An unknown src leaves out as the caller passed it, so the result is false only if it
        // came in empty.
        return static_cast<bool>(out);
    }
    void ImageHidden(const ImageRef& image, uint32_t serial) override {
        hidden.push_back(serial);
        MarkupDocument::ImageHidden(image, serial);
    }
    platform::Size DrawImage(platform::DeviceContext& dc, const ImageRef& image, uint32_t serial,
                             const platform::Rect& line) override {
        drawn.push_back(serial);
        return MarkupDocument::DrawImage(dc, image, serial, line);
    }
};

inline std::string Narrow(WStringView text) {
    return WideToUtf8(text);
}

// Each node as Kind^parent, with its group as @g when it is not the node's own, and its
// value: Text "chars", colours #rrggbb, sizes =N (pix / pt), others =value.
inline std::string NodeTree(const MarkupDocument& doc) {
    // Indexed by the numeric value of MarkupNodeKind, so the order must follow the enum. The "?"
    // holds slot 10 and keeps Align at 11; a new kind needs its name at its own position.
    static const char* const kNames[] = {
        "Text",      "TextColor", "BackColor", "Scope", "FontSize", "LineBreak", "Bold", "Italic",
        "Underline", "Image",     "?",         "Align", "Block",    "NoWrap",    "Link",
    };
    std::string out;
    const auto& nodes = doc.Nodes();
    for (size_t i = 0; i < nodes.size(); ++i) {
        const MarkupNode& n = nodes[i];
        std::string item = kNames[static_cast<size_t>(n.kind)];
        if (i != 0) {
            item += "^" + std::to_string(n.parent);
        }
        // These two kinds never print a group, even when it differs from their index.
        const bool loose = n.kind == MarkupNodeKind::Text || n.kind == MarkupNodeKind::LineBreak;
        if (!loose && n.group != i) {
            item += "@" + std::to_string(n.group);
        }
        switch (n.kind) {
            case MarkupNodeKind::Text:
                item += " \"" + Narrow(doc.Text().substr(n.value, n.length)) + "\"";
                break;
            case MarkupNodeKind::TextColor:
            case MarkupNodeKind::BackColor: {
                // Exactly "#", six hex digits and the terminating null.
                char text[8];
                std::snprintf(text, sizeof text, "#%02x%02x%02x", platform::RedOf(n.value),
                              platform::GreenOf(n.value), platform::BlueOf(n.value));
                item += std::string(" ") + text;
                break;
            }
            case MarkupNodeKind::FontSize:
                // For a font size, length carries the unit and not a count: value 12 with length 2
                // prints "=12pt", and a length other than 1 or 2 prints the bare number.
                item += "=" + std::to_string(n.value) +
                        (n.length == 1   ? "pix"
                         : n.length == 2 ? "pt"
                                         : "");
                break;
            case MarkupNodeKind::Link: {
                // A link stores only where its target starts; the end is the next double quote, or
                // the end of the text if there is none.
                const WStringView rest = doc.Text().substr(n.value);
                item += " \"" + Narrow(rest.substr(0, rest.find(u'"'))) + "\"";
                break;
            }
            case MarkupNodeKind::Align:
            case MarkupNodeKind::InlineImage:
                item += "=" + std::to_string(n.value);
                break;
            default:
                break;
        }
        out += (out.empty() ? "" : " | ") + item;
    }
    return out;
}

// Each line as "height width align:" and its text runs in quotes and pictures as [index].
inline std::vector<std::string> LineSummary(const MarkupDocument& doc) {
    static const char* const kAlign[] = {"left", "center", "right"};
    std::vector<std::string> out;
    MarkupLineReader lines(doc.LineStream());
    MarkupLine line;
    while (lines.Next(line)) {
        // The remainder keeps the index inside the three names, so an align of 4 would print as
        // "center".
        std::string text = std::to_string(line.height) + " " + std::to_string(line.width) + " " +
                           kAlign[line.align % 3] + ":";
        MarkupItemReader items(line.items);
        MarkupItem item;
        while (items.Next(item)) {
            // Items of other kinds add nothing to the summary.
            if (item.kind == MarkupItemKind::Text) {
                text += " \"" + Narrow(doc.Text().substr(item.value, item.count)) + "\"";
            } else if (item.kind == MarkupItemKind::Image) {
                text += " [" + std::to_string(item.value) + "]";
            }
        }
        out.push_back(text);
    }
    return out;
}

}  // namespace zavrik::test
