#pragma once
// What the benchmarks that log the XMPP engine in share: a scripted server on a loopback
// connection that answers each of the client's cues with its part of the script, the
// login's own parts of that script, and the account and home folder around it.
//
//     LoopbackListener listener;
//     LoginScript script = MakeLoginScript(items, "Friend ");
//     script.roster += ...;  // what follows the roster: presences, the closing ping
//     std::thread peer([&] {
//         const int fd = AcceptPeer(listener);
//         PlayScript(fd, LoginSteps(script), [] { /* before the last part */ });
//         ClosePeer(fd);
//     });
//     account.SetProfileName(AddXmppProfile(listener.Server()));

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "accounts/ContactStore.h"
#include "core/Format.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "core/Text.h"
#include "xmpp/XmppAccount.h"

namespace zavrik::bench {

inline constexpr char kStreamHeader[] =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='localhost' version='1.0'>";

// What the server says at login, in the order it says it; each part waits for the
// client's cue.
struct LoginScript {
    std::string greeting;  // after the first header
    std::string success;   // after </auth>
    std::string restart;   // after the second header
    std::string bound;     // after the bind iq
    std::string roster;    // after the roster request
};

// The login up to a roster of `items` items, friendN@example.net named namePrefix + N;
// what follows the roster is the caller's to add.
inline LoginScript MakeLoginScript(int items, const char* namePrefix) {
    LoginScript s;
    s.greeting = std::string(kStreamHeader) +
                 "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                 "<mechanism>PLAIN</mechanism></mechanisms></stream:features>";
    s.success = "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>";
    s.restart = std::string(kStreamHeader) +
                "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>"
                "</stream:features>";
    s.bound =
        "<iq type='result' id='0'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
        "<jid>user@localhost/ZAVRIK!</jid></bind></iq><iq type='result' id='1'/>";
    s.roster = "<iq type='result' id='2'><query xmlns='jabber:iq:roster'>";
    for (int i = 0; i < items; ++i) {
        s.roster += Format("<item jid='friend%d@example.net' name='%s%d' subscription='both'/>", i,
                           namePrefix, i);
    }
    s.roster += "</query></iq>";
    return s;
}

// One part of a script: sent once the client has sent the cue.
struct Step {
    const char* cue;
    const std::string* answer;
};

// The login's steps, the roster last.
inline std::vector<Step> LoginSteps(const LoginScript& script) {
    return {
        {"version='1.0'>", &script.greeting},         {"</auth>", &script.success},
        {"version='1.0'>", &script.restart},          {"</bind></iq>", &script.bound},
        {"jabber:iq:roster'/></iq>", &script.roster},
    };
}

inline bool SendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// A listening socket on a free loopback port, closed with the object.
class LoopbackListener {
public:
    LoopbackListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 1);
        socklen_t size = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackListener() { ::close(fd_); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int fd() const { return fd_; }
    // The account's server entry: "127.0.0.1:PORT".
    std::u16string Server() const { return AsciiToWide("127.0.0.1:" + std::to_string(port_)); }

private:
    int fd_;
    int port_ = 0;
};

// The client's connection, or -1.
inline int AcceptPeer(const LoopbackListener& listener) {
    return ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
}

inline void ClosePeer(int fd) {
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

// Reads the client on fd and sends each step's answer once its cue has come, in order;
// beforeLast() runs just before the last answer is sent. Returns true once the client has
// answered the closing ping (id='end') after the last step, false if the connection ended
// first (or fd is -1).
template <typename BeforeLast>
bool PlayScript(int fd, std::span<const Step> steps, BeforeLast&& beforeLast) {
    std::string seen;
    size_t searched = 0;
    size_t step = 0;
    char chunk[65536];
    ssize_t n;
    while (fd >= 0 && (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) {
        seen.append(chunk, static_cast<size_t>(n));
        while (step < steps.size()) {
            const size_t at = seen.find(steps[step].cue, searched);
            if (at == std::string::npos) {
                break;
            }
            searched = at + std::strlen(steps[step].cue);
            if (step + 1 == steps.size()) {
                beforeLast();
            }
            SendAll(fd, *steps[step].answer);
            ++step;
        }
        if (step == steps.size() && seen.find("id='end'/>", searched) != std::string::npos) {
            return true;
        }
    }
    return false;
}

inline bool PlayScript(int fd, std::span<const Step> steps) {
    return PlayScript(fd, steps, [] {});
}

// Adds the profile of user@localhost (password "pw", no TLS) on server; its name.
inline std::u16string AddXmppProfile(const std::u16string& server) {
    const std::u16string profile = u"XMPP://user@localhost";
    Settings& settings = GetSettings();
    settings.AddProfile(profile);
    settings.SetProfileEntry(profile, u"passw", u"pw");
    settings.SetProfileEntry(profile, u"server", server);
    settings.SetProfileEntry(profile, u"insecure", u"1");
    return profile;
}

// Removes the account's contacts from the store, so that the next login starts afresh;
// how many there were.
inline size_t RemoveContacts(const XmppAccount& account) {
    ContactStore& store = GetContactStore();
    const std::vector<Ref<Contact>> contacts = store.Contacts(&account);
    for (const Ref<Contact>& contact : contacts) {
        store.Remove(contact);
    }
    return contacts.size();
}

// A new empty home folder /tmp/zavrik-NAME-XXXXXX/ with default settings; its path.
inline std::string UseFreshHome(const std::string& name) {
    std::string pattern = "/tmp/zavrik-" + name + "-XXXXXX";
    const std::string home = std::string(::mkdtemp(pattern.data())) + "/";
    SetHomeFolder(home);
    GetSettings().ResetDefaults();
    return home;
}

}  // namespace zavrik::bench
