#include "app/ConsoleFrontEnd.h"

#include "platform/headless/HeadlessDevices.h"

namespace zavrik {

ConsoleFrontEnd::~ConsoleFrontEnd() {
    input_.Stop();
}

void ConsoleFrontEnd::Start(FrontEnd::Host& host) {
    host_ = &host;
    HeadlessConsole::Host& self = *this;  // the console's questions come back here
    console_ = std::make_unique<HeadlessConsole>(output_, self, host.UserActions());
    events_ = std::make_unique<ConsoleEvents>(*console_, host.Bridge());
    events_->Subscribe();
    platform::InstallHeadlessDevices();
    platform::SetDeviceLineSink([this](std::string_view event, std::string_view text) {
        console_->EmitDeviceLine(event, text);
    });
}

void ConsoleFrontEnd::Ready() {
    console_->EmitReady();
    input_.Start(
        0,  // standard input
        [this](std::string line) {
            loop_.Post([this, line = std::move(line)] { console_->Execute(line); });
        },
        [this] { loop_.Post([this] { host_->Quit(); }); });
}

void ConsoleFrontEnd::ReportError(std::string_view text) {
    if (console_) {
        console_->EmitError(text);
    }
}

void ConsoleFrontEnd::Stop() {
    input_.Stop();
    platform::SetDeviceLineSink({});
    if (events_) {
        events_->Unsubscribe();
    }
    if (console_) {
        console_->EmitBye();
    }
}

}  // namespace zavrik
