/*
 * Starts a program with pipes on its standard input and output and talks to it line by line. The
 * constructor forks and execs; afterwards the parent holds the write end in in_ and the read end
 * in out_, each -1 once closed, and pid_ stays -1 when a pipe could not be made. Reading goes
 * through buffer_, which keeps the bytes past a newline for the next call. exitCode_ records that
 * the child was reaped, so that Signal and the destructor leave that pid alone. RunToEnd shows the
 * usual order: close the input, read until no line comes, wait for the exit.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/TestTime.h"

extern char** environ;

namespace zavrik::test {
namespace {

using Clock = std::chrono::steady_clock;

// Less than a whole millisecond counts as 0, and so does a deadline already past: a negative
// number would make poll wait without limit.
int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& environment) {
    int inPipe[2], outPipe[2];
    if (pipe2(inPipe, O_CLOEXEC) != 0) {
        return;
    }
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        close(inPipe[0]);
        close(inPipe[1]);
        return;
    }
    std::vector<std::string> argStorage{program};
    argStorage.insert(argStorage.end(), args.begin(), args.end());
    // The pointers go into the strings of argStorage, so they are taken only once that vector has
    // stopped growing; moving a short string would leave them dangling. The same holds for envp
    // below.
    std::vector<char*> argv;
    for (auto& a : argStorage) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // An entry given replaces the inherited one of its name (getenv would find the first);
    // a name without "=" only removes it.
    auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> envStorage;
    for (char** e = environ; *e; ++e) {
        const std::string_view inherited = *e;
        const bool replaced = std::any_of(
            environment.begin(), environment.end(),
            [&](const std::string& given) { return nameOf(given) == nameOf(inherited); });
        if (!replaced) {
            envStorage.emplace_back(inherited);
        }
    }
    for (const std::string& given : environment) {
        if (given.find('=') != std::string::npos) {
            envStorage.push_back(given);
        }
    }
    std::vector<char*> envp;
    for (auto& e : envStorage) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    const pid_t parent = getpid();
    // Everything that allocates is done by now: in a child of a threaded program the heap's lock
    // may be held by a thread that no longer exists.
    pid_ = fork();
    if (pid_ == 0) {
        BindToParent(parent);
        // The copies made by dup2 lose the close-on-exec flag, while the pipes' own descriptors
        // close at execve.
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        // Signals blocked by the test runner would otherwise stay blocked in the child.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(program.c_str(), argv.data(), envp.data());
        // Reached only when execve fails. 127 is the shell's code for a command that cannot be
        // found.
        _exit(127);
    }
    if (pid_ > 0) {
        // Also here: a kill of the group must not find the child before its own setpgid.
        setpgid(pid_, pid_);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    in_ = inPipe[1];
    out_ = outPipe[0];
}

void BindToParent(pid_t parent) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        _exit(127);  // the parent died before the request above could take effect
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !exitCode_) {
        // A negative pid addresses the whole group, so what the program started dies too.
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0) {
        close(in_);
    }
    if (out_ >= 0) {
        close(out_);
    }
}

bool ChildProcess::WriteLine(const std::string& line) {
    if (in_ < 0) {
        return false;
    }
    std::string data = line + "\n";
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = write(in_, p, left);
        if (n <= 0) {
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    return true;
}

void ChildProcess::CloseInput() {
    if (in_ >= 0) {
        close(in_);
        in_ = -1;
    }
}

std::optional<std::string> ChildProcess::ReadLine(int timeoutMs) {
    return ReadLineBefore(DeadlineIn(timeoutMs));
}

std::optional<std::string> ChildProcess::ReadLineBefore(Clock::time_point deadline) {
    for (;;) {
        const size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        if (out_ < 0) {
            return std::nullopt;
        }
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, RemainingMs(deadline)) <= 0) {
            return std::nullopt;
        }
        char chunk[4096];
        ssize_t n = read(out_, chunk, sizeof chunk);
        // On end of output the loop goes round once more and ends at the out_ check.
        if (n <= 0) {
            close(out_);
            out_ = -1;
            continue;
        }
        buffer_.append(chunk, size_t(n));
    }
}

bool ChildProcess::WaitForLine(const std::string& line, int timeoutMs,
                               std::vector<std::string>* skipped) {
    // One deadline covers all the lines, so a program that keeps printing other ones cannot
    // stretch the wait.
    const auto deadline = DeadlineIn(timeoutMs);
    for (;;) {
        auto next = ReadLineBefore(deadline);
        if (!next) {
            return false;
        }
        if (*next == line) {
            return true;
        }
        if (skipped) {
            skipped->push_back(*next);
        }
    }
}

std::optional<int> ChildProcess::WaitExit(int timeoutMs) {
    if (exitCode_) {
        return exitCode_;
    }
    const auto deadline = DeadlineIn(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // A death by signal is told as the shell does it: 128 plus the signal, so SIGKILL (9)
            // gives 137.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitCode_;
        }
        if (RemainingMs(deadline) == 0) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            // Marks the child as reaped; a later call returns this -1 at once.
            exitCode_ = -1;
            return std::nullopt;
        }
        usleep(5000);
    }
}

void ChildProcess::Signal(int signal) {
    if (pid_ > 0 && !exitCode_) {
        kill(pid_, signal);
    }
}

RunResult RunToEnd(const std::string& program, const std::vector<std::string>& args,
                   int timeoutMs) {
    ChildProcess child(program, args);
    child.CloseInput();
    RunResult result;
    // The timeout applies to each line, not to the whole run.
    while (auto line = child.ReadLine(timeoutMs)) {
        result.output += *line + "\n";
    }
    result.exitCode = child.WaitExit(timeoutMs).value_or(-1);
    return result;
}

TempFolder::TempFolder() {
    char pattern[] = "/tmp/zavrik-test-XXXXXX";
    // mkdtemp fills in the pattern in place, hence the writable array. On failure path_ stays
    // empty and the destructor removes nothing.
    if (const char* made = mkdtemp(pattern)) {
        path_ = made;
    }
}

TempFolder::~TempFolder() {
    if (!path_.empty()) {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace zavrik::test
