/*
 * Checks how skin fills, blended colours, the window background, offscreen buffers and button
 * faces are painted. The band tests compare the list of fill calls recorded by the headless
 * context; the pixel tests draw on each listed backend and read the result back through that
 * backend's own pixel function. To see whether the window background was rendered or copied, one
 * test wraps its context in CountingDeviceContext, which also wraps the buffers made from it. The
 * background cache lives outside the test objects, so the pixel fixture drops it before and after
 * each test.
 */
#include "markup/MarkupPaint.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/WorkerThread.h"
#include "platform/headless/FixedFontCache.h"
#include "platform/headless/RecordingDeviceContext.h"

namespace zavrik {
namespace {

using platform::Color;
using platform::DeviceContext;
using platform::Point;
using platform::Rect;
using platform::Rgb;
using platform::Size;

// One cache shared by all contexts made here. It is built on the first call, and the language
// makes that initialisation safe when several threads arrive at once, as the workers of the
// threading test may.
platform::FixedFontCache& Fonts() {
    static platform::FixedFontCache fonts;
    return fonts;
}

// A device context that can be drawn on and read back. The pixel tests run on every
// backend in the list at the bottom; the headless recording one is always there.
struct Backend {
    std::string name;
    // A plain function pointer, so a backend's lambda must not capture anything. The caller owns
    // the context it returns.
    std::unique_ptr<DeviceContext> (*make)(Size size);
    // Must be given a context of the kind that make returns, not a wrapper around it.
    Color (*pixel)(const DeviceContext& dc, int x, int y);
    // How far a gradient's pixels may stray from the straight line between its ends, per
    // channel: backends place their colour steps slightly differently.
    int gradientTolerance;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// Backend. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Backend& backend, std::ostream* out) {
    *out << backend.name;
}

Backend RecordingBackend() {
    return {"Recording",
            [](Size size) -> std::unique_ptr<DeviceContext> {
                return std::make_unique<platform::RecordingDeviceContext>(size, Fonts());
            },
            [](const DeviceContext& dc, int x, int y) {
                // The cast is to a reference, so a context of another type throws std::bad_cast
                // instead of giving wrong pixels.
                return dynamic_cast<const platform::RecordingDeviceContext&>(dc).Pixel(x, y);
            },
            1};
}

// Wraps any device context, and every buffer made from it, counting the fills that reach
// them, so that the rendering of cached pictures can be seen on any backend.
class CountingDeviceContext final : public DeviceContext {
public:
    // Held by shared_ptr, so a wrapper and the buffers made from it add to the same numbers. These
    // are plain ints without a lock; the threading test therefore draws on unwrapped contexts.
    struct Counts {
        int gradients = 0;
        int solids = 0;
        int buffers = 0;
    };

    // Takes ownership of inner, which must not be null, because the calls are forwarded to it
    // without a check.
    CountingDeviceContext(std::unique_ptr<DeviceContext> inner, std::shared_ptr<Counts> counts)
        : inner_(std::move(inner)), counts_(std::move(counts)) {}

    // Returns dc itself if it is not a wrapper. One layer is enough, since the inner context comes
    // straight from a backend. The reference is valid only as long as dc lives.
    static const DeviceContext& Unwrap(const DeviceContext& dc) {
        const auto* counting = dynamic_cast<const CountingDeviceContext*>(&dc);
        return counting ? *counting->inner_ : dc;
    }

    const platform::Font* SelectFont(const platform::Font* font) override {
        return inner_->SelectFont(font);
    }
    const platform::Font* SelectedFont() const override { return inner_->SelectedFont(); }
    platform::FontMetrics Metrics() const override { return inner_->Metrics(); }
    platform::FontCache& Fonts() override { return inner_->Fonts(); }
    int PixelsPerInch() const override { return inner_->PixelsPerInch(); }
    bool TextExtent(WStringView text, Size& extent) override {
        return inner_->TextExtent(text, extent);
    }
    bool FitText(WStringView text, int maxExtent, platform::TextFit& fit) override {
        return inner_->FitText(text, maxExtent, fit);
    }
    Rect Bounds() const override { return inner_->Bounds(); }
    // The new buffer is wrapped too, with the same counts; otherwise a gradient rendered into an
    // offscreen buffer would go unnoticed. A failed creation is passed on as null and not counted,
    // because a wrapper around null could not forward anything.
    std::unique_ptr<DeviceContext> CreateCompatible(Size size) override {
        auto made = inner_->CreateCompatible(size);
        if (!made) {
            return nullptr;
        }
        ++counts_->buffers;
        return std::make_unique<CountingDeviceContext>(std::move(made), counts_);
    }
    Color SetTextColor(Color color) override { return inner_->SetTextColor(color); }
    platform::BackgroundMode SetBackgroundMode(platform::BackgroundMode mode) override {
        return inner_->SetBackgroundMode(mode);
    }
    Color SetBackgroundColor(Color color) override { return inner_->SetBackgroundColor(color); }
    platform::Pen SetPen(const platform::Pen& pen) override { return inner_->SetPen(pen); }
    int Save() override { return inner_->Save(); }
    bool Restore() override { return inner_->Restore(); }
    void SetClip(const Rect& rect) override { inner_->SetClip(rect); }
    void IntersectClip(const Rect& rect) override { inner_->IntersectClip(rect); }
    Rect ClipBox() const override { return inner_->ClipBox(); }
    int DrawText(WStringView text, Rect& rect, uint32_t flags) override {
        return inner_->DrawText(text, rect, flags);
    }
    void FillSolid(const Rect& rect, Color color) override {
        ++counts_->solids;
        inner_->FillSolid(rect, color);
    }
    void FillGradient(const Rect& rect, Color from, Color to,
                      platform::GradientDirection direction) override {
        ++counts_->gradients;
        inner_->FillGradient(rect, from, to, direction);
    }
    void Polyline(std::span<const Point> points) override { inner_->Polyline(points); }
    // The source may be a wrapped buffer, so it is unwrapped and the inner context gets a source
    // of its own kind. The other copying methods that take a source context do the same.
    void BitBlt(Point dest, Size size, const DeviceContext& source, Point sourceOrigin) override {
        inner_->BitBlt(dest, size, Unwrap(source), sourceOrigin);
    }
    void StretchBlt(const Rect& dest, const DeviceContext& source,
                    const Rect& sourceRect) override {
        inner_->StretchBlt(dest, Unwrap(source), sourceRect);
    }
    void TransparentBlt(const Rect& dest, const DeviceContext& source, const Rect& sourceRect,
                        Color transparent) override {
        inner_->TransparentBlt(dest, Unwrap(source), sourceRect, transparent);
    }
    void BlendBlt(Point dest, Size size, const DeviceContext& source, Point sourceOrigin,
                  uint8_t translucency) override {
        inner_->BlendBlt(dest, size, Unwrap(source), sourceOrigin, translucency);
    }
    void DrawBitmap(const Rect& dest, const platform::Bitmap& bitmap, const Rect& sourceRect,
                    uint8_t opacity) override {
        inner_->DrawBitmap(dest, bitmap, sourceRect, opacity);
    }
    Rect Scroll(const Rect& area, int dx, int dy) override { return inner_->Scroll(area, dx, dy); }

private:
    std::unique_ptr<DeviceContext> inner_;
    std::shared_ptr<Counts> counts_;
};

constexpr Color kWhite = 0xFFFFFF;
constexpr Color kBlack = 0x000000;

Color Grey(uint8_t value) {
    return Rgb(value, value, value);
}

// The window background of the default skin: black with one stop #40 at 20 %.
SkinFill DarkWindowFill() {
    // There is no stop at 0 or 100, so the base colour stands at both ends: over 100 rows it goes
    // from black to #404040 in the first 20 and back to black in the other 80.
    return {kBlack, false, {{20, Grey(0x40)}}};
}

// The default skin's selected contact row: #a;#f:40;#f:60;#a:100 over white.
SkinFill SelectedRowFill() {
    // Stops at both 0 and 100 leave no end for the base colour, so white as the base shows only
    // when gradients are off. The two equal stops at 40 and 60 make a plain white band.
    return {kWhite, false, {{0, Grey(0xAA)}, {40, kWhite}, {60, kWhite}, {100, Grey(0xAA)}}};
}

// Each channel has to be within the tolerance by itself: with 1, #404040 is near #413f40 but not
// near #424040.
bool Near(Color a, Color b, int tolerance) {
    return std::abs(platform::RedOf(a) - platform::RedOf(b)) <= tolerance &&
           std::abs(platform::GreenOf(a) - platform::GreenOf(b)) <= tolerance &&
           std::abs(platform::BlueOf(a) - platform::BlueOf(b)) <= tolerance;
}

std::string Hex(Color c) {
    // Room for "#", six digits and the terminating null.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", platform::RedOf(c), platform::GreenOf(c),
                  platform::BlueOf(c));
    return text;
}

// ---------------------------------------------------------------------------------------
// Band geometry, read from the recorded fill calls.

struct BandCase {
    const char* name;
    SkinFill fill;
    Rect rect;
    bool gradients;
    // The expected calls in drawing order. Rectangles are left, top, right, bottom with the right
    // and bottom edges excluded, so a band ending at 30 is followed by one starting at 30.
    std::vector<std::string> calls;
};

TEST(MarkupPaintTest, SkinFillBandsFollowTheStops) {
    // A stop's row is its percentage of the height, rounded down, plus the top. In the offset
    // rectangle 20 % of 100 rows from 10 gives row 30. With 3 rows, 10 % is 0.3 and gives 0, so
    // the band before it has no rows and is skipped, while 50 % is 1.5 and gives 1.
    const BandCase cases[] = {
        {"dark window, rows of an offset rectangle",
         DarkWindowFill(),
         {1, 10, 5, 110},
         true,
         {"gradient 1,10,5,30 #000000 to #404040 vertical",
          "gradient 1,30,5,110 #404040 to #000000 vertical"}},
        {"dark window without gradients",
         DarkWindowFill(),
         {1, 10, 5, 110},
         false,
         {"fill 1,10,5,110 #000000"}},
        {"selected row: a stop at 0 starts the first band, equal ends fill solid",
         SelectedRowFill(),
         {0, 0, 3, 50},
         true,
         {"gradient 0,0,3,20 #aaaaaa to #ffffff vertical", "fill 0,20,3,30 #ffffff",
          "gradient 0,30,3,50 #ffffff to #aaaaaa vertical"}},
        {"selected row without gradients is plain white",
         SelectedRowFill(),
         {0, 0, 3, 50},
         false,
         {"fill 0,0,3,50 #ffffff"}},
        {"a last stop at 100 completes the fill",
         {Rgb(0x4b, 0x9e, 0xba),
          false,
          {{0, Rgb(0x62, 0xc9, 0xec)}, {10, Rgb(0x4b, 0x9e, 0xba)}, {100, Rgb(0x62, 0xc9, 0xec)}}},
         {0, 0, 2, 20},
         true,
         {"gradient 0,0,2,2 #62c9ec to #4b9eba vertical",
          "gradient 0,2,2,20 #4b9eba to #62c9ec vertical"}},
        {"bands that round to no rows are skipped",
         {kBlack, false, {{10, kWhite}, {50, Grey(0x80)}}},
         {0, 0, 2, 3},
         true,
         {"gradient 0,0,2,1 #ffffff to #808080 vertical",
          "gradient 0,1,2,3 #808080 to #000000 vertical"}},
        {"no stops with gradients on",
         SkinFill::Solid(Rgb(0x12, 0x34, 0x56)),
         {0, 0, 2, 3},
         true,
         {"fill 0,0,2,3 #123456"}},
        {"none draws nothing, whatever its stops",
         {kWhite, true, {{50, kBlack}}},
         {0, 0, 4, 4},
         true,
         {}},
        {"an empty rectangle draws nothing", DarkWindowFill(), {0, 5, 4, 5}, true, {}},
    };
    for (const BandCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new context for each case, so its call list holds nothing from the case before.
        platform::RecordingDeviceContext dc({8, 120}, Fonts());
        FillWithSkinFill(c.fill, dc, c.rect, c.gradients);
        EXPECT_EQ(dc.Calls(), c.calls);
    }
}

TEST(MarkupPaintTest, BlendTable) {
    struct Case {
        Color from, to;
        int percent;
        Color expected;
    };
    // The two shares are added before the result is truncated. The row that blends 10 with itself
    // at 37 % shows why: 6.3 + 3.7 gives 10, while truncating each share first would give 6 + 3 =
    // 9.
    const Case cases[] = {
        // 127.5 truncated; 51 + 51.2; 51.2; channel by channel (178.5, 76.5, 6 + 7).
        {kBlack, kWhite, 50, Grey(0x7F)},
        {Grey(0x40), kWhite, 20, Grey(0x66)},
        {Grey(0x40), kBlack, 20, Grey(0x33)},
        {Rgb(255, 0, 10), Rgb(0, 255, 20), 30, Rgb(178, 76, 13)},
        // A colour blended with itself stays; percentages outside 0..100 are clamped.
        {Rgb(10, 11, 12), Rgb(10, 11, 12), 37, Rgb(10, 11, 12)},
        {Rgb(1, 2, 3), Rgb(200, 100, 50), -5, Rgb(1, 2, 3)},
        {Rgb(1, 2, 3), Rgb(200, 100, 50), 0, Rgb(1, 2, 3)},
        {Rgb(1, 2, 3), Rgb(200, 100, 50), 100, Rgb(200, 100, 50)},
        {Rgb(1, 2, 3), Rgb(200, 100, 50), 250, Rgb(200, 100, 50)},
        // The unused top byte does not leak into the result.
        {0xFF000000u | Rgb(9, 9, 9), Rgb(9, 9, 9), 50, Rgb(9, 9, 9)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hex(Blend(c.from, c.to, c.percent)), Hex(c.expected))
            << Hex(c.from) << " " << Hex(c.to) << " " << c.percent;
    }
}

// ---------------------------------------------------------------------------------------
// Pixels, on every backend.

class MarkupPaintPixelTest : public ::testing::TestWithParam<Backend> {
protected:
    // A rendering left by an earlier test could match the rectangle and fill of this one. It would
    // then be copied rather than rendered, and the counts would be wrong.
    void SetUp() override { DropWindowBackgroundCache(); }
    void TearDown() override { DropWindowBackgroundCache(); }

    // The whole surface starts in a known colour, so a pixel the drawing did not touch can be told
    // from one it did.
    std::unique_ptr<DeviceContext> Make(Size size, Color paper) const {
        auto dc = GetParam().make(size);
        dc->FillSolid(dc->Bounds(), paper);
        return dc;
    }
    Color Pixel(const DeviceContext& dc, int x, int y) const {
        // Takes the wrapper off first, because the backend's function reads only its own type of
        // context.
        return GetParam().pixel(CountingDeviceContext::Unwrap(dc), x, y);
    }
    // Every pixel of the two surfaces, the first difference reported.
    void ExpectSamePixels(const DeviceContext& actual, const DeviceContext& expected) const {
        // The size comes from the expected surface, so the actual one must be at least as large.
        const Rect bounds = expected.Bounds();
        for (int y = bounds.top; y < bounds.bottom; ++y) {
            for (int x = bounds.left; x < bounds.right; ++x) {
                if (Pixel(actual, x, y) != Pixel(expected, x, y)) {
                    ADD_FAILURE() << "at " << x << "," << y << ": " << Hex(Pixel(actual, x, y))
                                  << " instead of " << Hex(Pixel(expected, x, y));
                    // Stops at the first difference; a wrong fill would otherwise report thousands
                    // of pixels.
                    return;
                }
            }
        }
    }
};

TEST_P(MarkupPaintPixelTest, DarkWindowFillRowByRow) {
    // 100 rows: black at the top, #404040 at row 20, back to black at the bottom.
    const Color paper = Rgb(0x12, 0x34, 0x56);
    auto dc = Make({6, 104}, paper);
    // The rectangle leaves a border on all four sides of the 6 by 104 surface, which is checked
    // below for drawing outside the edges.
    FillWithSkinFill(DarkWindowFill(), *dc, {1, 2, 5, 102}, true);
    const int tolerance = GetParam().gradientTolerance;
    for (int row = 0; row < 100; ++row) {
        // The first band has 20 rows, so row 0 is black and row 19 reaches 0x40; the second has
        // 80, falling from 0x40 at row 20 to 0 at row 99. Row 10, for example, is 64 × 10 / 19 =
        // 33.
        const int value = row < 20 ? 0x40 * row / 19 : 0x40 * (99 - row) / 79;
        // The first and the last column of the rectangle, whose right edge 5 is excluded.
        for (int x : {1, 4}) {
            EXPECT_TRUE(Near(Pixel(*dc, x, 2 + row), Grey(static_cast<uint8_t>(value)), tolerance))
                << "row " << row << ": " << Hex(Pixel(*dc, x, 2 + row));
        }
    }
    EXPECT_EQ(Pixel(*dc, 1, 1), paper);
    EXPECT_EQ(Pixel(*dc, 1, 102), paper);
    EXPECT_EQ(Pixel(*dc, 0, 50), paper);
    EXPECT_EQ(Pixel(*dc, 5, 50), paper);

    // Without gradients every fill is its base colour.
    FillWithSkinFill(DarkWindowFill(), *dc, {1, 2, 5, 102}, false);
    // This fill goes over the gradient drawn above, so a row it missed would still show grey.
    for (int row = 0; row < 100; ++row) {
        EXPECT_EQ(Pixel(*dc, 3, 2 + row), kBlack) << "row " << row;
    }
}

TEST_P(MarkupPaintPixelTest, SelectedRowWithoutGradientsIsWhiteAndNoneLeavesThePaper) {
    const Color paper = Rgb(0x12, 0x34, 0x56);
    auto dc = Make({10, 30}, paper);
    FillWithSkinFill(SelectedRowFill(), *dc, {0, 0, 10, 20}, false);
    // The second fill is drawn with gradients on and has a stop, yet its "none" flag must win and
    // leave the lower ten rows as paper.
    FillWithSkinFill({kWhite, true, {{50, kBlack}}}, *dc, {0, 20, 10, 30}, true);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 10; ++x) {
            ASSERT_EQ(Hex(Pixel(*dc, x, y)), Hex(y < 20 ? kWhite : paper)) << x << "," << y;
        }
    }
}

TEST_P(MarkupPaintPixelTest, WindowBackgroundIsRenderedOncePerRectangle) {
    auto counts = std::make_shared<CountingDeviceContext::Counts>();
    // Gradients are counted on the screen and in buffers made from it, so the count shows a
    // rendering wherever it takes place. The reference is not wrapped and adds nothing.
    CountingDeviceContext screen(Make({40, 60}, kWhite), counts);
    auto reference = Make({40, 60}, kWhite);
    const SkinFill fill = DarkWindowFill();  // two gradient bands per rendering
    const Rect first{0, 0, 40, 50};
    const Rect second{0, 0, 40, 60};

    struct Step {
        const char* what;
        Rect rect;
        SkinFill fill;
        int gradientsAfter;
    };
    // Both fills have two bands, so a rendering adds 2 to the count and a copy adds 0. The cache
    // keeps a single rendering: going back to the first rectangle after the second renders again,
    // 4 to 6, and so does a change of fill at the same size.
    const Step steps[] = {
        {"first drawing renders", first, fill, 2},
        {"same rectangle is copied", first, fill, 2},
        {"another size renders", second, fill, 4},
        {"only the last rectangle is kept", first, fill, 6},
        {"another fill renders", first, {kBlack, false, {{50, kWhite}}}, 8},
        {"and back", first, fill, 10},
        {"copied again", first, fill, 10},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Both surfaces are cleared before each step. Without this, a step that drew nothing would
        // pass on the pixels left by the step before.
        screen.FillSolid(screen.Bounds(), kWhite);
        reference->FillSolid(reference->Bounds(), kWhite);
        DrawWindowBackground(&screen, step.rect, step.fill, true);
        FillWithSkinFill(step.fill, *reference, step.rect, true);
        EXPECT_EQ(counts->gradients, step.gradientsAfter);
        ExpectSamePixels(screen, *reference);
    }

    // Dropping the cache, explicitly or with no device context, renders it again.
    DropWindowBackgroundCache();
    DrawWindowBackground(&screen, first, fill, true);
    EXPECT_EQ(counts->gradients, 12);
    // Without a context nothing can be drawn; the call only drops the cache, so the next one
    // renders and the count goes from 12 to 14.
    DrawWindowBackground(nullptr, first, fill, true);
    DrawWindowBackground(&screen, first, fill, true);
    EXPECT_EQ(counts->gradients, 14);

    // With gradients off the base colour is filled straight in, without the cache.
    const int buffers = counts->buffers;
    // The cache holds this rectangle and fill from the call before, as a gradient. The black pixel
    // below therefore shows that the cached picture was not used.
    DrawWindowBackground(&screen, first, fill, false);
    EXPECT_EQ(counts->gradients, 14);
    EXPECT_EQ(counts->buffers, buffers);
    EXPECT_EQ(Pixel(screen, 10, 10), kBlack);
    // Row 55 lies below the rectangle, which ends at 50, and keeps its white.
    EXPECT_EQ(Pixel(screen, 10, 55), kWhite);

    // A "none" background draws nothing in either mode.
    screen.FillSolid(screen.Bounds(), kWhite);
    // A default-constructed SkinFill is a "none" fill.
    DrawWindowBackground(&screen, first, SkinFill{}, true);
    DrawWindowBackground(&screen, first, SkinFill{}, false);
    EXPECT_EQ(Pixel(screen, 10, 10), kWhite);
}

TEST_P(MarkupPaintPixelTest, WindowBackgroundCacheHoldsUpUnderThreads) {
    // Views paint on one thread; the cache must still stay whole if several draw at once.
    const SkinFill fill = DarkWindowFill();
    std::vector<std::unique_ptr<FunctionWorker>> workers;
    // Sized before the threads start, so each worker writes to its own element and the vector is
    // not reallocated under them. That is why no lock is needed.
    std::vector<int> mismatches(4, 0);
    for (int i = 0; i < 4; ++i) {
        workers.push_back(std::make_unique<FunctionWorker>());
        workers.back()->Start([this, i, &fill, &mismatches] {
            // Each worker has its own size, from 12 by 20 to 15 by 35. The cache keeps one
            // rendering, so the workers keep replacing each other's, and a copy of the wrong one
            // shows up as differing pixels.
            const Rect rect{0, 0, 12 + i, 20 + 5 * i};
            auto screen = Make({16, 40}, kWhite);
            auto reference = Make({16, 40}, kWhite);
            FillWithSkinFill(fill, *reference, rect, true);
            for (int round = 0; round < 40; ++round) {
                DrawWindowBackground(screen.get(), rect, fill, true);
                for (int y = 0; y < 40; ++y) {
                    for (int x = 0; x < 16; ++x) {
                        if (Pixel(*screen, x, y) != Pixel(*reference, x, y)) {
                            // The workers only count; the comparison is made on the test's own
                            // thread after they are gone.
                            ++mismatches[static_cast<size_t>(i)];
                        }
                    }
                }
            }
        });
    }
    // The workers have to be finished before the counts are read. They must also go before the end
    // of the scope: mismatches is declared after workers, so it would be destroyed first while
    // threads still wrote to it.
    workers.clear();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST_P(MarkupPaintPixelTest, OffscreenBufferUsesTheTargetsCoordinates) {
    auto target = Make({30, 30}, kWhite);
    // The buffer reaches from 0,0 to the rectangle's right and bottom edges, 15 by 20 here, and
    // not just the rectangle's own 10 by 14. Drawing code can then use the same coordinates as on
    // the target, and the clip keeps it inside the rectangle.
    const OffscreenBuffer buffer(*target, {5, 6, 15, 20}, 7);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer.Dc()->Bounds(), (Rect{0, 0, 15, 20}));
    EXPECT_EQ(buffer.Dc()->ClipBox(), (Rect{5, 6, 15, 20}));
    EXPECT_EQ(buffer.Translucency(), 7);

    // An empty rectangle leaves the buffer unclipped.
    const OffscreenBuffer unclipped(*target, {4, 5, 4, 9});
    ASSERT_TRUE(unclipped);
    EXPECT_EQ(unclipped.Dc()->ClipBox(), (Rect{0, 0, 4, 9}));
}

TEST_P(MarkupPaintPixelTest, BlitBufferCopiesOrBlends) {
    const Color screenColor = Rgb(200, 100, 40);
    const Color bufferColor = Rgb(10, 240, 128);
    struct Case {
        uint8_t translucency;
        Color expected;
    };
    // Each channel: (buffer × (255 − t) + screen × t) / 256; 0 copies exactly.
    const Case cases[] = {
        {0, bufferColor},
        {128, Rgb((10 * 127 + 200 * 128) / 256, (240 * 127 + 100 * 128) / 256,
                  (128 * 127 + 40 * 128) / 256)},
        {1, Rgb((10 * 254 + 200) / 256, (240 * 254 + 100) / 256, (128 * 254 + 40) / 256)},
        {255, Rgb(200 * 255 / 256, 100 * 255 / 256, 40 * 255 / 256)},
    };
    const Rect rect{4, 3, 10, 8};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.translucency));
        auto screen = Make({14, 12}, screenColor);
        OffscreenBuffer buffer(*screen, rect, c.translucency);
        ASSERT_TRUE(buffer);
        buffer.Dc()->FillSolid(buffer.Dc()->Bounds(), bufferColor);  // clipped to rect
        BlitBuffer(buffer, *screen, rect);
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 14; ++x) {
                // Contains leaves out the right and bottom edges, so the pixel at 10,8 must keep
                // the screen's colour.
                const Color want = rect.Contains({x, y}) ? c.expected : screenColor;
                ASSERT_EQ(Hex(Pixel(*screen, x, y)), Hex(want)) << x << "," << y;
            }
        }
    }

    // With a source point the buffer is read from there.
    auto screen = Make({14, 12}, screenColor);
    OffscreenBuffer buffer(*screen, {0, 0, 4, 4});
    ASSERT_TRUE(buffer);
    buffer.Dc()->FillSolid({0, 0, 4, 4}, kBlack);
    buffer.Dc()->FillSolid({2, 2, 4, 4}, kWhite);
    // The white quarter starting at 2,2 in the buffer lands at 8,8. The calls above pass no point,
    // and there the buffer is read at the rectangle's own position.
    BlitBuffer(buffer, *screen, {8, 8, 10, 10}, {2, 2});
    EXPECT_EQ(Pixel(*screen, 8, 8), kWhite);
    EXPECT_EQ(Pixel(*screen, 9, 9), kWhite);
    EXPECT_EQ(Pixel(*screen, 7, 8), screenColor);
    EXPECT_EQ(Pixel(*screen, 10, 10), screenColor);
}

TEST_P(MarkupPaintPixelTest, ButtonFaceBevel) {
    const SkinFill normal{Grey(0x40), false, {{0, Grey(0x70)}, {100, Grey(0x20)}}};
    const SkinFill pressedFill{Grey(0x80), false, {{0, Grey(0xA0)}, {100, Grey(0x40)}}};
    // The shades come from the normal fill's base (#404040) also when pressed.
    const Color light = Grey(0x66);
    const Color dark = Grey(0x33);
    const Color paper = Rgb(0x12, 0x34, 0x56);
    const Rect rect{2, 3, 12, 10};
    for (bool pressed : {false, true}) {
        SCOPED_TRACE(pressed ? "pressed" : "normal");
        auto dc = Make({16, 14}, paper);
        // An unusual pen is selected first, so that a pen left behind by the drawing would be
        // noticed.
        const platform::Pen pen{Rgb(1, 2, 3), 2};
        dc->SetPen(pen);
        DrawButtonFace(*dc, rect, pressed, normal, pressedFill, false);
        // SetPen returns the pen that was selected, which must be the one from before the drawing.
        EXPECT_EQ(dc->SetPen({}), pen);
        const Color face = pressed ? Grey(0x80) : Grey(0x40);
        for (int y = 0; y < 14; ++y) {
            for (int x = 0; x < 16; ++x) {
                Color want = paper;
                if (rect.Contains({x, y})) {
                    const bool onLeftOrTop = x == rect.left || y == rect.top;
                    const bool onRightOrBottom = x == rect.right - 1 || y == rect.bottom - 1;
                    want = face;
                    if (onLeftOrTop || onRightOrBottom) {
                        // The light line runs from the bottom-left corner up and across
                        // to just before the top-right one, which the dark line takes.
                        const bool topRight = x == rect.right - 1 && y == rect.top;
                        const bool bottomLeft = x == rect.left && y == rect.bottom - 1;
                        // Three corners need a decision: the bottom-left one, at 2,9, is light,
                        // while the top-right one, at 11,3, and the bottom-right one, at 11,9, are
                        // dark.
                        want = (onLeftOrTop && !topRight) || bottomLeft ? light : dark;
                    }
                }
                ASSERT_EQ(Hex(Pixel(*dc, x, y)), Hex(want)) << x << "," << y;
            }
        }
    }

    // With gradients the face follows the fill's stops.
    auto dc = Make({16, 14}, paper);
    // The fill runs from #707070 down to #202020. Rows 1 and 10 lie just inside the one-pixel
    // bevel of this 12-row face, and only their order is compared, so no tolerance is needed.
    DrawButtonFace(*dc, {0, 0, 4, 12}, false, normal, pressedFill, true);
    EXPECT_GT(platform::RedOf(Pixel(*dc, 1, 1)), platform::RedOf(Pixel(*dc, 1, 10)));
}

// Another backend is added to this list. Its name becomes part of the test name, so it must be
// unique and use only characters that GoogleTest allows there, such as letters and digits.
INSTANTIATE_TEST_SUITE_P(Backends, MarkupPaintPixelTest, ::testing::Values(RecordingBackend()),
                         [](const ::testing::TestParamInfo<Backend>& backend) {
                             return backend.param.name;
                         });

}  // namespace
}  // namespace zavrik
