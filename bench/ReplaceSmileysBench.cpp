// Smiley replacement over a megabyte of chat Markup with a table of 3,000 codes, against
// copying the same text. The figure is the median, over repetitions that run both side
// by side, of the replacement's CPU time divided by the copy's.

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/Figure.h"
#include "media/Smileys.h"

namespace zavrik {
namespace {

constexpr int kCodes = 3000;
constexpr size_t kTextLength = 1 << 20;  // characters
constexpr int kPasses = 20;

WString Widen(const std::string& text) {
    return WString(text.begin(), text.end());
}

// Codes as packs have them: ":name:" words, "*NAME*" words and faces of eyes, an optional
// nose and one or two mouth characters (":-)", "8-P", ";'D)").
std::vector<WString> Codes() {
    std::mt19937 random(42);
    const std::string eyes = ":;=8]";
    const std::string noses = "-'^o~";
    const std::string mouths = ")(DPpO*|\\/3@$#][";
    const auto pick = [&random](const std::string& from) {
        return from[static_cast<size_t>(random() % from.size())];
    };
    std::vector<WString> codes;
    for (int i = 0; i < kCodes; ++i) {
        switch (i % 3) {
            case 0:
                codes.push_back(Widen(":smile" + std::to_string(i) + ":"));
                break;
            case 1:
                codes.push_back(Widen("*HAPPY" + std::to_string(i) + "*"));
                break;
            default: {
                std::string face(1, pick(eyes));
                if (random() % 2) {
                    face += pick(noses);
                }
                face += pick(mouths);
                if (random() % 2) {
                    face += pick(mouths);
                }
                codes.push_back(Widen(face));
                break;
            }
        }
    }
    return codes;
}

// Chat lines of words with a smiley now and then, joined with "<br>".
WString Text(const std::vector<WString>& codes) {
    std::mt19937 random(7);
    static const char* const kWords[] = {
        "hello", "how",      "are", "you",   "today",  "it",       "was", "fine,", "thanks!", "see",
        "you",   "tomorrow", "ok",  "what?", "really", "\xD0\xBF", "lol", "(yes)", "no"};
    WString text;
    text.reserve(kTextLength + 64);
    while (text.size() < kTextLength) {
        // One token in 16 is a smiley, one in 32 a line break.
        const auto pick = static_cast<size_t>(random() % 32);
        if (pick < 29) {
            text += Widen(kWords[pick % std::size(kWords)]);
        } else if (pick < 31) {
            text += codes[random() % codes.size()];
        } else {
            text += u"<br>";
            continue;
        }
        text += u' ';
    }
    return text;
}

}  // namespace
}  // namespace zavrik

int main() {
    using namespace zavrik;
    const std::vector<WString> codes = Codes();
    SmileyTable table;
    for (size_t i = 0; i < codes.size(); ++i) {
        table.InsertCode(codes[i],
                         Widen("<img src=\"fileZoom:pack\\" + std::to_string(i) + ".gif\">"));
    }
    const WString text = Text(codes);
    bench::Series replace, copy, ratio;
    size_t outSize = 0, copied = 0;
    for (int run = 0; run < bench::kRepetitions; ++run) {
        const double replacing = bench::ThreadCpuOf([&] {
            for (int pass = 0; pass < kPasses; ++pass) {
                outSize += ReplaceSmileys(table, text).size();
            }
        });
        const double copying = bench::ThreadCpuOf([&] {
            for (int pass = 0; pass < kPasses; ++pass) {
                const WString same(text);
                copied += same.size() + same[same.size() / 2];
            }
        });
        replace.Add(replacing);
        copy.Add(copying);
        ratio.Add(replacing / copying);
    }
    std::printf("text %zu characters, %d codes; output %zu characters per pass\n", text.size(),
                kCodes, outSize / (kPasses * bench::kRepetitions));
    std::printf("ReplaceSmileys: %s; copy: %s (per %d passes, %zu)\n",
                replace.Text(1e3, "ms").c_str(), copy.Text(1e3, "ms").c_str(), kPasses,
                copied % 10);
    return bench::PrintFigure("replace_smileys_vs_copy", ratio, "<=", 8.0) ? 0 : 1;
}
