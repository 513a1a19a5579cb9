// libFuzzer entry: a history file as found on disk: the load, and records written back or appended.
#include "fuzz/targets/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zavrik::fuzz::HistoryTarget(data, size);
}
