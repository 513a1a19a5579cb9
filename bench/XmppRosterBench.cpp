// The XMPP engine logging in against a scripted server on a loopback connection: the
// server's stream carries a roster of N items and then one presence stanza per contact.
// Figures: the CPU time per item (roster item plus presence) at 5,000 divided by that at
// 500, which stays near 1 when no step grows with the roster; and the CPU time of the
// whole 5,000 login divided by expat's time to parse the same bytes. The engine's time is
// the process's CPU time (the engine runs on its own threads) less the scripted server's
// own; each figure is the median over runs that measure both sides side by side.

#include <arpa/inet.h>
#include <expat.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "accounts/ContactStore.h"
#include "bench/Figure.h"
#include "core/Format.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "xmpp/XmppAccount.h"

namespace zavrik {
namespace {

constexpr char kHeader[] =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='localhost' version='1.0'>";

using bench::ProcessCpuSeconds;
using bench::ThreadCpuSeconds;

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

    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    double rosterStart = 0;   // process CPU when the roster's first byte is sent
    double end = 0;           // process CPU when the closing ping is answered
    double peerAtRoster = 0;  // the scripted server's own CPU at those times
    double peerAtEnd = 0;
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
                    std::lock_guard lock(mutex);
                    rosterStart = ProcessCpuSeconds();
                    peerAtRoster = ThreadCpuSeconds();
                }
                SendAll(fd, *steps[step].second);
                ++step;
            }
            if (step == std::size(steps) &&
                seen.find("id='end'/>", searched) != std::string::npos) {
                break;
            }
        }
        {
            std::lock_guard lock(mutex);
            end = ProcessCpuSeconds();
            peerAtEnd = ThreadCpuSeconds();
            done = true;
        }
        answered.notify_all();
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
        {
            std::unique_lock lock(mutex);
            answered.wait(lock, [&] { return done; });
            timing.login = end - start - peerAtEnd;
            timing.roster = end - rosterStart - (peerAtEnd - peerAtRoster);
        }
        account.disconnect(true);
        peer.join();
        ContactStore& store = GetContactStore();
        const std::vector<Ref<Contact>> contacts = store.Contacts(&account);
        if (contacts.size() != static_cast<size_t>(items)) {
            std::printf("expected %d contacts, found %zu\n", items, contacts.size());
        }
        for (const Ref<Contact>& contact : contacts) {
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
    // Keep freed memory in the process: otherwise the large login pays the kernel's page
    // faults for memory the small ones, reusing their own, never touch afresh.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    char pattern[] = "/tmp/zavrik-bench-XXXXXX";
    SetHomeFolder(std::string(::mkdtemp(pattern)) + "/");
    GetSettings().ResetDefaults();
    const Script small = MakeScript(500);
    const Script large = MakeScript(5000);
    const std::string largeBytes = LoginBytes(large);
    bench::Series perSmall, perLarge, expat, perItem, vsExpat;
    for (int run = 0; run < bench::kRepetitions; ++run) {
        // Five small logins hold as many items as one large one, so that both times are
        // long enough to read.
        double smallRoster = 0;
        for (int i = 0; i < 5; ++i) {
            smallRoster += RunLogin(small, 500).roster;
        }
        const double itemSmall = smallRoster / (5 * 500);
        const Timing l = RunLogin(large, 5000);
        const double itemLarge = l.roster / 5000;
        const double reference = ExpatSeconds(largeBytes);
        perSmall.Add(itemSmall);
        perLarge.Add(itemLarge);
        expat.Add(reference);
        perItem.Add(itemLarge / itemSmall);
        vsExpat.Add(l.login / reference);
    }
    std::printf("per item at 500: %s; at 5000: %s; expat %s for %zu bytes\n",
                perSmall.Text(1e6, "us").c_str(), perLarge.Text(1e6, "us").c_str(),
                expat.Text(1e3, "ms").c_str(), largeBytes.size());
    const bool ok = bench::PrintFigure("xmpp_roster_per_item", perItem, "<=", 1.5) &
                    bench::PrintFigure("xmpp_login_vs_expat", vsExpat, "<=", 5);
    return ok ? 0 : 1;
}
