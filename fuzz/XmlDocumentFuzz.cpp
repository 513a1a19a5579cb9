// libFuzzer entry: the XML document layer and its look-ups.
#include "fuzz/targets/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zavrik::fuzz::XmlDocumentTarget(data, size);
}
