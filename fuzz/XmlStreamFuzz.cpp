// libFuzzer entry: the XMPP stream layer cutting bytes into stanzas.
#include "fuzz/targets/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zavrik::fuzz::XmlStreamTarget(data, size);
}
