// The main screen's start-up with a large contact list: the time from starting `zavrik` to
// the first paint of its main screen with a profile whose contact cache holds 5,000
// contacts, against the same start with an empty home, in turns in the same run, on Qt's
// offscreen platform. The cache is read, sorted into rows and the visible cells drawn before
// the first paint; none of that may grow the start much beyond the empty one's. The figure
// compares the program's own CPU time at its first paint (a busy machine steals wall time,
// not CPU time); the wall times are printed beside it.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "accounts/ContactStore.h"
#include "bench/Figure.h"
#include "bench/FirstPaint.h"

namespace {

constexpr int kRuns = 7;
constexpr int kContacts = 5000;
constexpr char kProfile[] = "XMPP://user@localhost";

// A profile that cannot connect (nothing listens on port 1), so its contacts stay as the
// cache has them: a fifth online, the rest offline, every one with a name.
void WriteHome(const std::filesystem::path& home, int contacts) {
    const std::filesystem::path data = home / "History";
    std::filesystem::create_directories(data);
    std::ofstream(data / "settings.txt", std::ios::binary)
        << "[" << kProfile << "]\r\nactive=1\r\npassw=pw\r\nserver=127.0.0.1:1\r\n";
    std::ofstream cache(data / zavrik::ContactStore::CacheFileName(u"XMPP://user@localhost"),
                        std::ios::binary);
    for (int i = 0; i < contacts; ++i) {
        cache << "[c" << i << "@localhost]\r\nname=Контакт " << (i * 7919) % kContacts << "\r\n";
    }
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    const fs::path scratch =
        fs::temp_directory_path() / ("zavrik-main-screen-bench-" + std::to_string(::getpid()));
    const fs::path empty = scratch / "empty";
    const fs::path full = scratch / "full";
    fs::create_directories(empty);
    fs::create_directories(scratch / "runtime");
    fs::permissions(scratch / "runtime", fs::perms::owner_all);
    const fs::path profile = scratch / "profile";
    WriteHome(full, kContacts);
    WriteHome(profile, 0);
    const std::vector<std::string> env = {
        "QT_QPA_PLATFORM=offscreen", "ZAVRIK_REPORT_FIRST_PAINT=1",
        "ZAVRIK_HOME=", "XDG_RUNTIME_DIR=" + (scratch / "runtime").string()};

    zavrik::bench::Series ratio, wallRatio, fullMs, emptyMs, profileMs;
    bool ok = true;
    // Run 0 warms the file cache for both and is not counted.
    for (int run = 0; run <= kRuns && ok; ++run) {
        const auto bare =
            zavrik::bench::RunToFirstPaint(ZAVRIK_BINARY, {"--home", empty.string()}, env);
        const auto large =
            zavrik::bench::RunToFirstPaint(ZAVRIK_BINARY, {"--home", full.string()}, env);
        const auto none =
            zavrik::bench::RunToFirstPaint(ZAVRIK_BINARY, {"--home", profile.string()}, env);
        if (!bare.ok || !large.ok || !none.ok) {
            std::printf("a run did not report its first paint (empty %d, 5,000 contacts %d)\n",
                        bare.ok ? 1 : 0, large.ok ? 1 : 0);
            ok = false;
            break;
        }
        if (run == 0) {
            continue;
        }
        ratio.Add(large.cpuSeconds / bare.cpuSeconds);
        wallRatio.Add(large.wallSeconds / bare.wallSeconds);
        fullMs.Add(large.wallSeconds);
        emptyMs.Add(bare.wallSeconds);
        profileMs.Add(none.wallSeconds);
    }
    fs::remove_all(scratch);
    if (!ok) {
        return 1;
    }
    std::printf("to the first paint of the main screen: 5,000 contacts %s, empty home %s\n",
                fullMs.Text(1e3, "ms").c_str(), emptyMs.Text(1e3, "ms").c_str());
    std::printf("the same profile with an empty contact cache: %s\n",
                profileMs.Text(1e3, "ms").c_str());
    std::printf("wall time ratio %.2f; the figure is the program's CPU time to the first paint\n",
                wallRatio.Median());
    return zavrik::bench::PrintFigure("main_screen_5000_contacts_vs_empty", ratio, "<=", 1.5) ? 0
                                                                                              : 1;
}
