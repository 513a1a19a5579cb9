// Builds contact stores of 1,000 and 100,000 Contacts for one Account and measures Find,
// Add and a cache save plus load, each beside the same work on a bare vector and hash map
// (and, for the cache, the same lines of text written and split again). A figure is the store's
// growth from 1,000 to 100,000 (the per-Contact cost at 100,000 divided by that at 1,000) divided
// by the bare structure's growth in the same repetition: what the memory hierarchy adds
// at 100,000 shows in both, what the store adds on top of it is its own. A store whose
// operations do not grow with its size stays near 1.

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "accounts/Account.h"
#include "accounts/ContactStore.h"
#include "bench/Figure.h"
#include "core/Paths.h"

namespace {

using namespace zavrik;
using bench::ThreadCpuSeconds;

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

double Seconds(double start) {
    return ThreadCpuSeconds() - start;
}

struct Costs {
    double add = 0;         // seconds per Contact added
    double find = 0;        // seconds per look-up
    double cache = 0;       // seconds per Contact saved and loaded
    double plainFind = 0;   // the same look-ups in a bare std::unordered_map, for scale
    double plainAdd = 0;    // the same Contacts into a bare vector and hash map
    double plainCache = 0;  // the same lines written and split into a vector and hash map

    Costs& operator+=(const Costs& other) {
        add += other.add;
        find += other.find;
        cache += other.cache;
        plainFind += other.plainFind;
        plainAdd += other.plainAdd;
        plainCache += other.plainCache;
        return *this;
    }
};

Costs Measure(size_t count, Account& account) {
    const std::vector<WString> ids = Identifiers(count);
    Costs costs;

    auto store = std::make_unique<ContactStore>();
    auto start = ThreadCpuSeconds();
    for (size_t i = 0; i < count; ++i) {
        store->Add(Template(ids[i], i), &account, false);
    }
    costs.add = Seconds(start) / static_cast<double>(count);
    {
        // The same Contacts into a bare vector and hash map, for scale.
        std::vector<std::unique_ptr<Contact>> plainContacts;
        std::unordered_map<WString, Contact*> plainIndex;
        start = ThreadCpuSeconds();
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
    start = ThreadCpuSeconds();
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
    start = ThreadCpuSeconds();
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

    start = ThreadCpuSeconds();
    const bool saved = store->Save(kProfile, account);
    ContactStore loaded;
    const bool read = loaded.Load(kProfile, account);
    costs.cache = Seconds(start) / static_cast<double>(count);
    if (!saved || !read || loaded.ContactCount() != count) {
        std::printf("cache round trip failed\n");
    }
    {
        // The least a cache must do with its memory: the same identifiers and names as
        // lines of text, split again into a vector and a hash map. No file: a file's fixed
        // costs would swamp the small side and say nothing about growth.
        start = ThreadCpuSeconds();
        AString text;
        for (size_t i = 0; i < count; ++i) {
            text += WideToUtf8(ids[i]);
            text += '\t';
            text += WideToUtf8(u"Контакт " + ids[i]);
            text += "\r\n";
        }
        const AString& back = text;
        std::vector<WString> names;
        std::unordered_map<WString, size_t> index;
        for (size_t pos = 0; pos < back.size();) {
            size_t end = back.find("\r\n", pos);
            end = end == AString::npos ? back.size() : end;
            const size_t tab = back.find('\t', pos);
            names.push_back(Utf8ToWide(std::string_view(back).substr(tab + 1, end - tab - 1)));
            index.emplace(Utf8ToWide(std::string_view(back).substr(pos, tab - pos)),
                          names.size() - 1);
            pos = end + 2;
        }
        costs.plainCache = Seconds(start) / static_cast<double>(count);
        if (index.size() != count) {
            std::printf("plain cache round trip failed\n");
        }
    }
    return costs;
}

// The mean of several measures: one small store is quick to build, so several of them
// make a time long enough to read.
Costs Mean(size_t count, Account& account, int rounds) {
    Costs sum;
    for (int i = 0; i < rounds; ++i) {
        sum += Measure(count, account);
    }
    const double n = rounds;
    return {sum.add / n,       sum.find / n,     sum.cache / n,
            sum.plainFind / n, sum.plainAdd / n, sum.plainCache / n};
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

    bench::Series find, add, cache, storeFind, storeAdd, storeCache, bareFind, bareAdd, bareCache;
    for (int run = 0; run < bench::kRepetitions; ++run) {
        const Costs small = Mean(kSmall, account, 10);
        const Costs large = Mean(kLarge, account, 1);
        storeFind.Add(large.find / small.find);
        storeAdd.Add(large.add / small.add);
        storeCache.Add(large.cache / small.cache);
        bareFind.Add(large.plainFind / small.plainFind);
        bareAdd.Add(large.plainAdd / small.plainAdd);
        bareCache.Add(large.plainCache / small.plainCache);
        find.Add((large.find / small.find) / (large.plainFind / small.plainFind));
        add.Add((large.add / small.add) / (large.plainAdd / small.plainAdd));
        cache.Add((large.cache / small.cache) / (large.plainCache / small.plainCache));
        if (run == 0) {
            std::printf("per contact at %zu: add %.0f ns, find %.0f ns, save+load %.0f ns\n",
                        kSmall, small.add * 1e9, small.find * 1e9, small.cache * 1e9);
            std::printf("per contact at %zu: add %.0f ns, find %.0f ns, save+load %.0f ns\n",
                        kLarge, large.add * 1e9, large.find * 1e9, large.cache * 1e9);
        }
    }
    std::printf("growth of the store: find %s, add %s, save+load %s\n",
                storeFind.Text(1, "times").c_str(), storeAdd.Text(1, "times").c_str(),
                storeCache.Text(1, "times").c_str());
    std::printf("growth of the bare structures: find %s, add %s, lines of text %s\n",
                bareFind.Text(1, "times").c_str(), bareAdd.Text(1, "times").c_str(),
                bareCache.Text(1, "times").c_str());
    std::error_code error;
    fs::remove_all(home, error);
    const bool ok = bench::PrintFigure("contact_find", find, "<=", 1.5) &
                    bench::PrintFigure("contact_add", add, "<=", 1.5) &
                    bench::PrintFigure("contact_cache", cache, "<=", 1.5);
    return ok ? 0 : 1;
}
