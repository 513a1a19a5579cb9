// libFuzzer entry: the ICQ details and directory records, Xtraz blocks and answers, and the
// capability blocks client identification reads.
#include "fuzz/targets/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zavrik::fuzz::IcqRecordsTarget(data, size);
}
