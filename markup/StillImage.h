#pragma once
// The frame side of a picture that is one finished frame: what tests, benchmarks and the
// fuzz targets' pictures share, so that they only say how big they are and how they draw.

#include "markup/Image.h"

namespace zavrik {

class StillImage : public Image {
public:
    uint16_t GetDelay() const override { return 0; }
    Ref<Image> GetFrame(int index) override { return index == 0 ? Ref<Image>(this) : nullptr; }
    int GetFrameIndex() const override { return 0; }
    int GetFrameCount() const override { return 1; }
    void NextFrame() override {}
    void ReleaseBitmaps() override {}
    void ResetFrame() override {}
    void Reload() override {}
    bool IsComplete() const override { return true; }
};

}  // namespace zavrik
