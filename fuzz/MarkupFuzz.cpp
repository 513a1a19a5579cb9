// libFuzzer entry: the Markup parser, layout and drawing.
#include "fuzz/targets/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zavrik::fuzz::MarkupTarget(data, size);
}
