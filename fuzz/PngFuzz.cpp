// libFuzzer entry: a PNG file as an emoticon theme or a skin may bring it.
#include "fuzz/targets/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zavrik::fuzz::PngTarget(data, size);
}
