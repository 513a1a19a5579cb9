// libFuzzer entry: a skin.xml from a skin folder.
#include "fuzz/targets/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zavrik::fuzz::SkinXmlTarget(data, size);
}
