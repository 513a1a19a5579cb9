#include <algorithm>
#include <memory>
#include <optional>

#include "core/MarkupText.h"
#include "core/Text.h"
#include "fuzz/targets/FuzzInput.h"
#include "fuzz/targets/FuzzTargets.h"
#include "markup/MarkupDocument.h"
#include "markup/MarkupFont.h"
#include "markup/StillImage.h"
#include "platform/headless/FixedFontCache.h"
#include "platform/headless/RecordingDeviceContext.h"

namespace zavrik::fuzz {
namespace {

// A picture that only has a size.
class SizedImage final : public StillImage {
public:
    explicit SizedImage(platform::Size size) : size_(size) {}
    platform::Size GetSize(uint16_t) const override { return size_; }
    void Draw(platform::DeviceContext& dc, platform::Point point, uint16_t) override {
        dc.FillSolid(platform::Rect::At(point, size_), 0x00FF00);
    }
    void DrawPart(platform::DeviceContext&, platform::Point, uint16_t, platform::Point,
                  platform::Size) override {}

private:
    platform::Size size_;
};

// Resolves every src that starts with "i" (the size comes from the src), without touching
// the process-wide resolvers, and checks that every hidden or drawn picture is its own.
class FuzzDocument final : public MarkupDocument {
public:
    using MarkupDocument::MarkupDocument;
    ~FuzzDocument() override { Clear(); }

protected:
    bool ResolveImage(uint32_t, WStringView src, ImageRef& out, uint32_t) override {
        ZAVRIK_FUZZ_CHECK(Text().empty() ||
                          (src.data() >= Text().data() &&
                           src.data() + src.size() <= Text().data() + Text().size()));
        if (src.empty() || src[0] != u'i') {
            return false;
        }
        const int cx = static_cast<int>(src.size() * 7 % 61);
        const int cy = src.size() > 1 ? src[1] % 43 : 0;
        out = MakeRef<SizedImage>(platform::Size{cx, cy});
        return true;
    }
    void ImageHidden(const ImageRef& image, uint32_t serial) override {
        ZAVRIK_FUZZ_CHECK(image);
        ZAVRIK_FUZZ_CHECK(serial != 0);
    }
};

// The characters that layout may drop: the blanks at the start of a wrapped line.
WString Shown(WStringView text) {
    WString shown;
    for (const char16_t c : text) {
        if (c > u' ') {
            shown += c;
        }
    }
    return shown;
}

// The node tree and the line stream hold together; returns the characters of the Text nodes
// (before layout) or of the Text items (after).
WString CheckNodes(const MarkupDocument& doc) {
    WString text;
    const auto& nodes = doc.Nodes();
    ZAVRIK_FUZZ_CHECK(!doc.HasText() || !nodes.empty());
    for (size_t i = 0; i < nodes.size(); ++i) {
        const MarkupNode& node = nodes[i];
        ZAVRIK_FUZZ_CHECK((i == 0) == (node.kind == MarkupNodeKind::Scope));
        ZAVRIK_FUZZ_CHECK(i == 0 || node.parent < i);
        ZAVRIK_FUZZ_CHECK(node.group <= i);
        if (node.kind == MarkupNodeKind::Text) {
            ZAVRIK_FUZZ_CHECK(node.length > 0);
            ZAVRIK_FUZZ_CHECK(node.value + static_cast<size_t>(node.length) <= doc.Text().size());
            text += doc.Text().substr(node.value, node.length);
        } else if (node.kind == MarkupNodeKind::InlineImage) {
            ZAVRIK_FUZZ_CHECK(node.value < doc.Images().size());
        } else if (node.kind == MarkupNodeKind::Link) {
            ZAVRIK_FUZZ_CHECK(node.value < doc.Text().size());
        }
    }
    return text;
}

WString CheckLines(const MarkupDocument& doc, platform::Size content) {
    WString text;
    int64_t height = 0;
    int64_t widest = 0;
    MarkupLineReader lines(doc.LineStream());
    MarkupLine line;
    size_t read = 0;
    while (lines.Next(line)) {
        read += 11 + line.items.size();
        ZAVRIK_FUZZ_CHECK(line.align <= kAlignRight);
        ZAVRIK_FUZZ_CHECK(line.width >= 0);
        height += line.height;
        widest = std::max<int64_t>(widest, line.width);
        MarkupItemReader items(line.items);
        MarkupItem item;
        size_t itemBytes = 0;
        while (items.Next(item)) {
            itemBytes += item.kind == MarkupItemKind::Text ? 10 : 5;
            if (item.kind == MarkupItemKind::Text) {
                ZAVRIK_FUZZ_CHECK(item.count >= 1 && item.count <= kMarkupTextItemMax);
                ZAVRIK_FUZZ_CHECK(item.value + static_cast<size_t>(item.count) <=
                                  doc.Text().size());
                text += doc.Text().substr(item.value, item.count);
            } else if (item.kind == MarkupItemKind::Image) {
                ZAVRIK_FUZZ_CHECK(item.value < doc.Images().size());
            }
        }
        ZAVRIK_FUZZ_CHECK(itemBytes == line.items.size());
    }
    ZAVRIK_FUZZ_CHECK(read == doc.LineStream().size());
    ZAVRIK_FUZZ_CHECK(height == content.cy && widest == content.cx);
    return text;
}

// The size of the lines alone.
platform::Size Content(const MarkupDocument& doc, platform::Size measured) {
    if (measured == platform::Size{}) {
        return {};
    }
    return {measured.cx - 2 * doc.HorizontalMargin(), measured.cy - 2 * doc.VerticalMargin()};
}

}  // namespace

// Bytes 0 to 3 pick the form of the text (UTF-8 or raw UTF-16 code units, neutral "<" or
// not), the default font, margins, the draw flags and the widths; the rest is the text.
int MarkupTarget(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t form = input.Byte();
    const uint8_t look = input.Byte();
    const uint8_t margins = input.Byte();
    const uint8_t widthByte = input.Byte();
    const std::string_view rest = input.Rest();

    WString text;
    if (form & 1) {
        text.resize(rest.size() / 2);
        for (size_t i = 0; i < text.size(); ++i) {
            text[i] = static_cast<char16_t>(static_cast<uint8_t>(rest[2 * i]) |
                                            static_cast<uint8_t>(rest[2 * i + 1]) << 8);
        }
    } else {
        text = Utf8ToWide(rest);
    }
    if (form & 2) {
        // Outside text inside a writer's template.
        text = u"<b>" + NeutralMarkup(text) + u"</b><br>";
    }
    const uint32_t flags = form >> 4;
    const bool measuringFails = (form & 0x0C) == 0x0C;

    platform::FixedFontCache fonts;
    platform::RecordingDeviceContext dc({64, 48}, fonts);
    // Width 1 puts every character on a line of its own; drawing records one call per
    // visible run, which is most of the time a run takes.
    const int widths[] = {widthByte, 1, 4 * widthByte + 7};
    for (const int width : widths) {
        auto doc = std::make_unique<FuzzDocument>();
        doc->DefaultStyle().size = static_cast<uint8_t>(look & 0x3F);
        doc->DefaultStyle().unit = static_cast<uint8_t>(look >> 6);
        doc->DefaultStyle().textColor = 0x123456;
        doc->SetMargins(margins & 7, margins >> 4 & 7);
        doc->SetText(text);
        const WString parsed = CheckNodes(*doc);
        if (form & 2) {
            ZAVRIK_FUZZ_CHECK(doc->Text().find(kNeutralLess) == WStringView::npos);
        }

        dc.SetMeasuringFails(measuringFails);
        const platform::Rect rect{0, 0, width, 40};
        const platform::Size measured = doc->Measure(dc, rect);
        ZAVRIK_FUZZ_CHECK(doc->Nodes().empty());
        ZAVRIK_FUZZ_CHECK(measured.cx >= 0 && measured.cy >= 0);
        const platform::Size content = Content(*doc, measured);
        const WString laid = CheckLines(*doc, content);
        // Only the blanks at a wrap are dropped, unless measuring fails.
        if (!measuringFails) {
            ZAVRIK_FUZZ_CHECK(Shown(laid) == Shown(parsed));
        }

        doc->Draw(dc, rect, platform::Rect{0, 10, width, 30}, flags);
        ZAVRIK_FUZZ_CHECK(dc.Depth() == 0);
        dc.ClearCalls();

        // A copy that outlives its source, laid out anew for another width.
        MarkupDocument copy(*doc);
        doc.reset();
        copy.Draw(dc, {-3, -20, width / 2, 30}, std::nullopt, flags ^ 5);
        copy.Reparse();
        CheckNodes(copy);
        const platform::Size again = copy.Measure(dc, {5, 5, width + 5, 60});
        CheckLines(copy, Content(copy, again));
        ZAVRIK_FUZZ_CHECK(copy.Measure(dc, {}) == again);
        dc.ClearCalls();
    }
    return 0;
}

}  // namespace zavrik::fuzz
