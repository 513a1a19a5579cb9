/*
 * Runs a Prosody process out of a temporary folder. Start picks the port, makes the certificate if
 * TLS is required, writes the configuration and registers the accounts, and only then launches, so
 * the server finds all of it on disk. WriteStored skips prosodyctl and puts records straight into
 * the data folder. StopCleanly lets go of the process but keeps the folder and the port, which is
 * what Restart builds on.
 */
#include "tests/support/ProsodyServer.h"

#include <cctype>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/support/Loopback.h"

namespace zavrik::test {

bool ProsodyServer::Installed() {
    return std::filesystem::exists("/usr/bin/prosody") &&
           std::filesystem::exists("/usr/bin/prosodyctl");
}

ProsodyServer::ProsodyServer(ProsodyOptions options) : options_(std::move(options)) {}

ProsodyServer::~ProsodyServer() {
    // Lets go of the server before folder_, which holds its data and log, is removed.
    process_.reset();
}

std::string ProsodyServer::LogText() const {
    return ReadTextFile(folder_.path() + "/prosody.log");
}

bool ProsodyServer::MakeCertificate() {
    const std::string& dir = folder_.path();
    // The test's own CA, which signs the server certificate below; clients get it through
    // CaFile(). With -nodes the keys carry no passphrase, so openssl does not stop to ask for one.
    const RunResult ca =
        RunToEnd("/usr/bin/openssl",
                 {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                  "-keyout", dir + "/ca.key", "-out", dir + "/ca.pem", "-days", "2", "-subj",
                  "/CN=zavrik test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                  "keyUsage=critical,keyCertSign,cRLSign"});
    const RunResult request =
        RunToEnd("/usr/bin/openssl", {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                      "-nodes", "-keyout", dir + "/server.key", "-out",
                                      dir + "/server.csr", "-subj", "/CN=localhost"});
    // Clients match the host name against this extension. It goes in through -extfile when the CA
    // signs, as the request itself does not carry it.
    std::ofstream(dir + "/ext.cnf") << "subjectAltName=DNS:localhost\n";
    const RunResult sign = RunToEnd(
        "/usr/bin/openssl", {"x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.pem",
                             "-CAkey", dir + "/ca.key", "-CAcreateserial", "-out",
                             dir + "/server.pem", "-days", "2", "-extfile", dir + "/ext.cnf"});
    // The steps build on each other's files, so the three exit codes are judged together at the
    // end.
    return ca.exitCode == 0 && request.exitCode == 0 && sign.exitCode == 0;
}

bool ProsodyServer::WriteConfig() {
    const std::string& dir = folder_.path();
    std::ofstream config(dir + "/prosody.cfg.lua");
    // Prosody refuses to run as root without this option. Staying in the foreground keeps the
    // server the direct child, so the signal and the exit wait in StopCleanly concern the server
    // itself.
    config << "run_as_root = true\n"
           << "daemonize = false\n"
           << "pidfile = \"" << dir << "/prosody.pid\"\n"
           << "data_path = \"" << dir << "/data\"\n"
           << "log = { " << (options_.quietLog ? "warn" : "debug") << " = \"" << dir
           << "/prosody.log\" }\n"
           // Without a certificate mod_tls would still offer STARTTLS and then fail it.
           << "modules_enabled = { \"roster\", \"saslauth\", \"disco\", \"ping\""
           << (options_.requireTls ? ", \"tls\"" : "")
           << (options_.smacksHibernationSeconds > 0 ? ", \"smacks\"" : "")
           << (options_.offlineStorage ? ", \"offline\"" : "") << " }\n"
           << "modules_disabled = { \"s2s\" }\n"
           << "c2s_ports = { " << port_ << " }\n"
           << "c2s_interfaces = { \"127.0.0.1\" }\n"
           << "s2s_ports = { }\n"
           << "authentication = \"internal_plain\"\n"
           << "allow_unencrypted_plain_auth = "
           << (options_.allowPlainWithoutTls ? "true" : "false") << "\n"
           << "c2s_require_encryption = " << (options_.requireTls ? "true" : "false") << "\n";
    if (!options_.disabledMechanisms.empty()) {
        config << "disable_sasl_mechanisms = {";
        // Lua accepts a comma after the last entry, so one name gives { "SCRAM-SHA-1", } and needs
        // no special case.
        for (const std::string& name : options_.disabledMechanisms) {
            config << " \"" << name << "\",";
        }
        config << " }\n";
    }
    if (options_.smacksHibernationSeconds > 0) {
        config << "smacks_hibernation_time = " << options_.smacksHibernationSeconds << "\n";
    }
    if (options_.requireTls) {
        config << "ssl = { key = \"" << dir << "/server.key\", certificate = \"" << dir
               << "/server.pem\" }\n";
    }
    // Options after a VirtualHost line belong to that host alone, so the global ones must all be
    // written above it.
    config << "VirtualHost \"localhost\"\n";
    return static_cast<bool>(config);
}

bool ProsodyServer::Start(const std::vector<std::pair<std::string, std::string>>& users) {
    const std::string& dir = folder_.path();
    port_ = FreeLoopbackPort();
    std::filesystem::create_directories(dir + "/data");
    // The port must be known before WriteConfig, which writes it into c2s_ports; 0 counts as no
    // port found. The certificate is made only when TLS is required.
    if (port_ == 0 || (options_.requireTls && !MakeCertificate()) || !WriteConfig()) {
        return false;
    }
    const std::string config = dir + "/prosody.cfg.lua";
    // prosodyctl reads the same configuration, so the accounts land in this instance's data
    // folder. The first failure returns before the launch; an empty list goes straight to it.
    for (const auto& [user, password] : users) {
        const RunResult result =
            RunToEnd("/usr/bin/prosodyctl",
                     {"--config", config, "register", user, "localhost", password}, 20000);
        if (result.exitCode != 0) {
            return false;
        }
    }
    return Launch();
}

namespace {

// The server's file names for hosts, stores and users: every byte but letters and digits
// as "%xx".
std::string StorageName(const std::string& name) {
    std::string out;
    for (const char c : name) {
        // A plain char may be negative, which std::isalnum does not accept and which "%02x" would
        // print with more than two digits. As an example, "a_1" becomes "a%5f1".
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0) {
            out += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02x", byte);
            out += escaped;
        }
    }
    return out;
}

}  // namespace

// The record becomes a Lua chunk, "return <value>;", in data/localhost/<store>/<user>.dat, and
// replaces one already there. Creating the folders here lets it work before Start has made the
// data folder.
bool ProsodyServer::WriteStored(const std::string& store, const std::string& user,
                                const std::string& value) {
    const std::string folder = folder_.path() + "/data/localhost/" + StorageName(store);
    std::filesystem::create_directories(folder);
    std::ofstream file(folder + "/" + StorageName(user) + ".dat", std::ios::binary);
    file << "return " << value << ";\n";
    return static_cast<bool>(file);
}

// Quotes, backslashes and control bytes are escaped; bytes from 0x80 up pass unchanged, so UTF-8
// text stays as it is. A newline followed by "1" becomes \0101, which Lua reads as \010 and "1";
// the shorter \101 would be the letter "e".
std::string ProsodyServer::LuaString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            // Three digits always, so a digit that follows is not read into the escape.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\%03u", unsigned{byte});
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Needs the port and the configuration file from Start. If the listener does not appear in time,
// process_ stays set, and Restart refuses until StopCleanly has cleared it.
bool ProsodyServer::Launch() {
    const std::string config = folder_.path() + "/prosody.cfg.lua";
    process_ = std::make_unique<ChildProcess>("/usr/bin/prosody",
                                              std::vector<std::string>{"--config", config});
    return process_->Started() && WaitForListener(port_, 15000);
}

bool ProsodyServer::StopCleanly() {
    if (!process_) {
        return false;
    }
    process_->Signal(SIGTERM);
    // The result tells whether the server exited within the wait. process_ is cleared either way,
    // so a Restart may follow.
    const bool exited = process_->WaitExit(15000).has_value();
    process_.reset();
    return exited;
}

bool ProsodyServer::Restart() {
    // Refuses while a process is still held, as a second server would compete for the same port
    // and data.
    return !process_ && Launch();
}

}  // namespace zavrik::test
