#pragma once
// Ports on 127.0.0.1 for the servers the tests start. Free functions; no state.

#include <cstdint>

namespace zavrik::test {

// A port nobody listens on right now (the system's choice for a socket bound to port 0).
uint16_t FreeLoopbackPort();
// Whether something accepts connections on 127.0.0.1:port, polling for up to timeoutMs.
bool WaitForListener(uint16_t port, int timeoutMs);

}  // namespace zavrik::test
