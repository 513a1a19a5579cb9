#pragma once
// An Account whose engine speaks over one TCP connection (directly or through the
// configured proxy). Threads as Account: the connection thread opens and reads the
// connection, any thread may drop it (Close is safe from any thread).

#include "accounts/Account.h"
#include "net/ProxyTcpConnection.h"

namespace zavrik {

class SocketAccount : public Account {
public:
    SocketAccount() = default;
    // Ends the connection thread before the connection it reads goes away.
    ~SocketAccount() override;

    // Closes the socket under a blocked read, so that the session ends.
    void dropConnection() override;

    ProxyTcpConnection& Connection() { return connection_; }

protected:
    // The connection's own error text belongs to the attempt that made it.
    void clearConnectionNote() override;

private:
    ProxyTcpConnection connection_;
};

}  // namespace zavrik
