// The XMPP engine logging in against a scripted server on a loopback connection: the
// server's stream carries a roster of N items and then one presence stanza per contact.
// Figures: the CPU time per item (roster item plus presence) at 5,000 divided by that at
// 500, which stays near 1 when no step grows with the roster; and the CPU time of the
// whole 5,000 login divided by expat's time to parse the same bytes. The engine's time is
// the process's CPU time (the engine runs on its own threads) less the scripted server's
// own; each figure is the median over runs that measure both sides side by side.

#include <expat.h>
#include <malloc.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "bench/Figure.h"
#include "bench/ScriptedXmppServer.h"
#include "core/Format.h"
#include "xmpp/XmppAccount.h"

namespace zavrik {
namespace {

using bench::LoginScript;
using bench::ProcessCpuSeconds;
using bench::ThreadCpuSeconds;

// The roster, then one presence per contact and the closing ping.
LoginScript MakeScript(int items) {
    LoginScript s = bench::MakeLoginScript(items, "Friend \xD0\x9D");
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

struct Timing {
    double login = 0;   // connect to the answer of the closing ping
    double roster = 0;  // from the roster's first byte to that answer
};

// One login of a fresh account; the CPU seconds it took.
Timing RunLogin(const LoginScript& script, int items) {
    const bench::LoopbackListener listener;

    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    double rosterStart = 0;   // process CPU when the roster's first byte is sent
    double end = 0;           // process CPU when the closing ping is answered
    double peerAtRoster = 0;  // the scripted server's own CPU at those times
    double peerAtEnd = 0;
    std::thread peer([&] {
        const int fd = bench::AcceptPeer(listener);
        if (fd < 0) {
            return;
        }
        bench::PlayScript(fd, bench::LoginSteps(script), [&] {
            std::lock_guard lock(mutex);
            rosterStart = ProcessCpuSeconds();
            peerAtRoster = ThreadCpuSeconds();
        });
        {
            std::lock_guard lock(mutex);
            end = ProcessCpuSeconds();
            peerAtEnd = ThreadCpuSeconds();
            done = true;
        }
        answered.notify_all();
        bench::ClosePeer(fd);
    });

    Timing timing;
    {
        XmppAccount account;
        account.SetProfileName(bench::AddXmppProfile(listener.Server()));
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
        const size_t contacts = bench::RemoveContacts(account);
        if (contacts != static_cast<size_t>(items)) {
            std::printf("expected %d contacts, found %zu\n", items, contacts);
        }
    }
    return timing;
}

// The bytes of the whole login as the server sends them.
std::string LoginBytes(const LoginScript& s) {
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
    bench::UseFreshHome("bench");
    const LoginScript small = MakeScript(500);
    const LoginScript large = MakeScript(5000);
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
