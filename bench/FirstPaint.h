#pragma once
// Runs a window program to its first paint: the program is started with extra environment
// entries and must print "first-paint CPU_SECONDS RESIDENT_KB" (zavrik does so when
// ZAVRIK_REPORT_FIRST_PAINT is set, and then shuts down); the wall time is taken from the
// spawn to that line.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace zavrik::bench {

struct FirstPaint {
    bool ok = false;
    double wallSeconds = 0;  // from the spawn to the first-paint line
    double cpuSeconds = 0;   // the program's own CPU time at its first paint
    long residentKb = 0;
};

// Extra entries replace inherited ones of the same name; a bare NAME removes it.
inline FirstPaint RunToFirstPaint(const std::string& program, const std::vector<std::string>& args,
                                  const std::vector<std::string>& extra) {
    FirstPaint start;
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
    for (const std::string& given : extra) {
        if (given.find('=') != std::string::npos) {
            env.push_back(given);
        }
    }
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

}  // namespace zavrik::bench
