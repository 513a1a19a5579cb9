// Markup with real fonts into a QImage, as the chat draws its lines: each line its own
// document (time, bold nick, colours and two pictures), laid out at 240 pixels and drawn.
// Figures:
//   markup_line_cost_10000_vs_100: the CPU time per line when 10,000 lines are built and
//     drawn (all kept alive, as a long chat keeps them) over the time per line for 100
//     (target <= 1.2: nothing grows with the number of documents);
//   markup_layout_vs_qtextlayout: parsing and laying out the lines over QTextLayout laying
//     out their plain texts at the same width with the same font (target <= 1.0: the
//     program's small language costs no more than a general rich-text engine).
#include <QGuiApplication>
#include <QTextLayout>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/Figure.h"
#include "core/Format.h"
#include "core/Text.h"
#include "markup/ImageSources.h"
#include "markup/MarkupDocument.h"
#include "markup/MarkupFont.h"
#include "markup/StillImage.h"
#include "platform/qt/QtDeviceContext.h"
#include "platform/qt/QtFontCache.h"

namespace zavrik {
namespace {

constexpr int kWidth = 240;
constexpr int kFewLines = 100;
constexpr int kManyLines = 10000;

// A still 16-pixel picture, as a smiley that is already decoded.
class BenchImage final : public StillImage {
public:
    explicit BenchImage(platform::Color color) : color_(color) {}
    platform::Size GetSize(uint16_t) const override { return {16, 16}; }
    void Draw(platform::DeviceContext& dc, platform::Point point, uint16_t) override {
        dc.FillSolid(platform::Rect::At(point, {16, 16}), color_);
    }
    void DrawPart(platform::DeviceContext& dc, platform::Point point, uint16_t, platform::Point,
                  platform::Size size) override {
        dc.FillSolid(platform::Rect::At(point, size), color_);
    }

private:
    platform::Color color_;
};

struct Line {
    WString markup;
    QString plain;
};

std::vector<Line> MakeLines(int count) {
    std::vector<Line> lines;
    lines.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::string words =
            Format("message %d about the plans for tonight, see you at %d", i, 7 + i % 4);
        const std::string markup = Format(
            "<font color=\"#808080\">[12:%02d]</font> <b>Friend %d</b>: %s, "
            "<font color=\"#c00000\">really</font> <img src=\"bench:a\"> and "
            "<i>maybe</i> later <img src=\"bench:b\"/> ok",
            i % 60, i % 97, words.c_str());
        const std::string plain = Format("[12:%02d] Friend %d: %s, really and maybe later ok",
                                         i % 60, i % 97, words.c_str());
        lines.push_back({Utf8ToWide(markup), QString::fromStdString(plain)});
    }
    return lines;
}

// Builds, lays out and draws every line; the documents live until the end, as in a chat.
double BuildAndDraw(const std::vector<Line>& lines, platform::QtDeviceContext& dc) {
    std::vector<std::unique_ptr<MarkupDocument>> documents;
    documents.reserve(lines.size());
    const double seconds = bench::ThreadCpuOf([&] {
        int y = 0;
        for (const Line& line : lines) {
            auto document = std::make_unique<MarkupDocument>();
            document->SetText(line.markup);
            const platform::Size size = document->Measure(dc, {0, 0, kWidth, 1 << 20});
            if (y + size.cy > dc.Bounds().bottom) {
                y = 0;
            }
            document->Draw(dc, {0, y, kWidth, y + size.cy});
            y += size.cy;
            documents.push_back(std::move(document));
        }
    });
    return seconds;
}

double OurLayout(const std::vector<Line>& lines, platform::QtDeviceContext& dc) {
    return bench::ThreadCpuOf([&] {
        for (const Line& line : lines) {
            MarkupDocument document;
            document.SetText(line.markup);
            document.Measure(dc, {0, 0, kWidth, 1 << 20});
        }
    });
}

double QtLayout(const std::vector<Line>& lines, const QFont& font) {
    double height = 0;
    const double seconds = bench::ThreadCpuOf([&] {
        for (const Line& line : lines) {
            QTextLayout layout(line.plain, font);
            layout.beginLayout();
            for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
                row.setLineWidth(kWidth);
                height += row.height();
            }
            layout.endLayout();
        }
    });
    if (height <= 0) {
        std::printf("QTextLayout laid out nothing\n");
    }
    return seconds;
}

}  // namespace
}  // namespace zavrik

int main(int argc, char** argv) {
    using namespace zavrik;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);
    platform::QtFontCache fonts;
    platform::QtDeviceContext dc({kWidth, 640}, fonts);
    const ImageRef a = MakeRef<BenchImage>(platform::Rgb(250, 200, 0));
    const ImageRef b = MakeRef<BenchImage>(platform::Rgb(0, 160, 250));
    RegisterImageResolver([&](WStringView src, ImageRef& out) {
        if (!out && src == u"bench:a") {
            out = a;
        } else if (!out && src == u"bench:b") {
            out = b;
        }
    });
    const auto* font = static_cast<const platform::QtFont*>(GetFont(&dc, 0, 0, 0));

    const std::vector<Line> few = MakeLines(kFewLines);
    const std::vector<Line> many = MakeLines(kManyLines);
    // Warm the font cache and Qt's glyph caches before anything is measured.
    BuildAndDraw(few, dc);
    QtLayout(few, font->NativeFont());

    bench::Series growth;
    bench::Series layout;
    for (int run = 0; run < bench::kRepetitions; ++run) {
        double fewSeconds = 0;
        for (int round = 0; round < kManyLines / kFewLines; ++round) {
            fewSeconds += BuildAndDraw(few, dc);
        }
        const double manySeconds = BuildAndDraw(many, dc);
        growth.Add(manySeconds / fewSeconds);

        const double ours = OurLayout(many, dc);
        const double qt = QtLayout(many, font->NativeFont());
        layout.Add(ours / qt);
        std::printf(
            "run %d: 10,000 lines built and drawn in %.1f ms (100 at a time: %.1f ms); "
            "layout %.1f ms, QTextLayout %.1f ms\n",
            run, manySeconds * 1e3, fewSeconds * 1e3, ours * 1e3, qt * 1e3);
    }
    const bool ok = bench::PrintFigure("markup_line_cost_10000_vs_100", growth, "<=", 1.2) &
                    bench::PrintFigure("markup_layout_vs_qtextlayout", layout, "<=", 1.0);
    return ok ? 0 : 1;
}
