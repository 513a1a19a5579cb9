#pragma once
// The headless console as a front end: its own loop, commands read from standard input
// (one per line) and event lines on standard output. Thread rule of FrontEnd.

#include "app/ConsoleSession.h"
#include "app/FrontEnd.h"
#include "platform/headless/HeadlessEventLoop.h"

namespace zavrik {

class ConsoleFrontEnd final : public FrontEnd {
public:
    ConsoleFrontEnd() = default;

    platform::EventLoop& Loop() override { return loop_; }
    void Start(FrontEnd::Host& host) override;
    void Ready() override { session_.Ready(); }
    void BringToFront() override {}  // there is no window to raise
    void ReportError(std::string_view text) override { session_.ReportError(text); }
    void Stop() override;

private:
    platform::HeadlessEventLoop loop_;
    ConsoleSession session_{loop_};
};

}  // namespace zavrik
