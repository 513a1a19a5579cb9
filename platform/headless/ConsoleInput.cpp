/*
 * Splits a descriptor's bytes into lines on a reader thread, which also runs both callbacks. An
 * eventfd lets Stop interrupt the poll, and its descriptor doubles as the started flag. That flag
 * stays set after the input ends, so Start does nothing again until Stop has run.
 */
#include "platform/headless/ConsoleInput.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace zavrik::platform {

ConsoleInput::~ConsoleInput() {
    Stop();
}

void ConsoleInput::Start(int fd, std::function<void(std::string)> onLine,
                         std::function<void()> onEnd) {
    if (wakeFd_ >= 0) {
        return;
    }
    // Both callbacks are stored before the thread starts, because Read uses them without a lock.
    onLine_ = std::move(onLine);
    onEnd_ = std::move(onEnd);
    wakeFd_ = eventfd(0, EFD_CLOEXEC);
    thread_.Start([this, fd] { Read(fd); });
}

void ConsoleInput::Stop() {
    if (wakeFd_ < 0) {
        return;
    }
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
    thread_.Join();
    close(wakeFd_);
    wakeFd_ = -1;
}

void ConsoleInput::Read(int fd) {
    std::string line;
    char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0 || fds[1].revents) {
            return;  // stopped: the end is not reported, the program is already leaving
        }
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        // A read error other than the two retried above ends the input just as end of file does.
        if (n <= 0) {
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                onLine_(std::move(line));
                // A moved-from string has unspecified contents, so it is cleared before reuse.
                line.clear();
            } else if (line.size() < kMaxLine) {
                line.push_back(c);
            }
        }
    }
    // A last line without a newline is still delivered, before the end is reported.
    if (!line.empty()) {
        onLine_(std::move(line));
    }
    onEnd_();
}

}  // namespace zavrik::platform
