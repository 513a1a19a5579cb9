#pragma once
// Turns the model's events into the console's event lines: `state` when an Account's
// connection state changed, `note` when the status line's text changed, `contact` when a
// Contact was added or changed. The callbacks run on whichever thread posted the event;
// the mutex guards the last state shown per profile.

#include <map>
#include <mutex>

#include "app/HeadlessConsole.h"
#include "core/Text.h"

namespace zavrik {

class Contact;

class ConsoleEvents {
public:
    explicit ConsoleEvents(HeadlessConsole& console) : console_(console) {}
    ~ConsoleEvents() { Unsubscribe(); }
    ConsoleEvents(const ConsoleEvents&) = delete;
    ConsoleEvents& operator=(const ConsoleEvents&) = delete;

    void Subscribe();
    void Unsubscribe();

private:
    static void OnUiEvent(int code, void* context);
    static void OnContactEvent(int code, Contact* contact, void* context);
    static void OnStatusBoardChanged(void* context);
    void ShowStates();

    HeadlessConsole& console_;
    std::mutex mutex_;
    std::map<WString, int32_t> shownStates_;
    bool subscribed_ = false;
};

}  // namespace zavrik
