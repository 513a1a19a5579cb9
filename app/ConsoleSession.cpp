#include "app/ConsoleSession.h"

#include "platform/headless/HeadlessDevices.h"

namespace zavrik {

ConsoleSession::~ConsoleSession() {
    input_.Stop();
}

void ConsoleSession::Start(FrontEnd::Host& host) {
    host_ = &host;
    HeadlessConsole::Host& self = *this;  // the console's questions come back here
    console_ = std::make_unique<HeadlessConsole>(output_, self, host.UserActions());
    events_ = std::make_unique<ConsoleEvents>(*console_, host.Bridge());
    events_->Subscribe();
    platform::SetDeviceLineSink([this](std::string_view event, std::string_view text) {
        console_->EmitDeviceLine(event, text);
    });
}

void ConsoleSession::Ready() {
    console_->EmitReady();
    input_.Start(
        0,  // standard input
        [this](std::string line) {
            loop_.Post([this, line = std::move(line)] { console_->Execute(line); });
        },
        [this] { loop_.Post([this] { host_->Quit(); }); });
}

void ConsoleSession::ReportError(std::string_view text) {
    if (console_) {
        console_->EmitError(text);
    }
}

void ConsoleSession::Stop() {
    input_.Stop();
    platform::SetDeviceLineSink({});
    if (events_) {
        events_->Unsubscribe();
    }
}

void ConsoleSession::EmitBye() {
    if (console_) {
        console_->EmitBye();
    }
}

}  // namespace zavrik
