#pragma once
// A private, non-distributed ejabberd node for the XMPP tests: its own configuration and
// Mnesia spool in a temporary folder, host "localhost" on a free loopback port, plain-text
// password storage (which DIGEST-MD5 needs), users registered at boot. Owned by one test
// thread; the destructor stops it.

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace zavrik::test {

struct EjabberdOptions {
    // Lower-case mechanism names ejabberd must not offer.
    std::vector<std::string> disabledMechanisms = {"x-oauth2"};
    // Stream management (mod_stream_mgmt) with this resume timeout; 0 leaves it off.
    int streamMgmtResumeSeconds = 0;
};

class EjabberdServer {
public:
    static bool Installed();

    explicit EjabberdServer(EjabberdOptions options = {});
    ~EjabberdServer();

    bool Start(const std::vector<std::pair<std::string, std::string>>& users);
    uint16_t Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string LogText() const;

private:
    EjabberdOptions options_;
    TempFolder folder_;
    uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace zavrik::test
