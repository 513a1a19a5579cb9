/*
 * Checks how image sources are resolved through registered callbacks. The resolvers run in order
 * of registration and share one output, so each must leave it alone once an earlier one has filled
 * it.
 */
#include "markup/ImageSources.h"
#include "markup/StillImage.h"

#include <gtest/gtest.h>

namespace zavrik {
namespace {

class OnePixel final : public StillImage {
public:
    platform::Size GetSize(uint16_t) const override { return {1, 1}; }
    void Draw(platform::DeviceContext&, platform::Point, uint16_t) override {}
    void DrawPart(platform::DeviceContext&, platform::Point, uint16_t, platform::Point,
                  platform::Size) override {}
};

TEST(ImageSourcesTest, FirstResolverThatKnowsTheSourceWinsAndSourcesAreCut) {
    const ImageRef a = MakeRef<OnePixel>();
    const ImageRef b = MakeRef<OnePixel>();
    WString seen;
    const int first = RegisterImageResolver([&](WStringView src, ImageRef& out) {
        seen = WString(src);
        if (!out && src.starts_with(u"a:")) {
            out = a;
        }
    });
    const int second = RegisterImageResolver([&](WStringView, ImageRef& out) {
        if (!out) {
            out = b;
        }
    });
    ImageRef out = a;
    EXPECT_TRUE(ResolveImageSource(u"a:1", out));
    EXPECT_EQ(out, a);
    // The output still holds the first image here, yet the second resolver finds it empty: it is
    // cleared before the resolvers run.
    EXPECT_TRUE(ResolveImageSource(u"b:1", out));
    EXPECT_EQ(out, b);
    ResolveImageSource(WString(300, u'x'), out);
    EXPECT_EQ(seen.size(), kImageSourceMaxLength);

    // Both callbacks capture locals by reference, so they must be unregistered before the test
    // returns.
    UnregisterImageResolver(second);
    EXPECT_FALSE(ResolveImageSource(u"b:1", out));
    EXPECT_FALSE(out);
    UnregisterImageResolver(first);
}

TEST(ImageSourcesTest, SerialsCountUp) {
    const uint32_t first = NextImageSerial();
    EXPECT_EQ(NextImageSerial(), first + 1);
}

}  // namespace
}  // namespace zavrik
