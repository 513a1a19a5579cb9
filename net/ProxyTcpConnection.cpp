/*
 * Opens the connection along the route that the proxy record names, after clearing the old note.
 * The handshakes do the talking; this code picks one and, if it fails, rewords its note. The
 * direct route returns early, so its notes are not wrapped in string 57.
 */
#include "net/ProxyTcpConnection.h"

#include "core/Format.h"
#include "core/Log.h"
#include "core/Strings.h"
#include "net/ProxyConfig.h"
#include "net/ProxyHandshakes.h"

namespace zavrik {

bool ProxyTcpConnection::Open(const AString& host, uint16_t port) {
    status.Remove();
    WriteLog("Open connection to %s", host);
    // One copy per attempt, so a settings change halfway cannot mix two proxies.
    const ProxyConfig proxy = GetProxyConfig();
    bool ok = false;
    switch (proxy.type) {
        case static_cast<uint32_t>(ProxyType::Direct):
            return OpenDirect(host, port);
        case static_cast<uint32_t>(ProxyType::Socks4):
            ok = Socks4Handshake(*this, proxy, host, port);
            break;
        case static_cast<uint32_t>(ProxyType::Socks5):
        case static_cast<uint32_t>(ProxyType::Socks5Dns):
            ok = Socks5Handshake(*this, proxy, host, port, proxy.type);
            break;
        case static_cast<uint32_t>(ProxyType::HttpConnect):
            ok = HttpConnectHandshake(*this, proxy, host, port);
            break;
        default:
            Close();
            return false;
    }
    // Without a socket the attempt ended before dialling or was cut off by Close, and the note
    // stays as it is.
    if (!ok && HasSocket()) {
        status.PutFormat(GetStringView(57), OwnMarkup{status.Text()});
    }
    return ok;
}

}  // namespace zavrik
