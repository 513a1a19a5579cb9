// libFuzzer entry: what an OSCAR server sends: the FLAP loop and the SNAC handlers of the engine.
#include "fuzz/targets/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zavrik::fuzz::IcqSessionTarget(data, size);
}
