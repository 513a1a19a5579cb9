// GIF decoding and frame composition against giflib on the same pictures: ImageMagick's
// corpus of the picture comparisons and the program's own GIFs. Our side decodes each
// picture (DecodeImageNow) and draws every frame as the window does, over its kept
// frames, into a pixel surface; giflib's side reads the picture (DGifSlurp) and composes
// every frame by the same rule into a screen buffer. The figure is giflib's CPU time
// divided by ours, the median over repetitions that run both side by side.

#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/Figure.h"
#include "media/AnimatedImage.h"
#include "media/ImageLoader.h"
#include "media/Resources.h"
#include "platform/headless/FixedFontCache.h"
#include "platform/headless/RecordingDeviceContext.h"
#include "tests/media/GifOracle.h"

namespace zavrik {
namespace {

// Passes over the corpus in one measurement: enough for milliseconds of work.
constexpr int kPasses = 40;
constexpr platform::Color kPaper = platform::Rgb(1, 2, 3);

// A checksum of the composed frames, so that neither side's work can be left out.
uint64_t DecodeWithZavrik(const std::vector<test::CorpusGif>& corpus) {
    platform::FixedFontCache fonts;
    uint64_t sum = 0;
    for (const test::CorpusGif& gif : corpus) {
        const ImageRef picture = DecodeImageNow(ImageStream::FromBytes(gif.bytes));
        if (!picture) {
            continue;
        }
        const platform::Size size = picture->GetSize(0);
        platform::RecordingDeviceContext dc(size, fonts);
        picture->ResetFrame();
        for (int i = 0; i < picture->GetFrameCount(); ++i) {
            dc.FillSolid({0, 0, size.cx, size.cy}, kPaper);
            picture->Draw(dc, {0, 0}, 0);
            dc.ClearCalls();
            sum += dc.Surface().pixels[static_cast<size_t>(i) % dc.Surface().pixels.size()];
            picture->NextFrame();
        }
    }
    return sum;
}

uint64_t DecodeWithGiflib(const std::vector<test::CorpusGif>& corpus) {
    uint64_t sum = 0;
    for (const test::CorpusGif& gif : corpus) {
        const test::OracleGif composed = test::GiflibCompose(gif.bytes, kPaper);
        for (size_t i = 0; i < composed.frames.size(); ++i) {
            sum += composed.frames[i].screen[i % composed.frames[i].screen.size()];
        }
    }
    return sum;
}

}  // namespace
}  // namespace zavrik

int main() {
    using namespace zavrik;
    const std::string tool = test::ImageMagickTool();
    char pattern[] = "/tmp/zavrik-bench-XXXXXX";
    const char* folder = mkdtemp(pattern);
    std::vector<test::CorpusGif> corpus;
    if (!tool.empty() && folder) {
        corpus = test::MakeGifCorpus(tool, folder);
        std::system((std::string("rm -rf '") + folder + "'").c_str());
    }
    if (corpus.empty()) {
        std::printf("ImageMagick is missing or failed: no corpus\n");
    }
    for (size_t i = 0; i < kEmbeddedResourceCount; ++i) {
        const EmbeddedResource& r = kEmbeddedResources[i];
        if (r.type == ResourceType::Gif) {
            corpus.push_back({std::to_string(r.id), std::vector<uint8_t>(r.data, r.data + r.size)});
        }
    }
    size_t bytes = 0;
    for (const test::CorpusGif& gif : corpus) {
        bytes += gif.bytes.size();
    }
    bench::Series ours, theirs, ratio;
    for (int run = 0; run < bench::kRepetitions; ++run) {
        uint64_t a = 0, b = 0;
        const double zavrik = bench::ThreadCpuOf([&] {
            for (int pass = 0; pass < kPasses; ++pass) {
                a += DecodeWithZavrik(corpus);
            }
        });
        const double giflib = bench::ThreadCpuOf([&] {
            for (int pass = 0; pass < kPasses; ++pass) {
                b += DecodeWithGiflib(corpus);
            }
        });
        ours.Add(zavrik);
        theirs.Add(giflib);
        // Different pictures would make the comparison meaningless.
        ratio.Add(a == b && a != 0 ? giflib / zavrik : 0.0);
    }
    std::printf("corpus %zu GIFs, %zu bytes, %d passes\n", corpus.size(), bytes, kPasses);
    std::printf("ours: %s; giflib: %s\n", ours.Text(1e3, "ms").c_str(),
                theirs.Text(1e3, "ms").c_str());
    return bench::PrintFigure("gif_decode_vs_giflib", ratio, ">=", 1.0) ? 0 : 1;
}
