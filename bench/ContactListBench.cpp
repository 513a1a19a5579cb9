// The contact list model through a 5,000-contact login: a connection thread adds 5,000
// Contacts (announced, as a roster does) and then reports 5,000 presence changes, while the
// user-interface loop carries the bridge's deliveries to the model as the program does (the
// list feed marks the model, the loop's idle turn rebuilds it). Measured: the loop thread's
// CPU time inside the model (marks and rebuilds) for the whole login, divided by one sort
// of the same 5,000 rows by the row order, in the same run. Rebuilding on every event, as a
// list without coalescing would, costs thousands of sorts.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "accounts/Account.h"
#include "accounts/ContactListModel.h"
#include "accounts/ContactStore.h"
#include "accounts/Status.h"
#include "app/ContactListFeed.h"
#include "app/UiBridge.h"
#include "bench/Figure.h"
#include "core/Events.h"
#include "core/Settings.h"
#include "platform/headless/HeadlessEventLoop.h"

namespace zavrik {
namespace {

constexpr int kContacts = 5000;

WString Wide(const std::string& text) {
    return WString(text.begin(), text.end());
}

struct Result {
    double modelSeconds = 0;  // the loop thread's CPU time in the model
    double sortSeconds = 0;   // one sort of the rows
    uint64_t rebuilds = 0;
    uint64_t deliveries = 0;
    size_t rows = 0;
};

Result RunLogin() {
    Result result;
    Account account;
    account.SetProfileName(u"XMPP://bench@localhost");
    account.setActive(true, false);
    ContactStore store;
    Settings settings;
    ContactListModel model(store, settings);
    {
        platform::HeadlessEventLoop loop;
        UiBridge bridge(loop);
        // The feed's own handler and the program's idle rebuild, timed on the loop thread.
        auto feed = bridge.Subscribe(
            [&](const BridgeEvent& event) {
                result.modelSeconds +=
                    bench::ThreadCpuOf([&] { ContactListFeed::Apply(model, event); });
            },
            KindBit(BridgeKind::Ui) | KindBit(BridgeKind::List) | KindBit(BridgeKind::Contact));
        loop.SetIdleHook(
            [&] { result.modelSeconds += bench::ThreadCpuOf([&] { model.RebuildIfDirty(); }); });
        bridge.Attach();

        std::atomic<bool> finished{false};
        std::thread engine([&] {
            std::vector<Ref<Contact>> contacts;
            contacts.reserve(kContacts);
            for (int i = 0; i < kContacts; ++i) {
                Contact templ(Wide("friend" + std::to_string(i) + "@example.net"));
                templ.SetDisplayName(Wide("Friend " + std::to_string((i * 7919) % kContacts)));
                contacts.push_back(store.Add(templ, &account, true));
            }
            for (size_t i = 0; i < contacts.size(); ++i) {
                contacts[i]->SetStatus(i % 3 == 0 ? kStatusAway : kStatusOnline);
                ContactEvents().Post(kContactChanged, contacts[i]);
            }
            finished = true;
        });
        // Done when the engine is through and the model has been clean for a few batch
        // intervals (the bridge's last batch has arrived and been shown).
        int clean = 0;
        const int check = loop.StartTimer(UiBridge::kDefaultBatchMs, [&] {
            clean = finished && !model.IsDirty() ? clean + 1 : 0;
            if (clean > 3) {
                loop.Quit(0);
            }
        });
        loop.Run();
        loop.StopTimer(check);
        engine.join();
        bridge.Detach();
        result.deliveries = bridge.Delivered(BridgeKind::List);
    }
    result.rebuilds = model.RebuildCount();
    result.rows = model.RowCount();

    // The reference: the same rows, shuffled, sorted once.
    std::vector<Ref<Contact>> rows = store.Contacts();
    std::shuffle(rows.begin(), rows.end(), std::mt19937(12345));
    result.sortSeconds = bench::ThreadCpuOf([&] { SortContactRows(rows); });
    return result;
}

}  // namespace
}  // namespace zavrik

int main() {
    using namespace zavrik;
    bench::Series ratios;
    for (int run = 0; run < bench::kRepetitions; ++run) {
        const Result r = RunLogin();
        if (r.rows != static_cast<size_t>(kContacts)) {
            std::printf("run %d listed %zu rows, not %d\n", run + 1, r.rows, kContacts);
            continue;
        }
        ratios.Add(r.modelSeconds / r.sortSeconds);
        std::printf(
            "run %d: model %.2f ms for %d contacts and %d presences (%llu rebuilds, %llu "
            "list deliveries); one sort %.2f ms\n",
            run + 1, r.modelSeconds * 1e3, kContacts, kContacts,
            static_cast<unsigned long long>(r.rebuilds),
            static_cast<unsigned long long>(r.deliveries), r.sortSeconds * 1e3);
    }
    return bench::PrintFigure("contact_list_login_vs_one_sort", ratios, "<=", 20) ? 0 : 1;
}
