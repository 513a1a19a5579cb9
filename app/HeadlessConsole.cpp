#include "app/HeadlessConsole.h"

#include "app/ConsoleText.h"
#include "core/Commands.h"

namespace zavrik {

const HeadlessConsole::CommandEntry HeadlessConsole::kCommands[] = {
    {"connect", &HeadlessConsole::Connect},   {"disconnect", &HeadlessConsole::Disconnect},
    {"status", &HeadlessConsole::Status},     {"xstatus", &HeadlessConsole::XStatus},
    {"send", &HeadlessConsole::Send},         {"action", &HeadlessConsole::Action},
    {"contacts", &HeadlessConsole::Contacts}, {"command", &HeadlessConsole::Command},
    {"quit", &HeadlessConsole::QuitCommand},
};

void HeadlessConsole::Execute(std::string_view line) {
    if (line.empty()) {
        return;
    }
    const auto fields = SplitConsoleFields(line, 1);
    const std::string_view name = fields[0];
    const std::string_view args = fields.size() > 1 ? fields[1] : std::string_view();
    for (const CommandEntry& entry : kCommands) {
        if (entry.name == name) {
            (this->*entry.handler)(args);
            return;
        }
    }
    EmitError("unknown command: " + EscapeConsoleText(name));
}

void HeadlessConsole::ShowNote(const WString& text) {
    {
        std::lock_guard lock(noteMutex_);
        if (text == shownNote_) {
            return;
        }
        shownNote_ = text;
    }
    output_.Emit("note " + EscapeConsoleText(WideToUtf8(text)));
}

void HeadlessConsole::EmitError(std::string_view text) {
    output_.Emit("error " + AString(text));
}

void HeadlessConsole::NotYet(std::string_view name) {
    EmitError(AString(name) + ": no account engine is available yet");
}

void HeadlessConsole::Connect(std::string_view args) {
    if (args.empty()) {
        if (!host_.RunCommand(kCmdConnect)) {
            NotYet("connect");
        }
        return;
    }
    NotYet("connect");
}

void HeadlessConsole::Disconnect(std::string_view) {
    NotYet("disconnect");
}
void HeadlessConsole::Status(std::string_view) {
    NotYet("status");
}
void HeadlessConsole::XStatus(std::string_view) {
    NotYet("xstatus");
}
void HeadlessConsole::Send(std::string_view) {
    NotYet("send");
}
void HeadlessConsole::Action(std::string_view) {
    NotYet("action");
}
void HeadlessConsole::Contacts(std::string_view) {}

void HeadlessConsole::Command(std::string_view args) {
    const uint32_t id = ParseDecimal(args);
    if (args.empty() || id == 0 || id > 0xFFFF ||
        args.find_first_not_of("0123456789") != std::string_view::npos) {
        EmitError("command needs a numeric id: " + EscapeConsoleText(args));
        return;
    }
    if (!host_.RunCommand(static_cast<uint16_t>(id))) {
        EmitError("unknown command id: " + AString(args));
    }
}

void HeadlessConsole::QuitCommand(std::string_view) {
    host_.Quit();
}

}  // namespace zavrik
