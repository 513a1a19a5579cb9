// GIF files written by other encoders (giflib, gifsicle): the same animation as full frames,
// as frames cut down to what changes (transparent elsewhere), and interlaced must look the
// same frame by frame; and a 200-colour picture with full-size code tables.

#include <gtest/gtest.h>

#include <vector>

#include "media/ImageLoader.h"
#include "tests/media/MediaTestSupport.h"
#include "tests/media/ToolGifs.h"

namespace zavrik {
namespace {

std::vector<platform::Color> Composed(const ImageRef& picture) {
    test::Canvas canvas(16, 12);
    picture->Draw(canvas.dc(), {0, 0}, 0);
    return canvas.dc().Surface().pixels;
}

TEST(ToolGifsTest, OptimizedAndInterlacedFilesComposeLikeFullFrames) {
    const ImageRef plain = DecodeImageNow(test::StreamOf(test::kPlainAnimation));
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->GetFrameCount(), 4);
    for (const auto* bytes : {&test::kOptimizedAnimation, &test::kInterlacedAnimation}) {
        const ImageRef other = DecodeImageNow(test::StreamOf(*bytes));
        ASSERT_TRUE(other);
        ASSERT_EQ(other->GetFrameCount(), 4);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(plain->GetDelay(), 100 * (i + 1));
            EXPECT_EQ(other->GetDelay(), plain->GetDelay());
            EXPECT_EQ(Composed(other), Composed(plain));
            plain->NextFrame();
            other->NextFrame();
        }
    }
    // Frame 1: the red square from (3,2), the corner pixel blue.
    plain->ResetFrame();
    plain->NextFrame();
    test::Canvas canvas(16, 12);
    plain->Draw(canvas.dc(), {0, 0}, 0);
    EXPECT_EQ(canvas.At(3, 2), test::kRed);
    EXPECT_EQ(canvas.At(2, 2), test::kYellow);
    EXPECT_EQ(canvas.At(15, 11), test::kBlue);
}

TEST(ToolGifsTest, ManyColoursAndLongCodes) {
    const ImageRef picture = DecodeImageNow(test::StreamOf(test::kBigPicture));
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->GetFrameCount(), 1);
    test::Canvas canvas(64, 48);
    picture->Draw(canvas.dc(), {0, 0}, 0);
    int wrong = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const int i = ((x * x + 3 * y * y + x * y) / 7) % 200;
            wrong += canvas.At(x, y) != platform::Rgb(static_cast<uint8_t>(i),
                                                      static_cast<uint8_t>(i * 37 % 256),
                                                      static_cast<uint8_t>(255 - i));
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace zavrik
