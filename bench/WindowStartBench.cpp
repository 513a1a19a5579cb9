// The window's start-up: the time from starting `zavrik` to the first paint of its window,
// and its resident memory then, each against a minimal Qt Widgets program that shows a
// window of the same size (bench/reference/MinimalWindow.cpp), both on Qt's offscreen
// platform, measured in turns in the same run. zavrik reports its first paint when the
// (undocumented) variable ZAVRIK_REPORT_FIRST_PAINT is set, and then shuts down.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/Figure.h"
#include "bench/FirstPaint.h"

namespace {

constexpr int kRuns = 7;

using Start = zavrik::bench::FirstPaint;

Start Run(const std::string& program, const std::vector<std::string>& args,
          const std::vector<std::string>& extra) {
    return zavrik::bench::RunToFirstPaint(program, args, extra);
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    const fs::path scratch =
        fs::temp_directory_path() / ("zavrik-window-bench-" + std::to_string(::getpid()));
    fs::create_directories(scratch / "home");
    fs::create_directories(scratch / "runtime");
    fs::permissions(scratch / "runtime", fs::perms::owner_all);
    const std::vector<std::string> offscreen = {"QT_QPA_PLATFORM=offscreen"};
    const std::vector<std::string> zavrikEnv = {
        "QT_QPA_PLATFORM=offscreen", "ZAVRIK_REPORT_FIRST_PAINT=1",
        "ZAVRIK_HOME=", "XDG_RUNTIME_DIR=" + (scratch / "runtime").string()};
    const std::vector<std::string> zavrikArgs = {"--home", (scratch / "home").string()};

    zavrik::bench::Series time, memory, cpu, zavrikMs, minimalMs, zavrikKb, minimalKb, textTime;
    bool ok = true;
    // Run 0 warms the file cache (libraries, fonts) for both and is not counted.
    for (int run = 0; run <= kRuns && ok; ++run) {
        const Start minimal = Run(ZAVRIK_MINIMAL_WINDOW, {}, offscreen);
        const Start program = Run(ZAVRIK_BINARY, zavrikArgs, zavrikEnv);
        const Start text = Run(ZAVRIK_MINIMAL_WINDOW, {"--text"}, offscreen);
        if (!minimal.ok || !program.ok || !text.ok) {
            std::printf("a run did not report its first paint (minimal %d, zavrik %d)\n",
                        minimal.ok ? 1 : 0, program.ok ? 1 : 0);
            ok = false;
            break;
        }
        if (run == 0) {
            continue;
        }
        time.Add(program.wallSeconds / minimal.wallSeconds);
        textTime.Add(program.wallSeconds / text.wallSeconds);
        cpu.Add(program.cpuSeconds / minimal.cpuSeconds);
        memory.Add(static_cast<double>(program.residentKb) /
                   static_cast<double>(minimal.residentKb));
        zavrikMs.Add(program.wallSeconds);
        minimalMs.Add(minimal.wallSeconds);
        zavrikKb.Add(static_cast<double>(program.residentKb));
        minimalKb.Add(static_cast<double>(minimal.residentKb));
    }
    fs::remove_all(scratch);
    if (!ok) {
        return 1;
    }
    std::printf("to the first paint: zavrik %s, minimal Qt window %s; CPU time ratio %.2f\n",
                zavrikMs.Text(1e3, "ms").c_str(), minimalMs.Text(1e3, "ms").c_str(), cpu.Median());
    std::printf("against a minimal window that also draws a line of text: %.2f\n",
                textTime.Median());
    std::printf("resident at the first paint: zavrik %s, minimal Qt window %s\n",
                zavrikKb.Text(1.0 / 1024, "MB").c_str(), minimalKb.Text(1.0 / 1024, "MB").c_str());
    const bool timeOk = zavrik::bench::PrintFigure("window_start_vs_minimal_qt", time, "<=", 2);
    const bool memoryOk =
        zavrik::bench::PrintFigure("window_memory_vs_minimal_qt", memory, "<=", 1.5);
    return timeOk && memoryOk ? 0 : 1;
}
