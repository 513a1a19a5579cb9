#pragma once
// A second XMPP client for the tests: tests/support/xmpp_bot.py (slixmpp, run by
// /usr/bin/python3) logged in with one or more resources. The test sends it commands and
// waits for the JSON lines it prints for what it received. Owned by one test thread.

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace zavrik::test {

class XmppBot {
public:
    // Whether Debian's slixmpp is there for /usr/bin/python3.
    static bool Installed();

    // Logs in as user@localhost with every resource; true once all are online.
    bool Start(const std::string& user, const std::string& password, uint16_t port,
               const std::vector<std::string>& resources);
    ~XmppBot();

    // "op" plus further (key, value) fields; values are JSON-quoted here.
    bool Command(const std::string& op,
                 const std::vector<std::pair<std::string, std::string>>& fields = {});
    // The first line printed since `from` (a count of lines) that holds every fragment,
    // reading more lines for up to timeoutMs; empty when none came.
    std::string WaitEvent(const std::vector<std::string>& fragments, size_t from = 0,
                          int timeoutMs = 15000);
    size_t LineCount() const { return lines_.size(); }
    const std::vector<std::string>& Lines() const { return lines_; }

    static std::string Quote(const std::string& text);

private:
    std::unique_ptr<ChildProcess> process_;
    std::vector<std::string> lines_;
};

}  // namespace zavrik::test
