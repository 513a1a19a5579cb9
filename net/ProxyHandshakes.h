#pragma once
// The proxy handshakes, run on the connection thread inside ProxyTcpConnection::Open.
// Each opens the connection to the proxy itself and leaves it carrying the target's
// bytes on success (with an empty status note).

#include <cstdint>

#include "core/Text.h"
#include "net/ProxyConfig.h"
#include "net/TcpConnection.h"

namespace zavrik {

inline constexpr uint16_t kSocksDefaultPort = 1080;
inline constexpr uint16_t kHttpProxyDefaultPort = 80;
inline constexpr uint16_t kHttpConnectDefaultTarget = 5190;
// A proxy's reply line longer than this is not an HTTP header; the handshake gives up.
inline constexpr size_t kMaxProxyLine = 8192;

bool Socks4Handshake(TcpConnection& connection, const ProxyConfig& proxy, const AString& host,
                     uint16_t port);
// proxyType 2 resolves the target here, 3 lets the proxy resolve the name.
bool Socks5Handshake(TcpConnection& connection, const ProxyConfig& proxy, const AString& host,
                     uint16_t port, uint32_t proxyType);
bool Socks5Login(TcpConnection& connection, const ProxyConfig& proxy);
bool HttpConnectHandshake(TcpConnection& connection, const ProxyConfig& proxy, const AString& host,
                          uint16_t port);
// Reads up to a line feed (not stored; a carriage return before it is).
bool ReadLine(TcpConnection& connection, AString& line);

}  // namespace zavrik
