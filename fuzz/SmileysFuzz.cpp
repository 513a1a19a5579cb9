// libFuzzer entry: smiley pack files in the five formats, and codes replaced in a message.
#include "fuzz/targets/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zavrik::fuzz::SmileysTarget(data, size);
}
