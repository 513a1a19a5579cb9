/*
 * Checks how the Qt font cache turns a spec into a font: the face and style Qt picks, the pixel
 * size behind a cell or character height, and one shared font per spec with a stable handle, also
 * across threads. Most tests ask the cache for a font and compare its metrics with what Qt
 * measures on the native font beneath. The last one compares the cache's resolution with the
 * primary screen's.
 */
#include "platform/qt/QtFontCache.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <vector>

#include "core/WorkerThread.h"
#include "platform/headless/FixedFontCache.h"
#include "platform/qt/QtDeviceContext.h"

namespace zavrik::platform {
namespace {

// The cast is unchecked, so pass only fonts that came from a QtFontCache, not those of a
// FixedFontCache.
const QtFont& QtFontOf(const Font* font) {
    return *static_cast<const QtFont*>(font);
}

// The height Qt itself measures for a font, without leading. A cell request has to stay within
// this sum's limit, while a character request takes the sum as its height.
int NaturalCell(const QFont& font) {
    const QFontMetrics metrics(font);
    return metrics.ascent() + metrics.descent();
}

TEST(QtFontCacheTest, ArialIsLiberationSansWithTheRequestedStyle) {
    QtFontCache fonts;
    struct Case {
        FontSpec spec;
        int weight;
        bool italic;
    };
    const Case cases[] = {
        {{12}, 400, false},
        {{12, FontHeight::Cell, true}, 700, false},
        {{12, FontHeight::Cell, false, true}, 400, true},
        {{12, FontHeight::Character, true, true, true}, 700, true},
    };
    for (const Case& c : cases) {
        const QtFont& font = QtFontOf(fonts.GetFont(c.spec));
        // QFontInfo describes the font the system actually matched, not the one requested, so a
        // substituted face would show here.
        const QFontInfo info(font.NativeFont());
        EXPECT_EQ(info.family().toStdString(), "Liberation Sans");
        EXPECT_EQ(info.weight(), c.weight);
        EXPECT_EQ(info.italic(), c.italic);
        EXPECT_EQ(font.NativeFont().underline(), c.spec.underline);
    }
    // A face the system lacks falls back to a face it has.
    const Font* missing = fonts.GetFont({12, FontHeight::Cell, false, false, false, u"NoSuchFace"});
    EXPECT_GT(NaturalCell(QtFontOf(missing).NativeFont()), 0);
    // The fallback face is still sized to the requested cell.
    EXPECT_EQ(missing->Metrics().height, 12);
}

TEST(QtFontCacheTest, ACellRequestIsTheWholeCellACharacterRequestTheEm) {
    QtFontCache fonts;
    for (bool bold : {false, true}) {
        for (int height = 1; height <= 64; ++height) {
            const Font* font = fonts.GetFont({height, FontHeight::Cell, bold});
            const FontMetrics m = font->Metrics();
            const QFont& native = QtFontOf(font).NativeFont();
            EXPECT_EQ(m.height, height) << height;
            EXPECT_EQ(m.ascent + m.descent, m.height) << height;
            // The leading is what the cell has beyond the em: a pixel size of 17 in a 20 pixel
            // cell would give 3.
            EXPECT_EQ(m.internalLeading, height - native.pixelSize()) << height;
            EXPECT_GT(m.averageCharWidth, 0) << height;
            // The largest size whose glyphs stay within the cell.
            QFont larger = native;
            larger.setPixelSize(native.pixelSize() + 1);
            // The two checks pin the size from both sides: the chosen one fits the cell and the
            // next pixel size up does not.
            EXPECT_LE(NaturalCell(native), height) << height;
            EXPECT_GT(NaturalCell(larger), height) << height;
        }
    }
    // 13 pixels: as a cell (no size gives 13 exactly; the spare pixel tops the ascent) and as
    // a character height, whose cell is the font's own ascent and descent.
    const Font* cell = fonts.GetFont({13});
    const Font* character = fonts.GetFont({13, FontHeight::Character});
    EXPECT_EQ(cell->Metrics().height, 13);
    EXPECT_EQ(QtFontOf(character).NativeFont().pixelSize(), 13);
    const QFontMetrics metrics(QtFontOf(character).NativeFont());
    const FontMetrics expected{metrics.ascent() + metrics.descent(), metrics.ascent(),
                               metrics.descent(), metrics.ascent() + metrics.descent() - 13,
                               metrics.averageCharWidth()};
    EXPECT_EQ(character->Metrics(), expected);
    EXPECT_GT(character->Metrics().height, 13);
    EXPECT_GT(character->Metrics().averageCharWidth, cell->Metrics().averageCharWidth);
    // Nonsense heights still give a usable font.
    EXPECT_EQ(fonts.GetFont({0})->Metrics().height, 1);
    EXPECT_EQ(fonts.GetFont({-5, FontHeight::Character})->Metrics().height,
              fonts.GetFont({1, FontHeight::Character})->Metrics().height);
}

TEST(QtFontCacheTest, OneFontPerSpecWithStableHandles) {
    QtFontCache fonts;
    const Font* plain = fonts.GetFont({12});
    const Font* bold = fonts.GetFont({12, FontHeight::Cell, true});
    const Font* character = fonts.GetFont({12, FontHeight::Character});
    // Asking again returns the same pointer and uses up no handle, so the next new spec still gets
    // 2.
    EXPECT_EQ(fonts.GetFont({12}), plain);
    EXPECT_EQ(plain->Handle(), 1u);
    EXPECT_EQ(bold->Handle(), 2u);
    EXPECT_EQ(character->Handle(), 3u);
    for (const Font* font : {plain, bold, character}) {
        EXPECT_EQ(fonts.FromHandle(font->Handle()), font);
    }
    EXPECT_EQ(fonts.FromHandle(0), nullptr);
    // Handles start at 1 and three fonts exist, so 0 and 4 lie just outside the range.
    EXPECT_EQ(fonts.FromHandle(4), nullptr);
    EXPECT_EQ(fonts.FontCount(), 3u);
    // A font of another cache resolves to this cache's font of the same spec.
    FixedFontCache other;
    EXPECT_EQ(fonts.Resolve(*other.GetFont({12, FontHeight::Cell, true})), bold);
    // Resolve adds a font when the spec is new to this cache, so this has to come after the count
    // of 3.
    EXPECT_EQ(fonts.Resolve(*other.GetFont({30})), fonts.GetFont({30}));
    EXPECT_EQ(fonts.Resolve(*plain), plain);
}

TEST(QtFontCacheTest, ThreadsAskingAtOnceShareTheirFonts) {
    QtFontCache fonts;
    // Sized before the threads start, so the references to its elements stay valid. Each worker
    // writes to its own list, which leaves the cache as the one thing they share.
    std::vector<std::vector<const Font*>> seen(4);
    std::vector<FunctionWorker> workers(seen.size());
    for (size_t i = 0; i < workers.size(); ++i) {
        std::vector<const Font*>& mine = seen[i];
        workers[i].Start([&fonts, &mine] {
            // The 60 rounds ask for 12 specs, not 24: heights run from 8 to 19, and as 12 is even,
            // each height meets the same boldness every time. Height 8 is bold, 9 is not.
            for (int round = 0; round < 60; ++round) {
                const Font* font =
                    fonts.GetFont({8 + round % 12, FontHeight::Cell, round % 2 == 0});
                mine.push_back(font);
                (void)font->Metrics();
            }
        });
    }
    for (FunctionWorker& worker : workers) {
        worker.Join();
    }
    EXPECT_EQ(fonts.FontCount(), 12u);
    for (const auto& mine : seen) {
        // Pointers are compared, so two threads that were given separate fonts for one spec would
        // fail here.
        EXPECT_EQ(mine, seen[0]);
    }
    // Round 5 asked for height 8 + 5 = 13.
    EXPECT_EQ(seen[0][5]->Metrics().height, 13);
}

TEST(QtFontCacheTest, ScreenResolutionIsThePrimaryScreensLogicalOne) {
    QtFontCache fonts;
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // Qt gives the logical resolution as a fraction and the cache gives a whole number, so the
    // vertical value is rounded.
    EXPECT_EQ(fonts.ScreenPixelsPerInch(), qRound(screen->logicalDotsPerInchY()));
}

}  // namespace
}  // namespace zavrik::platform
