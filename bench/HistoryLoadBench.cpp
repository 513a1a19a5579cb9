// Loads a history file of 100,000 records (about 10 MB) into a Contact's store and compares
// it with the least any loader must do: read the same file and split it at line feeds.
// The figure is the load's CPU time divided by that, the median over several runs that
// measure both side by side.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <malloc.h>
#include <unistd.h>

#include "accounts/Contact.h"
#include "bench/Figure.h"
#include "core/Clock.h"
#include "core/FileSystem.h"
#include "core/Paths.h"
#include "history/HistoryFormat.h"
#include "history/HistoryStore.h"

namespace {

using namespace zavrik;
constexpr size_t kRecords = 100000;
constexpr int kRuns = 9;

// Records of the shapes a conversation has: short and long lines, Cyrillic, a few with
// two lines, each about a hundred bytes.
std::string MakeFile() {
    std::string bytes;
    bytes.reserve(kRecords * 110);
    const double start = FieldsToOle({2024, 1, 1, 9, 0, 0});
    for (size_t i = 0; i < kRecords; ++i) {
        bytes += FormatRecordHeader(static_cast<uint32_t>(i % 3 == 0),
                                    start + static_cast<double>(i) / 1440.0);
        bytes += "\r\n";
        switch (i % 4) {
            case 0:
                bytes += "Привет! Как дела? Давно не виделись, напиши, когда будешь.";
                break;
            case 1:
                bytes += "ok, see you at eight near the station then";
                break;
            case 2:
                bytes += "first line of two\r\nand the second one, a bit longer than the first";
                break;
            default:
                bytes +=
                    "https://example.org/some/page?with=query&and=more#part-" + std::to_string(i);
                break;
        }
        bytes += "\r\n";
    }
    return bytes;
}

size_t SplitLines(const std::string& path) {
    AString bytes;
    if (!ReadWholeFile(path, bytes)) {
        return 0;
    }
    size_t lines = 0;
    const char* data = bytes.data();
    size_t pos = 0;
    while (pos < bytes.size()) {
        const void* found = std::memchr(data + pos, '\n', bytes.size() - pos);
        if (!found) {
            ++lines;
            break;
        }
        const size_t lf = static_cast<size_t>(static_cast<const char*>(found) - data);
        ++lines;
        pos = lf + 1;
    }
    return lines;
}

}  // namespace

int main() {
    // Keep freed memory in the process, for both sides alike: a running client reuses
    // its freed memory, and the figure is about the reading, not about the kernel's page
    // faults on fresh memory.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    const std::filesystem::path home = std::filesystem::temp_directory_path() /
                                       ("zavrik-history-bench-" + std::to_string(::getpid()));
    SetHomeFolder(home.string());
    const std::string relative = "bench/msg_1.txt";
    std::filesystem::create_directories(DataFolder() + "bench");
    const std::string path = DataFolder() + relative;
    const std::string bytes = MakeFile();
    if (!ReplaceFileAtomically(path, bytes, 0600)) {
        std::printf("cannot write %s\n", path.c_str());
        return 1;
    }

    bench::Series load, split, ratio;
    size_t records = 0;
    size_t lines = 0;
    // Run 0 warms the file cache and the allocator and is not counted.
    for (int run = 0; run <= kRuns; ++run) {
        const double splitSeconds = bench::ThreadCpuOf([&] { lines = SplitLines(path); });
        Contact contact(u"1");
        HistoryStore store(contact);
        const double loadSeconds = bench::ThreadCpuOf([&] { store.Load(relative); });
        records = store.Count();
        if (run == 0) {
            continue;
        }
        split.Add(splitSeconds);
        load.Add(loadSeconds);
        ratio.Add(loadSeconds / splitSeconds);
    }
    std::filesystem::remove_all(home);
    if (records != kRecords) {
        std::printf("loaded %zu records of %zu\n", records, kRecords);
        return 1;
    }
    std::printf("file %.1f MB, %zu lines; split %s, load %s\n",
                static_cast<double>(bytes.size()) / 1e6, lines, split.Text(1e3, "ms").c_str(),
                load.Text(1e3, "ms").c_str());
    return bench::PrintFigure("history_load_vs_split", ratio, "<=", 3) ? 0 : 1;
}
