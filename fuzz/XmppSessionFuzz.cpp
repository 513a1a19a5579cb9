// libFuzzer entry: what an XMPP server sends: the engine's run through both stanza tables.
#include <cstdlib>

#include "fuzz/targets/FuzzTargets.h"

// No input ever completes a TLS handshake, so the system's trust store would only be parsed
// again for every STARTTLS and slow the run down a hundredfold.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SSL_CERT_FILE", "/nonexistent", 1);
    setenv("SSL_CERT_DIR", "/nonexistent", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return zavrik::fuzz::XmppSessionTarget(data, size);
}
