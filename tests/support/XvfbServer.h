#pragma once
// A virtual X server (Xvfb) on a free display of its own, for tests that need a real X
// server rather than Qt's offscreen platform. It listens on its local socket only (no TCP),
// so no authorisation file is needed. Stopped when the object goes.

#include <sys/types.h>

#include <string>

namespace zavrik::test {

class XvfbServer {
public:
    // Starts the server and waits (up to 10 s) until it names its display.
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Whether an Xvfb program is on the PATH.
    static bool Installed();
    bool Running() const { return !display_.empty(); }
    // ":N", or empty when the server did not start.
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace zavrik::test
