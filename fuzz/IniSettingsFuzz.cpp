// libFuzzer entry: settings.txt as found on disk: the line engine and the Settings reader.
#include "fuzz/targets/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zavrik::fuzz::IniSettingsTarget(data, size);
}
