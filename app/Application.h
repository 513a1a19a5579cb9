#pragma once
// The program, whatever its front end: start-up, the single instance, the Watchdog, the
// bridge to the user-interface thread and the shutdown sequence. Created and run on the
// main thread, which is the user-interface thread; signals and instance requests arrive
// through the front end's loop.

#include <atomic>

#include "app/Actions.h"
#include "app/ContactListFeed.h"
#include "app/FrontEnd.h"
#include "app/Options.h"
#include "app/UiBridge.h"
#include "core/CommandItem.h"
#include "core/Watchdog.h"
#include "platform/FileWatcher.h"
#include "platform/Instance.h"

namespace zavrik {

class Application final : public FrontEnd::Host {
public:
    Application(const Options& options, FrontEnd& frontEnd);
    ~Application() override;

    // Exit code: 0 after a normal shutdown, and also when another instance already runs;
    // 1 when messages could not be written to the history at shutdown.
    int Run();

    bool RunCommand(uint16_t id) override;
    void Quit() override;
    UiBridge& Bridge() override { return bridge_; }
    Actions& UserActions() override { return actions_; }

private:
    void StartUp();
    // False when some history could not be written.
    bool ShutDown();
    void OnReady();
    // settings.txt changed on disk: take over what someone else wrote there.
    void OnSettingsFileChanged();
    static bool HandleSettingsCommand(CommandItem& item);

    Options options_;
    FrontEnd& frontEnd_;
    platform::EventLoop& loop_;
    UiBridge bridge_;
    Actions actions_;
    ContactListFeed listFeed_;
    platform::InstanceServer instance_;
    Watchdog watchdog_;
    platform::FileWatcher settingsWatch_;
    int tickTimer_ = 0;
    std::atomic<bool> shuttingDown_{false};
    bool ready_ = false;  // user-interface thread
    bool changedBeforeReady_ = false;
};

}  // namespace zavrik
