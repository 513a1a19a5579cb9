// Builds contact stores of 1,000 and 100,000 Contacts for one Account and measures Find,
// Add and a cache save plus load. Each figure is the per-Contact cost at 100,000 divided
// by that at 1,000: a store whose operations do not grow with its size stays near 1.

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "accounts/Account.h"
#include "accounts/ContactStore.h"
#include "core/Paths.h"

namespace {

using namespace zavrik;
using Clock = std::chrono::steady_clock;

constexpr size_t kSmall = 1000;
constexpr size_t kLarge = 100000;
constexpr size_t kFinds = 200000;
constexpr WStringView kProfile = u"ICQ://100";

std::vector<WString> Identifiers(size_t count) {
    std::vector<WString> ids;
    ids.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        ids.push_back(AsciiToWide(std::to_string(100000000 + i * 7)));
    }
    return ids;
}

Contact Template(const WString& id, size_t i) {
    Contact templ(id);
    templ.SetItemId(static_cast<uint16_t>(i));
    templ.SetProperty(u"name", u"Контакт " + id);
    return templ;
}

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Costs {
    double add = 0;        // seconds per Contact added
    double find = 0;       // seconds per look-up
    double cache = 0;      // seconds per Contact saved and loaded
    double plainFind = 0;  // the same look-ups in a bare std::unordered_map, for scale
    double plainAdd = 0;   // the same Contacts into a bare vector and hash map
};

Costs Measure(size_t count, Account& account) {
    const std::vector<WString> ids = Identifiers(count);
    Costs costs;

    auto store = std::make_unique<ContactStore>();
    auto start = Clock::now();
    for (size_t i = 0; i < count; ++i) {
        store->Add(Template(ids[i], i), &account, false);
    }
    costs.add = Seconds(start) / static_cast<double>(count);
    {
        // The same Contacts into a bare vector and hash map, for scale.
        std::vector<std::unique_ptr<Contact>> plainContacts;
        std::unordered_map<WString, Contact*> plainIndex;
        start = Clock::now();
        for (size_t i = 0; i < count; ++i) {
            plainContacts.push_back(std::make_unique<Contact>(Template(ids[i], i)));
            plainIndex.emplace(plainContacts.back()->Identifier(), plainContacts.back().get());
        }
        costs.plainAdd = Seconds(start) / static_cast<double>(count);
    }

    std::mt19937 random(3);
    // The probes are copies laid out in order, so that reading them costs the same at
    // both sizes and only the store's own work is measured. They come from a working set
    // of kSmall Contacts spread over the whole store, as a client looks up the few people
    // it is talking to: random look-ups over all 100,000 would measure the processor
    // caches (the bare hash map below grows as much), not whether a look-up does work in
    // proportion to the store.
    const size_t stride = count / kSmall;
    std::vector<WString> probes;
    probes.reserve(kFinds);
    for (size_t i = 0; i < kFinds; ++i) {
        probes.push_back(ids[(random() % kSmall) * stride]);
    }
    size_t found = 0;
    start = Clock::now();
    for (const WString& probe : probes) {
        found += store->Find(probe, &account, true) != nullptr;
    }
    costs.find = Seconds(start) / static_cast<double>(kFinds);
    if (found != kFinds) {
        std::printf("lost contacts\n");
    }
    std::unordered_map<WString, const WString*> plain;
    for (const WString& id : ids) {
        plain.emplace(id, &id);
    }
    start = Clock::now();
    const WString* last = nullptr;
    for (const WString& probe : probes) {
        const auto hit = plain.find(probe);
        last = hit != plain.end() ? hit->second : last;
        found += last != nullptr;
    }
    costs.plainFind = Seconds(start) / static_cast<double>(kFinds);
    if (found != 2 * kFinds) {
        std::printf("lost reference entries\n");
    }

    start = Clock::now();
    const bool saved = store->Save(kProfile, account);
    ContactStore loaded;
    const bool read = loaded.Load(kProfile, account);
    costs.cache = Seconds(start) / static_cast<double>(count);
    if (!saved || !read || loaded.ContactCount() != count) {
        std::printf("cache round trip failed\n");
    }
    return costs;
}

// The best of several runs, per operation, to keep scheduler noise out of the figure.
Costs Best(size_t count, Account& account, int runs) {
    Costs best = Measure(count, account);
    for (int i = 1; i < runs; ++i) {
        const Costs next = Measure(count, account);
        best.add = std::min(best.add, next.add);
        best.find = std::min(best.find, next.find);
        best.cache = std::min(best.cache, next.cache);
        best.plainFind = std::min(best.plainFind, next.plainFind);
        best.plainAdd = std::min(best.plainAdd, next.plainAdd);
    }
    return best;
}

}  // namespace

int main() {
    // Keep freed memory in the process: otherwise every run of the large store pays the
    // kernel's page faults for 100,000 fresh Contacts, which the small store, reusing its
    // own memory, never does.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    namespace fs = std::filesystem;
    const fs::path home = fs::temp_directory_path() / "zavrik-contact-bench";
    fs::create_directories(home);
    SetHomeFolder(home.string());
    Account account;
    account.SetProfileName(WString(kProfile));

    const Costs small = Best(kSmall, account, 15);
    const Costs large = Best(kLarge, account, 3);
    std::printf("per contact at %zu: add %.0f ns, find %.0f ns, save+load %.0f ns\n", kSmall,
                small.add * 1e9, small.find * 1e9, small.cache * 1e9);
    std::printf("per contact at %zu: add %.0f ns, find %.0f ns, save+load %.0f ns\n", kLarge,
                large.add * 1e9, large.find * 1e9, large.cache * 1e9);
    // Random look-ups in 100,000 entries leave the processor caches whatever the structure;
    // the bare hash map shows how much of the find figure is the memory hierarchy alone.
    std::printf("reference: bare unordered_map find %.0f ns -> %.0f ns, grows %.2f times\n",
                small.plainFind * 1e9, large.plainFind * 1e9, large.plainFind / small.plainFind);
    std::printf(
        "reference: bare vector and unordered_map add %.0f ns -> %.0f ns, grows %.2f times\n",
        small.plainAdd * 1e9, large.plainAdd * 1e9, large.plainAdd / small.plainAdd);
    std::error_code error;
    fs::remove_all(home, error);
    std::printf("figure contact_find %.2f target <= 1.5\n", large.find / small.find);
    std::printf("figure contact_add %.2f target <= 1.5\n", large.add / small.add);
    std::printf("figure contact_cache %.2f target <= 1.5\n", large.cache / small.cache);
    // The growth a bare vector and hash map show for the same Contacts is the memory
    // hierarchy's; what the store adds on top of it is its own.
    std::printf("figure contact_add_vs_bare %.2f target <= 1.5\n",
                (large.add / small.add) / (large.plainAdd / small.plainAdd));
    return 0;
}
