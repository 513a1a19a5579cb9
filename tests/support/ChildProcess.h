#pragma once
// Runs a program with pipes on its standard input and output, for end-to-end tests of the
// console. Every wait is bounded so that a broken program fails the test instead of
// hanging it (the bounds stretch in sanitizer builds, see TestTime.h). The program and
// whatever it starts die with the object, and with the test program however it ends: a
// server left behind would hold the test runner's output pipe open and keep it waiting.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zavrik::test {

// The lines one under another, for what a failed test prints of a program's output.
inline std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

class ChildProcess {
public:
    // Extra environment entries are "NAME=value" (replacing an inherited NAME) or "NAME"
    // (removing it); the rest of the environment is inherited.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    bool WriteLine(const std::string& line);
    void CloseInput();
    // The next output line, or nothing when none came within the time.
    std::optional<std::string> ReadLine(int timeoutMs = 10000);
    // The same with a deadline of the caller's, taken as it is (the caller stretched it).
    std::optional<std::string> ReadLineBefore(std::chrono::steady_clock::time_point deadline);
    // Reads lines until one equals `line`; the lines before it go to `skipped`.
    bool WaitForLine(const std::string& line, int timeoutMs = 10000,
                     std::vector<std::string>* skipped = nullptr);
    // The exit code, or nothing when it did not exit in time (it is then killed).
    std::optional<int> WaitExit(int timeoutMs = 10000);
    // To the program only (not to what it started).
    void Signal(int signal);

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
    std::optional<int> exitCode_;
};

// For a child between fork and exec (async-signal-safe calls only): makes it the leader of
// a process group of its own, so that one kill reaches what it starts, and has the kernel
// kill it when the thread that forked it ends, the test program's abnormal ends included
// (a crash, a sanitizer's exit, the test runner's timeout). `parent` is the forking
// process's pid; when it is gone already, the child leaves at once. Start children from a
// thread that lives as long as they should.
void BindToParent(pid_t parent);

// Runs a program to its end and returns its exit code and standard output.
struct RunResult {
    int exitCode = -1;
    std::string output;
};
RunResult RunToEnd(const std::string& program, const std::vector<std::string>& args,
                   int timeoutMs = 10000);

// A fresh folder under /tmp, removed with its contents when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The whole file, or nothing when it cannot be read.
std::string ReadTextFile(const std::string& path);

}  // namespace zavrik::test
