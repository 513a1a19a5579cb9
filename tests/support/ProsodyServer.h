#pragma once
// A private Prosody instance for the XMPP tests: its own configuration, data and log in a
// temporary folder, one virtual host "localhost" on a free loopback port, users
// registered before it starts. Owned by one test thread; the destructor stops it.

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace zavrik::test {

struct ProsodyOptions {
    // Accept PLAIN on a plain stream (the client refuses it anyway unless told otherwise).
    bool allowPlainWithoutTls = true;
    // Offer only <starttls><required/> before TLS, with a certificate for "localhost"
    // signed by a CA made for the test (CaFile()).
    bool requireTls = false;
    // SASL mechanisms to leave out, e.g. "SCRAM-SHA-1" to get PLAIN.
    std::vector<std::string> disabledMechanisms;
    // Stream management (mod_smacks) with this hibernation time; 0 leaves it off.
    int smacksHibernationSeconds = 0;
    // Messages for an account without a session wait for it (mod_offline).
    bool offlineStorage = false;
    // Log warnings and errors only: with thousands of roster items the debug log costs
    // the server more time than the stanzas themselves.
    bool quietLog = false;
};

class ProsodyServer {
public:
    static bool Installed();

    explicit ProsodyServer(ProsodyOptions options = {});
    ~ProsodyServer();

    // Registers the users, then starts the server and waits until it listens.
    bool Start(const std::vector<std::pair<std::string, std::string>>& users);
    // Writes one record of the server's file storage ("accounts", "roster", ...) for a user
    // of "localhost", before Start: `value` is a Lua table constructor. Thousands of users
    // and roster items are made this way in a moment, where registering them one at a time
    // takes a second each.
    bool WriteStored(const std::string& store, const std::string& user, const std::string& value);
    // `text` as a Lua string literal, for WriteStored values.
    static std::string LuaString(const std::string& text);
    // Stops the server as its init script does (SIGTERM: sessions get a system-shutdown
    // stream error), and starts it again on the same port with the same data.
    bool StopCleanly();
    bool Restart();
    uint16_t Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string CaFile() const { return folder_.path() + "/ca.pem"; }
    std::string LogText() const;

private:
    bool WriteConfig();
    bool MakeCertificate();
    bool Launch();

    ProsodyOptions options_;
    TempFolder folder_;
    uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace zavrik::test
