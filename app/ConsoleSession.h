#pragma once
// The console on standard input and output, for whichever front end runs it: the command
// interpreter, the event lines the model's changes make, the devices' lines (`sound`,
// `popup`) and the input thread. The headless front end is nothing else; the window front
// end adds its own commands to it. Thread rule of FrontEnd; input lines are read on the
// input thread and run on the loop.

#include <memory>
#include <string_view>

#include "app/ConsoleEvents.h"
#include "app/ConsoleOutput.h"
#include "app/FrontEnd.h"
#include "app/HeadlessConsole.h"
#include "platform/EventLoop.h"
#include "platform/headless/ConsoleInput.h"

namespace zavrik {

class ConsoleSession final : private HeadlessConsole::Host {
public:
    explicit ConsoleSession(platform::EventLoop& loop) : loop_(loop) {}
    ~ConsoleSession() override;
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    // Makes the interpreter for the host's actions, prints the bridge's events and the
    // devices' lines.
    void Start(FrontEnd::Host& host);
    // Null before Start.
    HeadlessConsole* Console() { return console_.get(); }
    // Prints `ready` and starts reading standard input; its end quits.
    void Ready();
    void ReportError(std::string_view text);
    // Stops reading and printing events; `bye` is left to EmitBye.
    void Stop();
    void EmitBye();

private:
    bool RunCommand(uint16_t id) override { return host_->RunCommand(id); }
    void Quit() override { host_->Quit(); }

    platform::EventLoop& loop_;
    ConsoleOutput output_;
    FrontEnd::Host* host_ = nullptr;
    std::unique_ptr<HeadlessConsole> console_;
    std::unique_ptr<ConsoleEvents> events_;
    platform::ConsoleInput input_;
};

}  // namespace zavrik
