#pragma once
// What the application needs of a front end (the window, or the headless console), and
// what a front end may ask of the application. Every call on the user-interface thread,
// which is the thread that runs the front end's loop.

#include <cstdint>
#include <string_view>

namespace zavrik {

class Actions;
class UiBridge;

namespace platform {
class EventLoop;
}

class FrontEnd {
public:
    class Host {
    public:
        virtual ~Host() = default;
        // Carries out a menu command as the main window's command handler would; false
        // when no handler knows the id.
        virtual bool RunCommand(uint16_t id) = 0;
        // The shutdown sequence; the program then exits with code 0 (1 when history could
        // not be written).
        virtual void Quit() = 0;
        virtual UiBridge& Bridge() = 0;
        virtual Actions& UserActions() = 0;
    };

    virtual ~FrontEnd() = default;

    // The user-interface loop; it exists before Start and outlives Stop.
    virtual platform::EventLoop& Loop() = 0;
    // Early in the start-up, before the history and the settings are loaded and before the
    // bridge listens: install the front end's devices and subscribe to the bridge.
    virtual void Start(Host& host) = 0;
    // Every profile is loaded: from now on the user's input is taken.
    virtual void Ready() = 0;
    // Another start of the program asked this instance to come to the front.
    virtual void BringToFront() = 0;
    // Something the user must know that no status note can carry any more (the history
    // could not be written at shutdown). The console prints an `error` line.
    virtual void ReportError(std::string_view text) = 0;
    // The model has shut down and the loop has returned: stop taking input, let go of the
    // bridge and the devices, and say goodbye.
    virtual void Stop() = 0;
};

}  // namespace zavrik
