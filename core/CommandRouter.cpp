/*
 * Keeps one locked list of handler pointers and offers each routed item to them in turn, stopping
 * at the first that returns true.
 */
#include "core/CommandRouter.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace zavrik {
namespace {

struct Table {
    std::mutex mutex;
    std::vector<CommandHandler> handlers;
};

Table& Handlers() {
    static Table table;
    return table;
}

}  // namespace

bool RegisterCommandHandler(CommandHandler handler) {
    Table& table = Handlers();
    std::lock_guard lock(table.mutex);
    // A duplicate is refused, so a single Unregister call is enough to remove a handler.
    if (std::find(table.handlers.begin(), table.handlers.end(), handler) != table.handlers.end()) {
        return false;
    }
    table.handlers.push_back(handler);
    return true;
}

void UnregisterCommandHandler(CommandHandler handler) {
    Table& table = Handlers();
    std::lock_guard lock(table.mutex);
    std::erase(table.handlers, handler);
}

bool RouteCommand(CommandItem& item) {
    std::vector<CommandHandler> handlers;
    {
        Table& table = Handlers();
        std::lock_guard lock(table.mutex);
        // Routing works on this copy: a handler unregistered meanwhile may still be called in this
        // pass, and a newly registered one is first asked on the next.
        handlers = table.handlers;
    }
    // Handlers run outside the lock: carrying a command out may register or post.
    for (CommandHandler handler : handlers) {
        if (handler(item)) {
            return true;
        }
    }
    return false;
}

}  // namespace zavrik
