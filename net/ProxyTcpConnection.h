#pragma once
// The connection every network Account embeds: Open reaches the server directly or
// through the proxy of the process-wide ProxyConfig. Threading as TcpConnection.

#include "net/TcpConnection.h"

namespace zavrik {

class ProxyTcpConnection : public TcpConnection {
public:
    bool Open(const AString& host, uint16_t port) override;
};

}  // namespace zavrik
