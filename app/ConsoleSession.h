#pragma once
// The console on standard input and output, for whichever front end runs it: the command
// interpreter, the event lines the model's changes make, the devices' lines (`sound`,
// `popup`) and the input thread. The headless front end is nothing else; the window front
// end adds its own commands to it. Thread rule of FrontEnd; input lines are read on the
// input thread and run on the loop, one loop turn each and in their order.

#include <deque>
#include <memory>
#include <optional>
#include <string>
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

    // For a line that ends the popup menu an earlier line opened: the command chosen runs
    // only when that earlier line's menu loop has returned. The lines that follow wait
    // until then and until what the command posted has run, so that each is answered after
    // the command. Nothing waits when no console line opened the menu. User-interface
    // thread.
    void HoldInputUntilOpenerReturns();

private:
    bool RunCommand(uint16_t id) override { return host_->RunCommand(id); }
    void Quit() override { host_->Quit(); }

    // A line read (none: the input ended); it waits behind the lines before it.
    void Receive(std::optional<std::string> line);
    // Carries out the oldest waiting line unless input is held.
    void Pump();
    void Run(const std::optional<std::string>& line);
    void Release();

    platform::EventLoop& loop_;
    ConsoleOutput output_;
    FrontEnd::Host* host_ = nullptr;
    std::unique_ptr<HeadlessConsole> console_;
    std::unique_ptr<ConsoleEvents> events_;
    platform::ConsoleInput input_;
    // User-interface thread.
    std::deque<std::optional<std::string>> lines_;
    bool pumpPosted_ = false;
    int depth_ = 0;  // lines being carried out, each nested in the popup loop of the one before
    bool held_ = false;
    int releaseDepth_ = -1;  // the hold ends when depth_ comes back to this
    int holdTimer_ = 0;
};

}  // namespace zavrik
