// libFuzzer entry: a BMP file as a smiley pack or a skin may bring it.
#include "fuzz/targets/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zavrik::fuzz::BmpTarget(data, size);
}
