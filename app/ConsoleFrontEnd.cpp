/*
 * Hands start and stop to the console session, printing bye once its events are unsubscribed.
 */
#include "app/ConsoleFrontEnd.h"

#include "platform/headless/HeadlessDevices.h"

namespace zavrik {

void ConsoleFrontEnd::Start(FrontEnd::Host& host) {
    session_.Start(host);
    platform::InstallHeadlessDevices();
}

void ConsoleFrontEnd::Stop() {
    session_.Stop();
    session_.EmitBye();
}

}  // namespace zavrik
