#pragma once
// The window front end's desktop pop-ups: the notification service client, with its buttons
// wired to the program's commands. UI thread only (the thread of the Qt loop).

#include <cstdint>
#include <memory>

#include "app/FrontEnd.h"
#include "platform/Shell.h"
#include "platform/qt/DbusNotifications.h"

namespace zavrik {

// Carries out a pop-up button's command (32826 "Открыть", 32827 "Закрыть") for the pop-up's
// own contact: both act on the last correspondent, so that contact becomes it first; a later
// message of another contact may have taken its place since the pop-up was shown.
bool RunPopupCommand(FrontEnd::Host& host, uint16_t command, const platform::PopupSubject& subject);

// Makes the session bus's notification client with its buttons running RunPopupCommand.
// The front end's Shell shows a pop-up through it while Available() holds (else in its own
// pop-up window), calls CloseAll at shutdown and destroys it before the Qt application.
std::unique_ptr<platform::DbusNotifications> MakeDesktopNotifications(FrontEnd::Host& host);

}  // namespace zavrik
