#pragma once
// Small helpers for the picture tests: a pixel canvas, a few colours, a stream from bytes.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "media/ImageStream.h"
#include "platform/headless/FixedFontCache.h"
#include "platform/headless/RecordingDeviceContext.h"
#include "tests/support/PictureWriter.h"

namespace zavrik::test {

inline constexpr platform::Color kBlack = platform::Rgb(0, 0, 0);
inline constexpr platform::Color kWhite = platform::Rgb(255, 255, 255);
inline constexpr platform::Color kRed = platform::Rgb(255, 0, 0);
inline constexpr platform::Color kGreen = platform::Rgb(0, 255, 0);
inline constexpr platform::Color kBlue = platform::Rgb(0, 0, 255);
inline constexpr platform::Color kYellow = platform::Rgb(255, 255, 0);
// A background no picture of the tests uses.
inline constexpr platform::Color kPaper = platform::Rgb(10, 20, 30);

// Index 0 black, 1 red, 2 green, 3 blue.
inline std::vector<platform::Color> FourColours() {
    return {kBlack, kRed, kGreen, kBlue};
}

inline Ref<ImageStream> StreamOf(std::vector<uint8_t> bytes) {
    return ImageStream::FromBytes(std::move(bytes));
}

// A surface filled with kPaper.
class Canvas {
public:
    Canvas(int width, int height) : dc_({width, height}, fonts_) {
        dc_.FillSolid({0, 0, width, height}, kPaper);
        dc_.ClearCalls();
    }
    platform::RecordingDeviceContext& dc() { return dc_; }
    platform::Color At(int x, int y) const { return dc_.Pixel(x, y); }

private:
    platform::FixedFontCache fonts_;
    platform::RecordingDeviceContext dc_;
};

}  // namespace zavrik::test
