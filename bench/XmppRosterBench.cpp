// The XMPP engine logging in against a scripted server on a loopback connection: the
// server's stream carries a roster of N items and then one presence stanza per contact.
// Figures: the CPU time per item (roster item plus presence) at 5,000 divided by that at
// 500, which stays near 1 when no step grows with the roster; and the CPU time of the
// whole 5,000 login divided by expat's time to parse the same bytes. The process CPU
// clock is used, so the scripted server's sends are counted too (they cost little).

#include <arpa/inet.h>
#include <expat.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "accounts/ContactStore.h"
#include "core/Format.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "xmpp/XmppAccount.h"

namespace zavrik {
namespace {

constexpr char kHeader[] =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='localhost' version='1.0'>";

double ProcessCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double ThreadCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// What the server says, in the order it says it; each part waits for the client's cue.
struct Script {
    std::string greeting;  // after the first header
    std::string success;   // after </auth>
    std::string restart;   // after the second header
    std::string bound;     // after the bind iq
    std::string roster;    // after the roster request: roster, presences, the closing ping
};

Script MakeScript(int items) {
    Script s;
    s.greeting = std::string(kHeader) +
                 "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                 "<mechanism>PLAIN</mechanism></mechanisms></stream:features>";
    s.success = "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>";
    s.restart = std::string(kHeader) +
                "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>"
                "</stream:features>";
    s.bound =
        "<iq type='result' id='0'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
        "<jid>user@localhost/ZAVRIK!</jid></bind></iq><iq type='result' id='1'/>";
    s.roster = "<iq type='result' id='2'><query xmlns='jabber:iq:roster'>";
    for (int i = 0; i < items; ++i) {
        s.roster += Format(
            "<item jid='friend%d@example.net' name='Friend \xD0\x9D%d' subscription='both'/>", i,
            i);
    }
    s.roster += "</query></iq>";
    for (int i = 0; i < items; ++i) {
        s.roster += Format(
            "<presence from='friend%d@example.net/phone' to='user@localhost/ZAVRIK!'>"
            "<show>away</show><status>Back in %d minutes</status><priority>5</priority>"
            "</presence>",
            i, i % 60);
    }
    s.roster += "<iq type='get' id='end'><ping xmlns='urn:xmpp:ping'/></iq>";
    return s;
}

bool SendAll(int fd, const std::string& data) {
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

struct Timing {
    double login = 0;   // connect to the answer of the closing ping
    double roster = 0;  // from the roster's first byte to that answer
};

// One login of a fresh account; the CPU seconds it took.
Timing RunLogin(const Script& script, int items) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    socklen_t size = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    const std::u16string server =
        AsciiToWide("127.0.0.1:" + std::to_string(ntohs(address.sin_port)));

    std::atomic<double> rosterStart{0};
    std::atomic<double> end{0};
    std::thread peer([&] {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        const std::pair<const char*, const std::string*> steps[] = {
            {"version='1.0'>", &script.greeting},         {"</auth>", &script.success},
            {"version='1.0'>", &script.restart},          {"</bind></iq>", &script.bound},
            {"jabber:iq:roster'/></iq>", &script.roster},
        };
        std::string seen;
        size_t searched = 0;
        size_t step = 0;
        char chunk[65536];
        ssize_t n;
        while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) {
            seen.append(chunk, static_cast<size_t>(n));
            while (step < std::size(steps)) {
                const size_t at = seen.find(steps[step].first, searched);
                if (at == std::string::npos) {
                    break;
                }
                searched = at + std::strlen(steps[step].first);
                if (step == 4) {
                    rosterStart.store(ProcessCpuSeconds());
                }
                SendAll(fd, *steps[step].second);
                ++step;
            }
            if (step == std::size(steps) &&
                seen.find("id='end'/>", searched) != std::string::npos) {
                end.store(ProcessCpuSeconds());
                break;
            }
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    });

    const std::u16string profile = u"XMPP://user@localhost";
    Settings& settings = GetSettings();
    settings.AddProfile(profile);
    settings.SetProfileEntry(profile, u"passw", u"pw");
    settings.SetProfileEntry(profile, u"server", server);
    settings.SetProfileEntry(profile, u"insecure", u"1");
    Timing timing;
    {
        XmppAccount account;
        account.SetProfileName(profile);
        const double start = ProcessCpuSeconds();
        account.connect();
        while (end.load() == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        timing.login = end.load() - start;
        timing.roster = end.load() - rosterStart.load();
        account.disconnect(true);
        peer.join();
        ContactStore& store = GetContactStore();
        const std::vector<Contact*> contacts = store.Contacts(&account);
        if (contacts.size() != static_cast<size_t>(items)) {
            std::printf("expected %d contacts, found %zu\n", items, contacts.size());
        }
        for (Contact* contact : contacts) {
            store.Remove(contact);
        }
    }
    ::close(listener);
    return timing;
}

// The bytes of the whole login as the server sends them.
std::string LoginBytes(const Script& s) {
    return s.greeting + s.success + s.restart + s.bound + s.roster;
}

double ExpatSeconds(const std::string& bytes) {
    const double start = ThreadCpuSeconds();
    size_t elements = 0;
    // The restart opens a second stream inside the first; expat takes it as a child.
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &elements);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char*, const XML_Char**) { ++*static_cast<size_t*>(data); },
        nullptr);
    std::string document = bytes;
    // The second declaration would be an error inside the document.
    for (size_t at = document.find("<?xml", 1); at != std::string::npos;
         at = document.find("<?xml", at)) {
        document.erase(at, document.find("?>", at) + 2 - at);
    }
    XML_Parse(parser, document.data(), static_cast<int>(document.size()), 0);
    XML_ParserFree(parser);
    return ThreadCpuSeconds() - start;
}

}  // namespace
}  // namespace zavrik

int main() {
    using namespace zavrik;
    char pattern[] = "/tmp/zavrik-bench-XXXXXX";
    SetHomeFolder(std::string(::mkdtemp(pattern)) + "/");
    GetSettings().ResetDefaults();
    constexpr int kRuns = 5;
    const Script small = MakeScript(500);
    const Script large = MakeScript(5000);
    Timing bestSmall{1e9, 1e9}, bestLarge{1e9, 1e9};
    double bestExpat = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        const Timing s = RunLogin(small, 500);
        const Timing l = RunLogin(large, 5000);
        bestSmall = {std::min(bestSmall.login, s.login), std::min(bestSmall.roster, s.roster)};
        bestLarge = {std::min(bestLarge.login, l.login), std::min(bestLarge.roster, l.roster)};
        bestExpat = std::min(bestExpat, ExpatSeconds(LoginBytes(large)));
    }
    const double perSmall = bestSmall.roster / 500;
    const double perLarge = bestLarge.roster / 5000;
    std::printf(
        "login 500: %.2f ms, per item %.2f us; login 5000: %.2f ms, per item %.2f us; "
        "expat %.2f ms for %zu bytes\n",
        bestSmall.login * 1e3, perSmall * 1e6, bestLarge.login * 1e3, perLarge * 1e6,
        bestExpat * 1e3, LoginBytes(large).size());
    std::printf("figure xmpp_roster_per_item %.2f target <= 1.5\n", perLarge / perSmall);
    std::printf("figure xmpp_login_vs_expat %.2f target <= 5\n", bestLarge.login / bestExpat);
    return 0;
}
