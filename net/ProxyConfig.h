#pragma once
// The process-wide proxy record. The connection loop stores it before each attempt and
// every Open reads a copy; a mutex inside keeps the two from tearing it.

#include <cstdint>

#include "core/Text.h"

namespace zavrik {

enum class ProxyType : uint32_t {
    Direct = 0,
    Socks4 = 1,
    Socks5 = 2,
    Socks5Dns = 3,
    HttpConnect = 4
};

struct ProxyConfig {
    uint32_t type = 0;  // a ProxyType; any other value makes every Open fail
    AString host;       // host text of the proxy, optionally ":port"
    AString login;
    AString password;  // never logged
};

ProxyConfig GetProxyConfig();
void SetProxyConfig(const ProxyConfig& config);

}  // namespace zavrik
