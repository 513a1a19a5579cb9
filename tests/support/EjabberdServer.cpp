#include "tests/support/EjabberdServer.h"

#include <filesystem>
#include <fstream>

#include "tests/support/ProsodyServer.h"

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
        if (!config) {
            return false;
        }
    }
    std::string eval;
    for (const auto& [user, password] : users) {
        eval += "ejabberd_auth:try_register(<<\"" + user + "\">>, <<\"localhost\">>, <<\"" +
                password + "\"/utf8>>), ";
    }
    eval += "ok.";
    process_ = std::make_unique<ChildProcess>(
        "/usr/bin/erl",
        std::vector<std::string>{"-noinput", "+K", "true", "-mnesia", "dir",
                                 "\"" + dir + "/spool\"", "-s", "ejabberd", "-eval", eval},
        std::vector<std::string>{
            "EJABBERD_CONFIG_PATH=" + dir + "/ejabberd.yml", std::string("ERL_LIBS=") + kLibraries,
            "EJABBERD_LOG_PATH=" + dir + "/ejabberd.log", "LOGS_DIR=" + dir, "HOME=" + dir});
    return process_->Started() && WaitForListener(port_, 30000);
}

}  // namespace zavrik::test
