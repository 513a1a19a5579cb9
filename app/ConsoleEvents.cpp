#include "app/ConsoleEvents.h"

#include "accounts/Account.h"
#include "accounts/AccountList.h"
#include "accounts/Contact.h"
#include "core/Events.h"
#include "history/MessagePipeline.h"
#include "net/StatusBoard.h"

namespace zavrik {

void ConsoleEvents::Subscribe() {
    if (subscribed_) {
        return;
    }
    subscribed_ = true;
    UiEvents().Subscribe(&ConsoleEvents::OnUiEvent, this);
    ContactEvents().Subscribe(&ConsoleEvents::OnContactEvent, this);
    GetStatusBoard().Changes().Subscribe(&ConsoleEvents::OnStatusBoardChanged, this);
    MessageObserver observer;
    observer.stored = [this](Contact& contact, const MessageRecord& record) {
        console_.EmitMessage(contact, record);
    };
    observer.delivered = [this](Contact& contact, const MessageRecord&) {
        console_.EmitDelivered(contact);
    };
    SetMessageObserver(std::move(observer));
}

void ConsoleEvents::Unsubscribe() {
    if (!subscribed_) {
        return;
    }
    subscribed_ = false;
    UiEvents().Unsubscribe(&ConsoleEvents::OnUiEvent, this);
    ContactEvents().Unsubscribe(&ConsoleEvents::OnContactEvent, this);
    GetStatusBoard().Changes().Unsubscribe(&ConsoleEvents::OnStatusBoardChanged, this);
    SetMessageObserver({});
}

void ConsoleEvents::OnUiEvent(int code, void* context) {
    if (code == kUiStatusChanged) {
        static_cast<ConsoleEvents*>(context)->ShowStates();
    }
}

// The state event names no Account, so every registered one is compared with what was
// shown last; the composite for all profiles (the empty name) is not a profile.
void ConsoleEvents::ShowStates() {
    std::lock_guard lock(mutex_);
    AccountList& list = GetAccountList();
    for (Account* account : list.Accounts()) {
        const WString name = list.NameOf(account);
        if (name.empty()) {
            continue;
        }
        const int32_t state = account->connectionState();
        auto [shown, added] = shownStates_.try_emplace(name, 0);
        if (shown->second != state) {
            shown->second = state;
            console_.EmitState(name, state);
        }
    }
}

void ConsoleEvents::OnContactEvent(int code, Contact* contact, void* context) {
    if (contact && (code == kContactAdded || code == kContactChanged)) {
        static_cast<ConsoleEvents*>(context)->console_.OnContactChanged(*contact);
    }
}

void ConsoleEvents::OnStatusBoardChanged(void* context) {
    static_cast<ConsoleEvents*>(context)->console_.ShowNote(GetStatusBoard().NewestText());
}

}  // namespace zavrik
