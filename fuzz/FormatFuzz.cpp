// libFuzzer entry: the printf-like and date formatters with hostile formats and arguments.
#include "fuzz/targets/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zavrik::fuzz::FormatTarget(data, size);
}
