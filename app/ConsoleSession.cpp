#include "app/ConsoleSession.h"

#include <utility>

#include "platform/headless/HeadlessDevices.h"

namespace zavrik {

namespace {
// A chosen command that runs a loop of its own (another popup menu) would wait for lines
// that are held: after this long they go on.
constexpr uint32_t kHoldLimitMs = 5000;
}  // namespace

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
            loop_.Post([this, line = std::move(line)]() mutable { Receive(std::move(line)); });
        },
        [this] { loop_.Post([this] { Receive(std::nullopt); }); });
}

void ConsoleSession::Receive(std::optional<std::string> line) {
    lines_.push_back(std::move(line));
    if (!pumpPosted_) {
        Pump();
    }
}

void ConsoleSession::Pump() {
    pumpPosted_ = false;
    if (held_ || lines_.empty()) {
        return;
    }
    const std::optional<std::string> line = std::move(lines_.front());
    lines_.pop_front();
    // Posted before the line runs: a line that opens a popup menu runs its loop, and the
    // next line (the one that chooses from it) must get its turn inside that loop.
    if (!lines_.empty()) {
        pumpPosted_ = true;
        loop_.Post([this] { Pump(); });
    }
    Run(line);
}

void ConsoleSession::Run(const std::optional<std::string>& line) {
    if (!line.has_value()) {
        host_->Quit();
        return;
    }
    ++depth_;
    console_->Execute(*line);
    --depth_;
    if (held_ && depth_ == releaseDepth_) {
        releaseDepth_ = -1;
        // The chosen command has run; what it posted runs on the next turn, and the
        // lines after that.
        loop_.Post([this] { loop_.Post([this] { Release(); }); });
    }
}

void ConsoleSession::HoldInputUntilOpenerReturns() {
    // depth_ counts this line too: the opener is the one below it.
    if (held_ || depth_ < 2) {
        return;
    }
    held_ = true;
    releaseDepth_ = depth_ - 2;
    holdTimer_ = loop_.StartTimer(kHoldLimitMs, [this] { Release(); });
}

void ConsoleSession::Release() {
    if (!held_) {
        return;
    }
    held_ = false;
    releaseDepth_ = -1;
    if (holdTimer_ != 0) {
        loop_.StopTimer(holdTimer_);
        holdTimer_ = 0;
    }
    if (!pumpPosted_) {
        Pump();
    }
}

void ConsoleSession::ReportError(std::string_view text) {
    if (console_) {
        console_->EmitError(text);
    }
}

void ConsoleSession::Stop() {
    input_.Stop();
    if (holdTimer_ != 0) {
        loop_.StopTimer(holdTimer_);
        holdTimer_ = 0;
    }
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
