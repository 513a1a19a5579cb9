// The window's start-up: the time from starting `zavrik` to the first paint of its window,
// and its resident memory then, each against a minimal Qt Widgets program that shows a
// window of the same size (bench/reference/MinimalWindow.cpp), both on Qt's offscreen
// platform, measured in turns in the same run. zavrik reports its first paint when the
// (undocumented) variable ZAVRIK_REPORT_FIRST_PAINT is set, and then shuts down.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/Figure.h"

extern char** environ;

namespace {

constexpr int kRuns = 7;

struct Start {
    bool ok = false;
    double wallSeconds = 0;  // from the spawn to the first-paint line
    double cpuSeconds = 0;   // the program's own CPU time at its first paint
    long residentKb = 0;
};

// Runs the program with extra environment entries (replacing inherited ones of the same
// name) until it exits, reading its first-paint line.
Start Run(const std::string& program, const std::vector<std::string>& args,
          const std::vector<std::string>& extra) {
    Start start;
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& given : extra) {
            replaced = replaced || given.substr(0, given.find('=')) == name;
        }
        if (!replaced) {
            env.push_back(entry);
        }
    }
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argStorage{program};
    argStorage.insert(argStorage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStorage) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return start;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const auto begun = std::chrono::steady_clock::now();
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return start;
    }
    std::string text;
    for (;;) {
        const size_t line = text.find("first-paint ");
        if (line != std::string::npos && text.find('\n', line) != std::string::npos) {
            start.wallSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
            start.ok = std::sscanf(text.c_str() + line, "first-paint %lf %ld", &start.cpuSeconds,
                                   &start.residentKb) == 2;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        char chunk[512];
        if (poll(&p, 1, 30000) <= 0) {
            break;
        }
        const ssize_t n = read(out[0], chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        text.append(chunk, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    start.ok = start.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return start;
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    const fs::path scratch =
        fs::temp_directory_path() / ("zavrik-window-bench-" + std::to_string(::getpid()));
    fs::create_directories(scratch / "home");
    fs::create_directories(scratch / "runtime");
    fs::permissions(scratch / "runtime", fs::perms::owner_all);
    const std::vector<std::string> offscreen = {"QT_QPA_PLATFORM=offscreen"};
    const std::vector<std::string> zavrikEnv = {
        "QT_QPA_PLATFORM=offscreen", "ZAVRIK_REPORT_FIRST_PAINT=1",
        "ZAVRIK_HOME=", "XDG_RUNTIME_DIR=" + (scratch / "runtime").string()};
    const std::vector<std::string> zavrikArgs = {"--home", (scratch / "home").string()};

    zavrik::bench::Series time, memory, cpu, zavrikMs, minimalMs, zavrikKb, minimalKb, textTime;
    bool ok = true;
    // Run 0 warms the file cache (libraries, fonts) for both and is not counted.
    for (int run = 0; run <= kRuns && ok; ++run) {
        const Start minimal = Run(ZAVRIK_MINIMAL_WINDOW, {}, offscreen);
        const Start program = Run(ZAVRIK_BINARY, zavrikArgs, zavrikEnv);
        const Start text = Run(ZAVRIK_MINIMAL_WINDOW, {"--text"}, offscreen);
        if (!minimal.ok || !program.ok || !text.ok) {
            std::printf("a run did not report its first paint (minimal %d, zavrik %d)\n",
                        minimal.ok ? 1 : 0, program.ok ? 1 : 0);
            ok = false;
            break;
        }
        if (run == 0) {
            continue;
        }
        time.Add(program.wallSeconds / minimal.wallSeconds);
        textTime.Add(program.wallSeconds / text.wallSeconds);
        cpu.Add(program.cpuSeconds / minimal.cpuSeconds);
        memory.Add(static_cast<double>(program.residentKb) /
                   static_cast<double>(minimal.residentKb));
        zavrikMs.Add(program.wallSeconds);
        minimalMs.Add(minimal.wallSeconds);
        zavrikKb.Add(static_cast<double>(program.residentKb));
        minimalKb.Add(static_cast<double>(minimal.residentKb));
    }
    fs::remove_all(scratch);
    if (!ok) {
        return 1;
    }
    std::printf("to the first paint: zavrik %s, minimal Qt window %s; CPU time ratio %.2f\n",
                zavrikMs.Text(1e3, "ms").c_str(), minimalMs.Text(1e3, "ms").c_str(), cpu.Median());
    std::printf("against a minimal window that also draws a line of text: %.2f\n",
                textTime.Median());
    std::printf("resident at the first paint: zavrik %s, minimal Qt window %s\n",
                zavrikKb.Text(1.0 / 1024, "MB").c_str(), minimalKb.Text(1.0 / 1024, "MB").c_str());
    const bool timeOk = zavrik::bench::PrintFigure("window_start_vs_minimal_qt", time, "<=", 2);
    const bool memoryOk =
        zavrik::bench::PrintFigure("window_memory_vs_minimal_qt", memory, "<=", 1.5);
    return timeOk && memoryOk ? 0 : 1;
}
