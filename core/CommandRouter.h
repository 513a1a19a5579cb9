#pragma once
// The last stop of every menu command: the handlers of the settings, accounts and
// notifications, asked in registration order until one handles the item. Registration
// happens at start-up; routing runs on the user-interface thread. The mutex guards the
// table.

#include "core/CommandItem.h"

namespace zavrik {

// Returns true when it knew the command (it then has set the item's state and, for an
// executed and enabled item, carried it out).
using CommandHandler = bool (*)(CommandItem& item);

bool RegisterCommandHandler(CommandHandler handler);
void UnregisterCommandHandler(CommandHandler handler);

// True when some handler knew the command.
bool RouteCommand(CommandItem& item);

}  // namespace zavrik
