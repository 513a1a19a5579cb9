#include "platform/qt/FontConfigWarmUp.h"

#include <fontconfig/fontconfig.h>

namespace zavrik::platform {

FontConfigWarmUp::FontConfigWarmUp() {
    // The configuration stays fontconfig's current one, which Qt's font database then uses.
    worker_.Start([] { FcInit(); });
}

FontConfigWarmUp::~FontConfigWarmUp() {
    Wait();
}

void FontConfigWarmUp::Wait() {
    worker_.Join();
}

}  // namespace zavrik::platform
