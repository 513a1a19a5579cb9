#pragma once
// The program without a window: start-up, the console, the user-interface loop and the
// shutdown sequence. Created and run on the main thread, which is the user-interface
// thread; console lines, signals and instance requests arrive through the loop.

#include <atomic>

#include "app/ConsoleEvents.h"
#include "app/ConsoleOutput.h"
#include "app/HeadlessConsole.h"
#include "app/Options.h"
#include "app/UiBridge.h"
#include "core/CommandItem.h"
#include "core/Watchdog.h"
#include "platform/Instance.h"
#include "platform/headless/ConsoleInput.h"
#include "platform/headless/HeadlessEventLoop.h"

namespace zavrik {

class Application : public HeadlessConsole::Host {
public:
    explicit Application(const Options& options);
    ~Application() override;

    // Exit code: 0 after a normal shutdown, and also when another instance already runs.
    int Run();

    bool RunCommand(uint16_t id) override;
    void Quit() override;

private:
    void StartUp();
    void ShutDown();
    void OnReady();
    static bool HandleSettingsCommand(CommandItem& item);

    Options options_;
    platform::HeadlessEventLoop loop_;
    ConsoleOutput output_;
    HeadlessConsole console_;
    UiBridge bridge_;
    ConsoleEvents events_;
    platform::InstanceServer instance_;
    platform::ConsoleInput input_;
    Watchdog watchdog_;
    int tickTimer_ = 0;
    std::atomic<bool> shuttingDown_{false};
};

}  // namespace zavrik
