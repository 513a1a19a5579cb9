#include "accounts/SocketAccount.h"

namespace zavrik {

SocketAccount::~SocketAccount() {
    StopConnectionThread();
}

void SocketAccount::dropConnection() {
    Account::dropConnection();
    connection_.Close();
}

}  // namespace zavrik
