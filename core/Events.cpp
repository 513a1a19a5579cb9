/*
 * Each accessor keeps its channel in a function-local static, which C++ constructs exactly once
 * even if several threads make the first call together.
 */
#include "core/Events.h"

namespace zavrik {

UiEventChannel& UiEvents() {
    static UiEventChannel channel;
    return channel;
}

ContactEventChannel& ContactEvents() {
    static ContactEventChannel channel;
    return channel;
}

AccountRequestChannel& AccountRequests() {
    static AccountRequestChannel channel;
    return channel;
}

GestureEventChannel& GestureEvents() {
    static GestureEventChannel channel;
    return channel;
}

}  // namespace zavrik
