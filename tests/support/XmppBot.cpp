/*
 * Drives a Python script as a child process: commands go to its input as one JSON object per line,
 * and the lines it prints are searched as plain text. Every line that WaitEvent reads is kept in
 * lines_, so a test can note LineCount before an action and pass it as `from` to skip older
 * events.
 */
#include "tests/support/XmppBot.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "tests/support/TestTime.h"

namespace zavrik::test {

namespace {

constexpr char kPython[] = "/usr/bin/python3";

std::string ScriptPath() {
    std::string here = __FILE__;
    // Without a slash rfind gives npos, npos + 1 wraps to 0, and the bare script name is left.
    return here.substr(0, here.rfind('/') + 1) + "xmpp_bot.py";
}

}  // namespace

bool XmppBot::Installed() {
    return ::access(kPython, X_OK) == 0 &&
           RunToEnd(kPython, {"-c", "import slixmpp"}, 20000).exitCode == 0;
}

bool XmppBot::Start(const std::string& user, const std::string& password, uint16_t port,
                    const std::vector<std::string>& resources) {
    std::vector<std::string> args = {ScriptPath(), user + "@localhost", password, "127.0.0.1",
                                     std::to_string(port)};
    args.insert(args.end(), resources.begin(), resources.end());
    process_ = std::make_unique<ChildProcess>(kPython, args);
    // The fragment must match the script's spacing after the colon, as nothing here parses JSON.
    return process_->Started() && !WaitEvent({"\"event\": \"ready\""}, 0, 30000).empty();
}

XmppBot::~XmppBot() {
    if (process_ && process_->Started()) {
        Command("quit");
        process_->CloseInput();
        process_->WaitExit(5000);
    }
}

std::string XmppBot::Quote(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

bool XmppBot::Command(const std::string& op,
                      const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string line = "{\"op\": " + Quote(op);
    for (const auto& [key, value] : fields) {
        line += ", " + Quote(key) + ": " + Quote(value);
    }
    return process_ && process_->WriteLine(line + "}");
}

std::string XmppBot::WaitEvent(const std::vector<std::string>& fragments, size_t from,
                               int timeoutMs) {
    const auto matches = [&](const std::string& line) {
        for (const std::string& fragment : fragments) {
            if (line.find(fragment) == std::string::npos) {
                return false;
            }
        }
        return true;
    };
    // Looks at stored lines first, as an earlier wait may already have read the event.
    for (size_t i = from; i < lines_.size(); ++i) {
        if (matches(lines_[i])) {
            return lines_[i];
        }
    }
    const auto end = DeadlineIn(timeoutMs);
    while (process_ && std::chrono::steady_clock::now() < end) {
        std::optional<std::string> line = process_->ReadLineBefore(end);
        if (!line) {
            break;
        }
        lines_.push_back(*line);
        // The new line has index size() - 1, so size() > from means that it is not older than
        // `from`.
        if (lines_.size() > from && matches(*line)) {
            return *line;
        }
    }
    return {};
}

}  // namespace zavrik::test
