// The picture tool on its own: a synthesized animation in, one composed PNG per frame out.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "media/BitmapImage.h"
#include "media/ImageLoader.h"
#include "tests/media/MediaTestSupport.h"
#include "tests/support/ChildProcess.h"

namespace zavrik::test {
namespace {

// RunTool puts this path between single quotes, so it may hold blanks but no single quote.
const std::string kTool = ZAVRIK_PICTURE_BINARY;

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The stream is a temporary that is closed at the end of the statement, so the file is
    // complete before the tool is started.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Runs the tool through the shell, so that its error text comes back with its output.
RunResult RunTool(const std::string& arguments) {
    // Only the tool's own path is quoted. The shell splits the arguments at blanks, so a path with
    // a blank would arrive as two, and an empty string passes no argument at all.
    return RunToEnd("/bin/sh", {"-c", "'" + kTool + "' " + arguments + " 2>&1"});
}

// A 4 x 3 animation: a red frame with a transparent corner, kept under a second frame of
// 2 x 2 at (1, 1) whose transparent pixels let the first one show through.
std::vector<uint8_t> TwoFrames() {
    GifSpec spec;
    spec.width = 4;
    spec.height = 3;
    spec.globalTable = FourColours();
    GifFrameSpec first = SolidFrame(0, 0, 4, 3, 1);
    // SolidFrame fills the frame with index 1. This one pixel takes index 0, which the next line
    // makes transparent, and is the '.' at the top left of kFrames.
    first.indices[0] = 0;
    first.transparent = 0;
    // GIF delays count hundredths of a second, so 10 is the 100 printed for frame 0.
    first.delay = 10;
    first.disposal = 1;
    GifFrameSpec second = SolidFrame(1, 1, 2, 2, 0);
    // Row by row from (1, 1): green, clear, blue, green. The clear pixel at (2, 1) leaves the red
    // of the first frame, hence "rgrr" and "rbgr" in kFrames.
    second.indices = {2, 0, 3, 2};
    second.transparent = 0;
    // A delay of 0 is replaced: the tool prints 1000 for this frame.
    second.delay = 0;
    spec.frames = {first, second};
    return EncodeGif(spec);
}

// '.' transparent, 'r' red, 'g' green, 'b' blue.
const char* const kFrames[2][3] = {{".rrr", "rrrr", "rrrr"}, {".rrr", "rgrr", "rbgr"}};

// Whatever is not 'r' or 'g' counts as blue, so a caller must sort out '.' first.
platform::Color ColourOf(char c) {
    return c == 'r' ? kRed : c == 'g' ? kGreen : kBlue;
}

TEST(PictureToolTest, WritesEachComposedFrameAsAPngAndPrintsItsDelayAndSize) {
    TempFolder folder;
    const std::string gif = folder.path() + "/two.gif";
    WriteBytes(gif, TwoFrames());
    const std::string out = folder.path() + "/out";
    const RunResult run = RunTool(gif + " " + out);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "frame 0 100 4 3\nframe 1 1000 4 3\n");

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::string text = ReadTextFile(out + "/frame-" + std::to_string(i) + ".png");
        ASSERT_FALSE(text.empty());
        const ImageRef picture =
            DecodeImageNow(StreamOf(std::vector<uint8_t>(text.begin(), text.end())));
        const auto* still = dynamic_cast<BitmapImage*>(picture.get());
        ASSERT_TRUE(still && still->Pixels());
        const platform::Bitmap& pixels = *still->Pixels();
        ASSERT_EQ(pixels.width, 4);
        ASSERT_EQ(pixels.height, 3);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                const char want = kFrames[i][y][x];
                EXPECT_EQ(pixels.Transparent(x, y), want == '.') << x << "," << y;
                if (want != '.') {
                    EXPECT_EQ(pixels.At(x, y), ColourOf(want)) << x << "," << y;
                }
            }
        }
    }
}

TEST(PictureToolTest, UnreadableAndNonPictureFilesFailWithAClearMessage) {
    TempFolder folder;
    const std::string text = folder.path() + "/notes.txt";
    WriteBytes(text, {'h', 'e', 'l', 'l', 'o'});
    struct Case {
        std::string file;
        std::string message;
    };
    // The folder is a path that exists but cannot be read as a file. It gets the same message as a
    // missing one.
    const Case cases[] = {
        {folder.path() + "/missing.gif",
         "zavrik-picture: cannot read " + folder.path() + "/missing.gif\n"},
        {folder.path(), "zavrik-picture: cannot read " + folder.path() + "\n"},
        {text, "zavrik-picture: " + text + " is not a GIF, BMP or PNG picture\n"},
    };
    for (const Case& c : cases) {
        const RunResult run = RunTool(c.file + " " + folder.path() + "/out");
        EXPECT_EQ(run.exitCode, 1) << c.file;
        EXPECT_EQ(run.output, c.message);
    }
    // Without arguments the exit code is 2, which tells wrong use from the 1 of a file that
    // failed.
    EXPECT_EQ(RunTool("").exitCode, 2);
}

}  // namespace
}  // namespace zavrik::test
