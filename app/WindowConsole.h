#pragma once
// The window's commands on the console (`zavrik --console`), so that tests and
// scripts drive the real window: screenshot, resize, key, type, tap, drag,
// view, softkeys, statusline, menu, choose and skin. They run on the
// user-interface thread, as every console command does.

namespace zavrik {

class ConsoleSession;

namespace platform {
class QtWindow;
}
namespace ui {
class MainWindow;
}

// The session (started), the window and the frame must outlive the console's use of the
// commands.
void AddWindowCommands(ConsoleSession& session, platform::QtWindow& window, ui::MainWindow& frame);

}  // namespace zavrik
