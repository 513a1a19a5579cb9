/*
 * Extends dropping and note clearing to the TCP connection, after the Account's own step has run.
 */
#include "accounts/SocketAccount.h"

namespace zavrik {

SocketAccount::~SocketAccount() {
    StopConnectionThread();
}

void SocketAccount::dropConnection() {
    Account::dropConnection();
    connection_.Close();
}

void SocketAccount::clearConnectionNote() {
    Account::clearConnectionNote();
    connection_.ClearStatus();
}

}  // namespace zavrik
