// A 5,000-item roster login through the bridge to the user-interface loop: the XMPP
// engine logs in against a scripted server on a loopback connection whose stream carries
// the roster and then one presence stanza per contact, while a loop thread rebuilds the
// contact list (reads every contact of the store) on each list-changed delivery, as the
// window's list view will. Figure: list-changed events delivered to the loop divided by
// the presences the login brought (the median of the runs); without folding it would be
// above 2 (every roster item and every presence changes the list).

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "accounts/ContactStore.h"
#include "app/UiBridge.h"
#include "bench/Figure.h"
#include "bench/ScriptedXmppServer.h"
#include "core/Events.h"
#include "core/Format.h"
#include "platform/headless/HeadlessEventLoop.h"
#include "xmpp/XmppAccount.h"

namespace zavrik {
namespace {

constexpr int kItems = 5000;

using bench::LoginScript;

// The roster, then one presence per contact and the closing ping.
LoginScript MakeScript(int items) {
    LoginScript s = bench::MakeLoginScript(items, "Friend ");
    for (int i = 0; i < items; ++i) {
        s.roster += Format(
            "<presence from='friend%d@example.net/phone' to='user@localhost/ZAVRIK!'>"
            "<show>away</show><status>Back in %d minutes</status></presence>",
            i, i % 60);
    }
    s.roster += "<iq type='get' id='end'><ping xmlns='urn:xmpp:ping'/></iq>";
    return s;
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

Result RunLogin(const LoginScript& script) {
    const bench::LoopbackListener listener;

    std::atomic<bool> ended{false};
    std::thread peer([&] {
        const int fd = bench::AcceptPeer(listener);
        if (fd < 0) {
            return;
        }
        if (bench::PlayScript(fd, bench::LoginSteps(script))) {
            ended = true;
        }
        bench::ClosePeer(fd);
    });
    const std::u16string profile = bench::AddXmppProfile(listener.Server());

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
        bench::RemoveContacts(account);
    }
    ContactEvents().Unsubscribe(&CountChanges, &changes);
    result.changes = changes.load();
    return result;
}

}  // namespace
}  // namespace zavrik

int main() {
    using namespace zavrik;
    bench::UseFreshHome("bench");
    const LoginScript script = MakeScript(kItems);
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
