// libFuzzer entry: a WAV file as the sound settings or a skin may name it.
#include "fuzz/targets/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zavrik::fuzz::WavTarget(data, size);
}
