#pragma once
// The process-wide event channels through which the model tells the views (and the
// Watchdog) what changed, through which AccountList asks for new Accounts, and on which the
// main window tells the views about pointer gestures. Each is created on first use;
// callbacks run on the posting thread under the channel's own lock.

#include <memory>

#include "core/EventChannel.h"
#include "core/RefCounted.h"
#include "core/Text.h"

namespace zavrik {

class Contact;
class Account;

// UiEvents codes.
inline constexpr int kUiStatusChanged = 0;       // own status or an Account's connection state
inline constexpr int kUiContactListChanged = 1;  // the list content changed: rebuild
inline constexpr int kUiTick = 2;                // the 10-second timer
inline constexpr int kUiFilterChanged = 3;       // group filter, only-online or search text
inline constexpr int kUiRepaint = 4;
inline constexpr int kUiAccountLoggedOut = 5;  // an Account's state dropped below 3
inline constexpr int kUiAccountLoggedIn = 6;   // an Account's state rose to 3 or more
inline constexpr int kUiLayoutChanged = 7;     // orientation or size class, while in front

// ContactEvents codes. The second argument is the Contact, held by the poster for the whole
// post; a subscriber that needs it later keeps a copy of the reference.
inline constexpr int kContactAdded = 0;
inline constexpr int kContactChanged = 1;          // data or presence
inline constexpr int kContactRemoving = 2;         // it has left the store (Contact::IsRemoved)
inline constexpr int kContactMessagesChanged = 3;  // messages, or history asked for / dropped
inline constexpr int kContactHistoryLoaded = 4;
inline constexpr int kCurrentChatChanged = 5;  // the new current chat contact, or none

// GestureEvents codes: the pointer events (0 down, 1 up, 2 move, 6 tap, as the frame
// numbers them) with their point, and while a gesture runs from a down to its up, for each
// move to a new point the step (previous point − new point) with kGestureStep, then again
// with kGestureHorizontal or kGestureVertical once the gesture is classified.
inline constexpr int kGestureStep = 7;
inline constexpr int kGestureHorizontal = 8;
inline constexpr int kGestureVertical = 9;

using UiEventChannel = EventChannel<10, int>;
using ContactEventChannel = EventChannel<10, int, const Ref<Contact>&>;
// (profile name, result slot): a listener that knows the name fills the slot.
using AccountRequestChannel = EventChannel<2, const WString&, std::unique_ptr<Account>*>;
// (code, x, y): the point for a pointer code, the step for a gesture code. Posted on the
// user-interface thread.
using GestureEventChannel = EventChannel<4, int, int, int>;

UiEventChannel& UiEvents();
ContactEventChannel& ContactEvents();
AccountRequestChannel& AccountRequests();
GestureEventChannel& GestureEvents();

}  // namespace zavrik
