// zavrik-picture FILE OUTDIR: decodes a GIF, BMP or PNG with the program's own decoders and
// writes each frame, composed as the program draws it, as OUTDIR/frame-N.png (N from 0),
// printing "frame N DELAY WIDTH HEIGHT" for each. Exit status 1 when the file cannot be
// read or is no picture the program reads, 2 on wrong arguments.

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/FileSystem.h"
#include "media/ImageLoader.h"
#include "media/PngEncoder.h"
#include "platform/headless/FixedFontCache.h"
#include "platform/headless/RecordingDeviceContext.h"

namespace {

using namespace zavrik;

int Fail(const std::string& message) {
    std::fprintf(stderr, "zavrik-picture: %s\n", message.c_str());
    return 1;
}

// The current frame drawn through a device context, as the views draw it, onto two fresh
// surfaces of different colours: where they differ nothing was drawn (transparent).
platform::Bitmap ComposeCurrentFrame(Image& picture, platform::Size size) {
    platform::FixedFontCache fonts;
    platform::RecordingDeviceContext black(size, fonts);
    platform::RecordingDeviceContext white(size, fonts);
    black.FillSolid({0, 0, size.cx, size.cy}, platform::Rgb(0, 0, 0));
    white.FillSolid({0, 0, size.cx, size.cy}, platform::Rgb(255, 255, 255));
    picture.Draw(black, {0, 0}, 0);
    picture.Draw(white, {0, 0}, 0);
    platform::Bitmap frame = black.Surface();
    frame.mask.assign(frame.pixels.size(), 0);
    bool anyMasked = false;
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
        if (frame.pixels[i] != white.Surface().pixels[i]) {
            frame.mask[i] = 1;
            anyMasked = true;
        }
    }
    if (!anyMasked) {
        frame.mask.clear();
    }
    return frame;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zavrik-picture FILE OUTDIR\n");
        return 2;
    }
    const std::string file = argv[1];
    const std::string folder = argv[2];
    AString bytes;
    if (!ReadWholeFile(file, bytes, ImageStream::kMaxFileSize)) {
        return Fail("cannot read " + file);
    }
    const ImageRef picture =
        DecodeImageNow(ImageStream::FromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end())));
    if (!picture) {
        return Fail(file + " is not a GIF, BMP or PNG picture");
    }
    const int frames = picture->GetFrameCount();
    const platform::Size size = picture->GetSize(0);
    if (frames == 0 || size.cx <= 0 || size.cy <= 0) {
        return Fail(file + " is damaged: no frame could be decoded");
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!std::filesystem::is_directory(folder)) {
        return Fail("cannot create the folder " + folder);
    }

    picture->ResetFrame();
    for (int i = 0; i < frames; ++i) {
        const platform::Bitmap frame = ComposeCurrentFrame(*picture, size);
        std::vector<uint8_t> png;
        const std::string path = folder + "/frame-" + std::to_string(i) + ".png";
        if (!EncodePng(frame, png) ||
            !ReplaceFileAtomically(
                path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()),
                0644)) {
            return Fail("cannot write " + path);
        }
        std::printf("frame %d %u %d %d\n", i, unsigned{picture->GetDelay()}, size.cx, size.cy);
        picture->NextFrame();
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
