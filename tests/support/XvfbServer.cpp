/*
 * Starts Xvfb as a child and learns its display number through a pipe, then keeps ":N" as the sign
 * that the server runs. If a step fails, display_ stays empty and the destructor stops whatever
 * child there is.
 */
#include "tests/support/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace zavrik::test {

bool XvfbServer::Installed() {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && access((folder + "/Xvfb").c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

XvfbServer::XvfbServer() {
    if (!Installed()) {
        return;
    }
    int fds[2];
    // Both ends close on exec; the child passes Xvfb a dup of the write end, which does not carry
    // that flag.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        BindToParent(parent);
        // The write end stays open across exec: Xvfb writes its display number there.
        const int fd = dup(fds[1]);
        const std::string fdText = std::to_string(fd);
        // A signal mask survives exec. With SIGTERM still blocked, Xvfb would not react to the
        // destructor's kill and waitpid would hang.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, 1);
            dup2(quiet, 2);
        }
        execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-nolisten", "tcp", "-screen", "0",
               "1280x1024x24", static_cast<char*>(nullptr));
        // Leaves without running the exit handlers copied from the test process.
        _exit(127);
    }
    // With the parent's copy closed, read returns 0 as soon as Xvfb dies, instead of waiting for
    // the deadline.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return;
    }
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The number may arrive in pieces and is complete at its newline: "99\n" becomes ":99".
    while (number.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char chunk[32];
        const ssize_t n = read(fds[0], chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        number.append(chunk, static_cast<size_t>(n));
    }
    close(fds[0]);
    const size_t end = number.find('\n');
    if (end == std::string::npos || end == 0) {
        return;  // the destructor stops what did start
    }
    display_ = ":" + number.substr(0, end);
}

XvfbServer::~XvfbServer() {
    // A failed fork leaves -1, which kill would take as every process it may signal.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

}  // namespace zavrik::test
