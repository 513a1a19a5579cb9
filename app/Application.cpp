#include "app/Application.h"

#include <cstdio>

#include "accounts/AccountsSetup.h"
#include "accounts/ContactListModel.h"
#include "accounts/ContactStore.h"
#include "core/AccountFactory.h"
#include "core/CommandRouter.h"
#include "core/Commands.h"
#include "core/Events.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/QuitSignal.h"
#include "core/Settings.h"
#include "core/StatusSnapshot.h"
#include "core/WorkerThread.h"
#include "history/HistorySetup.h"
#include "history/Notifier.h"
#include "icq/IcqAccount.h"
#include "media/ImageResolver.h"
#include "media/SmileyPacks.h"
#include "platform/EventLoop.h"
#include "platform/Signals.h"
#include "xmpp/XmppAccount.h"

namespace zavrik {

namespace {
constexpr uint32_t kTickMs = 10000;
}

Application::Application(const Options& options, FrontEnd& frontEnd)
    : options_(options),
      frontEnd_(frontEnd),
      loop_(frontEnd.Loop()),
      bridge_(loop_),
      listFeed_(GetContactListModel(), bridge_) {}

Application::~Application() = default;

int Application::Run() {
    SetHomeFolder(options_.home);
    std::string error;
    switch (instance_.ClaimHome(HomeFolder(), error)) {
        case platform::InstanceServer::Claim::Secondary:
            return 0;
        case platform::InstanceServer::Claim::Failed:
            std::fprintf(stderr, "zavrik: %s\n", error.c_str());
            return 1;
        case platform::InstanceServer::Claim::Primary:
            break;
    }

    platform::QuitSignalWatcher signals([this](int) { loop_.Post([this] { Quit(); }); });
    StartUp();
    const int code = loop_.Run();

    instance_.Stop();
    frontEnd_.Stop();
    return code;
}

void Application::StartUp() {
    InstallAccountFactory();
    InstallAccounts();
    // The list's events only mark the model; it is rebuilt once per loop turn, when the
    // queue has run dry (a window also rebuilds it before it first shows). A front end that
    // needs the idle turn itself sets its own hook in Start and rebuilds the list there.
    loop_.SetIdleHook([] { GetContactListModel().RebuildIfDirty(); });
    frontEnd_.Start(*this);
    InstallHistory();
    RegisterXmppEngine();
    RegisterIcqEngine();
    RegisterCommandHandler(&Application::HandleSettingsCommand);
    RegisterCommandHandler(&HandleContactListCommand);
    listFeed_.Subscribe();
    // The chat auto-close walks the listed rows, in row order.
    SetChatRowsProvider([] { return GetContactListModel().Rows(); });

    // The smiley packs are read as part of loading the settings.
    InstallSmileyLoader();
    // Markup pictures ("user:", "icq:", "fileZoom:" ...) from the skin, the files and the
    // contacts.
    InstallImageResolver();
    GetSettings().Load();
    // The LED channels are the file's from here on; before the load they were the defaults.
    GetNotifier().InitChannels();
    settingsWatch_.Start(DataFolder(), "settings.txt",
                         [this] { loop_.Post([this] { OnSettingsFileChanged(); }); });

    bridge_.Attach();
    instance_.Start([] { return CurrentStatusSnapshot().Serialize(); },
                    [this] { loop_.Post([this] { frontEnd_.BringToFront(); }); });

    AddAccountWatchdogTasks(watchdog_);
    AddHistoryWatchdogTasks(watchdog_);
    // Runs after every other start task, so "ready" means that every profile is loaded.
    // Commands are read only from then on: a script that pipes its commands in at once
    // must not have them run against profiles that are still loading.
    WatchdogTask ready;
    ready.onStart = [this] { loop_.Post([this] { OnReady(); }); };
    watchdog_.AddTask(std::move(ready));
    watchdog_.Start();

    tickTimer_ = loop_.StartTimer(kTickMs, [] { UiEvents().Post(kUiTick); });
}

void Application::OnReady() {
    if (shuttingDown_) {
        return;
    }
    ready_ = true;
    if (changedBeforeReady_) {
        OnSettingsFileChanged();
    }
    frontEnd_.Ready();
    // Connecting at start-up waits for the profiles: before they are loaded no Account
    // is active, and the command would find nothing to connect.
    if (GetSettings().IsOn(Setting::autoconnect)) {
        RunCommand(kCmdConnect);
    }
}

void Application::OnSettingsFileChanged() {
    if (shuttingDown_) {
        return;
    }
    // Before "ready" the Watchdog is still loading the profiles: wait for it.
    if (!ready_) {
        changedBeforeReady_ = true;
        return;
    }
    if (GetSettings().Reload()) {
        GetNotifier().InitChannels();
        LoadChangedProfiles();
    }
}

void Application::Quit() {
    if (shuttingDown_.exchange(true)) {
        return;
    }
    // Records that could not be written are lost with the process: say so and exit with 1.
    loop_.Quit(ShutDown() ? 0 : 1);
}

bool Application::ShutDown() {
    GetQuitSignal().Raise();
    settingsWatch_.Stop();
    loop_.StopTimer(tickTimer_);
    watchdog_.Stop();

    // What closing the main window saves: every Account disconnects, then the dirty
    // documents are written.
    ShutDownAccounts();
    std::string problem;
    const bool historyWritten = ShutDownHistory(&problem);
    if (!historyWritten) {
        WriteLog("%s", problem);
        frontEnd_.ReportError(problem);
    }
    GetSettings().Save();
    GetContactStore().SaveAll();

    JoinAllWorkers();
    // What the model said while it shut down still reaches the front end.
    bridge_.Detach();
    bridge_.Flush();
    UnregisterCommandHandler(&Application::HandleSettingsCommand);
    UnregisterCommandHandler(&HandleContactListCommand);
    SetChatRowsProvider(nullptr);
    UninstallImageResolver();
    return historyWritten;
}

bool Application::RunCommand(uint16_t id) {
    CommandItem item(id, true);
    return RouteCommand(item);
}

bool Application::HandleSettingsCommand(CommandItem& item) {
    // The settings table marks an item it knows as changed.
    if (GetSettings().ToggleByCommand(item)) {
        UiEvents().Post(kUiRepaint);
    }
    return item.IsChanged();
}

}  // namespace zavrik
