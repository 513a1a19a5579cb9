#pragma once
// The far end of an engine's connection in the engine targets: a listener on 127.0.0.1,
// opened once per process. Each Serve takes one connection on a thread of its own, sends
// it the given bytes, then ends its sending half and reads (and drops) whatever the
// engine sends until the engine closes. Serve and Finish are called by the one thread
// that runs a target; the peer's thread owns the accepted socket.

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

namespace zavrik::fuzz {

class LoopbackPeer {
public:
    // The process's peer; its Port() is 0 when no socket could be opened.
    static LoopbackPeer& Get();

    uint16_t Port() const { return port_; }
    // Starts serving the next connection with `bytes`; false when there is no listener.
    bool Serve(std::string_view bytes);
    // Waits until the connection is over; when none came, stops waiting for one.
    void Finish();

private:
    LoopbackPeer();
    void Run();

    int listener_ = -1;
    int stop_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::string bytes_;
    std::thread thread_;
};

}  // namespace zavrik::fuzz
