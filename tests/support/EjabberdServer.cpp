#include "tests/support/EjabberdServer.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/Loopback.h"

namespace zavrik::test {

namespace {

constexpr char kLibraries[] = "/usr/lib/x86_64-linux-gnu";

}  // namespace

bool EjabberdServer::Installed() {
    return std::filesystem::exists("/usr/bin/erl") &&
           std::filesystem::exists(std::string(kLibraries) + "/ejabberd-23.01");
}

EjabberdServer::EjabberdServer(EjabberdOptions options) : options_(std::move(options)) {}

EjabberdServer::~EjabberdServer() {
    process_.reset();
}

std::string EjabberdServer::LogText() const {
    return ReadTextFile(folder_.path() + "/ejabberd.log");
}

bool EjabberdServer::Start(const std::vector<std::pair<std::string, std::string>>& users) {
    const std::string& dir = folder_.path();
    port_ = FreeLoopbackPort();
    if (port_ == 0) {
        return false;
    }
    std::filesystem::create_directories(dir + "/spool");
    {
        std::ofstream config(dir + "/ejabberd.yml");
        config << "hosts:\n  - localhost\n"
               << "loglevel: info\n"
               << "auth_method: internal\n"
               << "auth_password_format: plain\n"
               << "disable_sasl_mechanisms:\n";
        for (const std::string& name : options_.disabledMechanisms) {
            config << "  - " << name << "\n";
        }
        config << "listen:\n"
               << "  -\n    port: " << port_ << "\n    ip: \"127.0.0.1\"\n"
               << "    module: ejabberd_c2s\n"
               << "modules:\n  mod_roster: {}\n  mod_disco: {}\n  mod_ping: {}\n";
        if (options_.streamMgmtResumeSeconds > 0) {
            config << "  mod_stream_mgmt:\n    resume_timeout: " << options_.streamMgmtResumeSeconds
                   << "\n";
        }
        if (!config) {
            return false;
        }
    }
    // Registration needs the application fully started; on a loaded machine the first
    // attempts can fail, so each user is retried, and the outcome is written to a file that
    // Start waits for (a listening port alone does not mean the users exist).
    const std::string marker = dir + "/registered";
    std::string eval =
        "application:ensure_all_started(ejabberd), "
        "Reg = fun Again(U, P, N) -> "
        "case ejabberd_auth:try_register(U, <<\"localhost\">>, P) of "
        "ok -> ok; {error, exists} -> ok; "
        "Other when N =< 0 -> Other; "
        "_ -> timer:sleep(100), Again(U, P, N - 1) end end, "
        "Results = [";
    for (size_t i = 0; i < users.size(); ++i) {
        eval += std::string(i == 0 ? "" : ", ") + "Reg(<<\"" + users[i].first + "\">>, <<\"" +
                users[i].second + "\"/utf8>>, 400)";
    }
    eval += "], file:write_file(\"" + marker +
            "\", case lists:all(fun(R) -> R =:= ok end, Results) of "
            "true -> <<\"ok\">>; false -> io_lib:format(\"~p\", [Results]) end).";
    process_ = std::make_unique<ChildProcess>(
        "/usr/bin/erl",
        // Two schedulers that sleep rather than spin when idle: a test server need not use
        // every core, and a busy machine (parallel tests) starves spinning schedulers.
        std::vector<std::string>{"-noinput", "+K", "true", "+S", "2:2", "+sbwt", "none",
                                 "+sbwtdcpu", "none", "+sbwtdio", "none", "-mnesia", "dir",
                                 "\"" + dir + "/spool\"", "-s", "ejabberd", "-eval", eval},
        std::vector<std::string>{
            "EJABBERD_CONFIG_PATH=" + dir + "/ejabberd.yml", std::string("ERL_LIBS=") + kLibraries,
            "EJABBERD_LOG_PATH=" + dir + "/ejabberd.log", "LOGS_DIR=" + dir, "HOME=" + dir});
    if (!process_->Started() || !WaitForListener(port_, 30000)) {
        return false;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(marker)) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The file may be seen before its content is written.
    for (int i = 0; i < 100 && ReadTextFile(marker).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ReadTextFile(marker) == "ok";
}

}  // namespace zavrik::test
