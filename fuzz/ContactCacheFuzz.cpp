// libFuzzer entry: a contacts_*.txt as found on disk, read into a ContactStore and saved again.
#include "fuzz/targets/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zavrik::fuzz::ContactCacheTarget(data, size);
}
