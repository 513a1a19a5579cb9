#include "media/ImageCache.h"

#include <atomic>

namespace zavrik {
namespace {

std::atomic<bool> highResolution{false};

}  // namespace

// The decoders are not in yet: nothing loads.
ImageRef LoadResourceImage(uint32_t) {
    return {};
}

ImageRef LoadFileImage(WStringView) {
    return {};
}

ImageRef LoadZoomImage(WStringView path, bool) {
    return LoadFileImage(path);
}

void PurgeCaches() {}

void SetHighResolution(bool on) {
    highResolution.store(on, std::memory_order_relaxed);
}

bool HighResolution() {
    return highResolution.load(std::memory_order_relaxed);
}

}  // namespace zavrik
