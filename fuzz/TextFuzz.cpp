// libFuzzer entry: the text conversions.
#include "fuzz/targets/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zavrik::fuzz::TextTarget(data, size);
}
