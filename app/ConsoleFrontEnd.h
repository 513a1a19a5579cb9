#pragma once
// The headless console as a front end: its own loop, commands read from standard input
// (one per line) and event lines on standard output. Thread rule of FrontEnd; input lines
// are read on the input thread and run on the loop.

#include <memory>

#include "app/ConsoleEvents.h"
#include "app/ConsoleOutput.h"
#include "app/FrontEnd.h"
#include "app/HeadlessConsole.h"
#include "platform/headless/ConsoleInput.h"
#include "platform/headless/HeadlessEventLoop.h"

namespace zavrik {

class ConsoleFrontEnd final : public FrontEnd, private HeadlessConsole::Host {
public:
    ConsoleFrontEnd() = default;
    ~ConsoleFrontEnd() override;

    platform::EventLoop& Loop() override { return loop_; }
    void Start(FrontEnd::Host& host) override;
    void Ready() override;
    void BringToFront() override {}  // there is no window to raise
    void ReportError(std::string_view text) override;
    void Stop() override;

private:
    bool RunCommand(uint16_t id) override { return host_->RunCommand(id); }
    void Quit() override { host_->Quit(); }

    platform::HeadlessEventLoop loop_;
    ConsoleOutput output_;
    FrontEnd::Host* host_ = nullptr;
    // Made by Start, once the host's bridge and actions are known.
    std::unique_ptr<HeadlessConsole> console_;
    std::unique_ptr<ConsoleEvents> events_;
    platform::ConsoleInput input_;
};

}  // namespace zavrik
