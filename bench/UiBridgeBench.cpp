// A 5,000-item roster login through the bridge to the user-interface loop: the XMPP
// engine logs in against a scripted server on a loopback connection whose stream carries
// the roster and then one presence stanza per contact, while a loop thread rebuilds the
// contact list (reads every contact of the store) on each list-changed delivery, as the
// window's list view will. Figure: list-changed events delivered to the loop divided by
// the presences the login brought (the median of the runs); without folding it would be
// above 2 (every roster item and every presence changes the list).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "accounts/ContactStore.h"
#include "app/UiBridge.h"
#include "bench/Figure.h"
#include "core/Events.h"
#include "core/Format.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "platform/headless/HeadlessEventLoop.h"
#include "xmpp/XmppAccount.h"

namespace zavrik {
namespace {

constexpr int kItems = 5000;

constexpr char kHeader[] =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='localhost' version='1.0'>";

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
        s.roster +=
            Format("<item jid='friend%d@example.net' name='Friend %d' subscription='both'/>", i, i);
    }
    s.roster += "</query></iq>";
    for (int i = 0; i < items; ++i) {
        s.roster += Format(
            "<presence from='friend%d@example.net/phone' to='user@localhost/ZAVRIK!'>"
            "<show>away</show><status>Back in %d minutes</status></presence>",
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

// Counts the contact changes the engine announces (every thread).
void CountChanges(int code, const Ref<Contact>&, void* context) {
    if (code == kContactChanged) {
        static_cast<std::atomic<uint64_t>*>(context)->fetch_add(1, std::memory_order_relaxed);
    }
}

struct Result {
    uint64_t changes = 0;
    uint64_t listEvents = 0;
    uint64_t contactEvents = 0;
    double seconds = 0;
};

Result RunLogin(const Script& script) {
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

    std::atomic<bool> ended{false};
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
                SendAll(fd, *steps[step].second);
                ++step;
            }
            if (step == std::size(steps) &&
                seen.find("id='end'/>", searched) != std::string::npos) {
                ended = true;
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

    Result result;
    std::atomic<uint64_t> changes{0};
    ContactEvents().Subscribe(&CountChanges, &changes);
    {
        platform::HeadlessEventLoop loop;
        UiBridge bridge(loop);
        XmppAccount account;
        account.SetProfileName(profile);
        size_t shown = 0;  // what the last rebuild found
        auto rebuilds = bridge.Subscribe(
            [&](const BridgeEvent&) { shown = GetContactStore().Contacts(&account).size(); },
            KindBit(BridgeKind::List));
        // The window's list would also follow single contacts.
        auto rows = bridge.Subscribe([](const BridgeEvent&) {}, KindBit(BridgeKind::Contact));
        bridge.Attach();
        std::thread ui([&loop] { loop.Run(); });

        const auto start = std::chrono::steady_clock::now();
        account.connect();
        while (!ended.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        result.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        account.disconnect(true);
        peer.join();
        // The last batch reaches the loop within an interval or two.
        std::this_thread::sleep_for(std::chrono::milliseconds(10 * UiBridge::kDefaultBatchMs));
        loop.Post([&] {
            bridge.Detach();
            bridge.Flush();
            loop.Quit(0);
        });
        ui.join();
        if (shown != static_cast<size_t>(kItems)) {
            std::printf("the last rebuild showed %zu contacts, not %d\n", shown, kItems);
        }
        result.listEvents = bridge.Delivered(BridgeKind::List);
        result.contactEvents = bridge.Delivered(BridgeKind::Contact);
        ContactStore& store = GetContactStore();
        for (const Ref<Contact>& contact : store.Contacts(&account)) {
            store.Remove(contact);
        }
    }
    ContactEvents().Unsubscribe(&CountChanges, &changes);
    result.changes = changes.load();
    ::close(listener);
    return result;
}

}  // namespace
}  // namespace zavrik

int main() {
    using namespace zavrik;
    char pattern[] = "/tmp/zavrik-bench-XXXXXX";
    SetHomeFolder(std::string(::mkdtemp(pattern)) + "/");
    GetSettings().ResetDefaults();
    const Script script = MakeScript(kItems);
    bench::Series ratios;
    for (int run = 0; run < bench::kRepetitions; ++run) {
        const Result r = RunLogin(script);
        const double ratio = static_cast<double>(r.listEvents) / kItems;
        ratios.Add(ratio);
        std::printf(
            "run %d: %.0f ms, %d presences made %llu contact changes; delivered %llu list "
            "events and %llu contact events\n",
            run + 1, r.seconds * 1e3, kItems, static_cast<unsigned long long>(r.changes),
            static_cast<unsigned long long>(r.listEvents),
            static_cast<unsigned long long>(r.contactEvents));
    }
    return bench::PrintFigure("ui_bridge_list_events_per_presence", ratios, "<=", 0.02) ? 0 : 1;
}
