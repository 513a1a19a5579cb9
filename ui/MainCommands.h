#pragma once
// The main window's own command table: the commands about the current chat contact
// (information, history, authorization, deletion, per-contact switches), the roster
// refresh, the layout and window switches, the right soft key of the main screen and the
// openers of the settings forms. The main window offers every item here after its current
// view and before the settings, skin and account handlers.
//
// User-interface thread only; the form openers are registered at start-up.

#include <cstdint>
#include <functional>

#include "core/CommandItem.h"

namespace zavrik {
class AccountList;
}

namespace zavrik::ui {

class MainWindow;

// The commands of the table that have no name elsewhere yet.
inline constexpr uint16_t kCmdDeleteHistory = 32800;      // "Удалить переписку"
inline constexpr uint16_t kCmdLoadHistory = 40254;        // "Загрузить переписку"
inline constexpr uint16_t kCmdRosterRefresh = 32828;      // "Обновить с сервера"
inline constexpr uint16_t kCmdRosterFullRefresh = 40005;  // "Полностью обновить"
inline constexpr uint16_t kCmdOneColumn = 32836;
inline constexpr uint16_t kCmdTwoColumns = 32837;
inline constexpr uint16_t kCmdThreeColumns = 32838;
inline constexpr uint16_t kCmdFourColumns = 32840;
// 112 + proxy type, for the types 0 to 3.
inline constexpr uint16_t kCmdProxyTypeFirst = 112;
inline constexpr uint16_t kCmdProxyTypeLast = 115;
inline constexpr uint16_t kCmdFullScreen = 40148;      // "На весь экран"
inline constexpr uint16_t kCmdMinimizeWindow = 40157;  // "Свернуть"
inline constexpr uint16_t kCmdSystemMinimize = 1024;   // the window system's own minimise
inline constexpr uint16_t kCmdProxyForm = 40159;       // "Настройка прокси"
inline constexpr uint16_t kCmdStatusText = 40222;  // "Изменить описание" of the status
inline constexpr uint16_t kCmdXStatusText = 40223;   // the same of the x-status
inline constexpr uint16_t kCmdAntispam = 40236;      // "Антиспам"
inline constexpr uint16_t kCmdRightSoftKey = 40229;  // "Написать" on the main screen

// The settings forms the table opens; the window layer that builds them registers one
// opener per kind. Without an opener the command is shown disabled.
enum class MainForm : uint8_t { kProxy, kStatusText, kXStatusText, kAntispam, kCount };
using MainFormOpener = std::function<void(MainWindow& window)>;
// An empty opener takes the registration back.
void SetMainFormOpener(MainForm kind, MainFormOpener opener);

// Adds or removes the tray icon after "Иконка в трее" changed it (the desktop layer).
using TrayIconSwitch = std::function<void(bool shown)>;
void SetTrayIconSwitch(TrayIconSwitch onChange);

// True when the id is one of the table's: the item's enabled and checked states (and for
// the right soft key its text) are set, and an enabled execution has been carried out.
// The accounts are the process-wide list, AllAccounts being its unnamed entry.
bool UpdateMainWindowCommand(MainWindow& window, CommandItem& item);
// The same over a given list, which must hold an AllAccounts under the empty name (tests).
bool UpdateMainWindowCommandOn(MainWindow& window, CommandItem& item, AccountList& accounts);

}  // namespace zavrik::ui
