// A flood of 20,000 chat messages from a scripted XMPP server on a loopback connection,
// received by the XMPP engine into the message pipeline (notifications included) and
// written to the history files by the Watchdog, as in the running program. Figures, the
// median of several runs:
// - receive_threads_late: threads started after the first kEarly messages, up to the end
//   of the run. Every worker a message needs is started by the first ones; a flood that
//   starts threads later starts them per message.
// - receive_vs_expat: the process CPU time per message (every thread of the program, the
//   scripted server's own sending left out) divided by expat's CPU time per message to
//   parse the same stanzas.

#include <dlfcn.h>
#include <expat.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "accounts/ContactStore.h"
#include "bench/Figure.h"
#include "bench/ScriptedXmppServer.h"
#include "core/Format.h"
#include "core/Paths.h"
#include "core/Watchdog.h"
#include "core/WorkerThread.h"
#include "history/HistorySetup.h"
#include "history/MessagePipeline.h"
#include "platform/headless/HeadlessDevices.h"
#include "xmpp/XmppAccount.h"

namespace {

std::atomic<int> threadsStarted{0};

}  // namespace

// Every thread of the process starts here (std::thread included), so this counts them all.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    threadsStarted.fetch_add(1, std::memory_order_relaxed);
    return real(thread, attributes, start, argument);
}

namespace zavrik {
namespace {

constexpr int kMessages = 20000;
constexpr int kSenders = 20;
constexpr int kEarly = 100;

struct Script {
    bench::LoginScript login;  // with a roster of kSenders
    std::string flood;         // the messages and the closing ping, once the presence is sent
};

Script MakeScript() {
    Script s;
    s.login = bench::MakeLoginScript(kSenders, "Friend \xD0\x9D");
    // What a desktop client sends for each message: body, chat state, an id.
    for (int i = 0; i < kMessages; ++i) {
        s.flood += Format(
            "<message from='friend%d@example.net/desktop' to='user@localhost/ZAVRIK!' "
            "type='chat' id='flood-%d'><body>Message number %d of the flood, "
            "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, with a few more words</body>"
            "<active xmlns='http://jabber.org/protocol/chatstates'/></message>",
            i % kSenders, i, i);
    }
    s.flood += "<iq type='get' id='end'><ping xmlns='urn:xmpp:ping'/></iq>";
    return s;
}

// Counts stored records, and the thread count when the kEarly-th arrived.
std::atomic<int> stored{0};
std::atomic<int> threadsAtEarly{0};

struct Run {
    double cpuPerMessage = 0;  // seconds
    int threadsLate = 0;       // started after the first kEarly messages
    int threadsAll = 0;        // started from connect to the end of the run
    int inFiles = 0;           // messages found in the history files
};

int MessagesInFiles(const std::string& folder) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            count += line.rfind("Message number ", 0) == 0 ? 1 : 0;
        }
    }
    return count;
}

Run RunFlood(const Script& script) {
    const std::string home = bench::UseFreshHome("flood");
    const bench::LoopbackListener listener;

    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    double floodStart = 0;  // process CPU when the first message is sent
    double peerCpu = 0;     // the peer's own CPU over that time
    std::thread peer([&] {
        const int fd = bench::AcceptPeer(listener);
        std::vector<bench::Step> steps = bench::LoginSteps(script.login);
        steps.push_back({"<presence", &script.flood});
        double peerStart = 0;
        bench::PlayScript(fd, steps, [&] {
            std::lock_guard lock(mutex);
            floodStart = bench::ProcessCpuSeconds();
            peerStart = bench::ThreadCpuSeconds();
        });
        {
            std::lock_guard lock(mutex);
            peerCpu = bench::ThreadCpuSeconds() - peerStart;
            done = true;
        }
        answered.notify_all();
        bench::ClosePeer(fd);
    });
    const std::u16string profile = bench::AddXmppProfile(listener.Server());

    stored = 0;
    threadsAtEarly = 0;
    Run result;
    {
        Watchdog watchdog(GetQuitSignal(), WatchdogSettingsSave::Off);
        AddHistoryWatchdogTasks(watchdog);
        watchdog.Start();
        XmppAccount account;
        account.SetProfileName(profile);
        const int threadsBefore = threadsStarted.load();
        account.connect();
        {
            std::unique_lock lock(mutex);
            answered.wait(lock, [&] { return done; });
        }
        // The rest of the pipeline's work: the Watchdog's last writes, the workers.
        watchdog.Stop();
        account.disconnect(true);
        ShutDownHistory();
        JoinAllWorkers();
        peer.join();
        const double end = bench::ProcessCpuSeconds();
        result.cpuPerMessage = (end - floodStart - peerCpu) / kMessages;
        result.threadsAll = threadsStarted.load() - threadsBefore;
        result.threadsLate = threadsStarted.load() - threadsAtEarly.load();
        if (stored.load() != kMessages) {
            std::printf("stored %d messages of %d\n", stored.load(), kMessages);
        }
        result.inFiles = MessagesInFiles(DataFolder());
        bench::RemoveContacts(account);
    }
    std::error_code error;
    std::filesystem::remove_all(home, error);
    return result;
}

double ExpatSecondsPerMessage(const std::string& flood) {
    const std::string document = std::string(bench::kStreamHeader) + flood + "</stream:stream>";
    size_t elements = 0;
    const double seconds = bench::ThreadCpuOf([&] {
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, &elements);
        XML_SetElementHandler(
            parser,
            [](void* data, const XML_Char*, const XML_Char**) { ++*static_cast<size_t*>(data); },
            nullptr);
        XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
        XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1);
        XML_ParserFree(parser);
    });
    if (elements < static_cast<size_t>(kMessages) * 3) {
        std::printf("expat read %zu elements\n", elements);
    }
    return seconds / kMessages;
}

}  // namespace
}  // namespace zavrik

int main() {
    using namespace zavrik;
    platform::InstallHeadlessDevices();
    InstallHistory();
    SetMessageObserver({.stored = [](Contact&, const MessageRecord&) {
        if (stored.fetch_add(1) + 1 == kEarly) {
            threadsAtEarly = threadsStarted.load();
        }
    }});
    const Script script = MakeScript();
    bench::Series perMessage, expat, ratio, late, all;
    int inFiles = kMessages;
    for (int run = 0; run < bench::kRepetitions; ++run) {
        const Run r = RunFlood(script);
        const double reference = ExpatSecondsPerMessage(script.flood);
        perMessage.Add(r.cpuPerMessage);
        expat.Add(reference);
        ratio.Add(r.cpuPerMessage / reference);
        late.Add(r.threadsLate);
        all.Add(r.threadsAll);
        inFiles = std::min(inFiles, r.inFiles);
    }
    SetMessageObserver({});
    UninstallHistory();
    std::printf("%d messages, %zu bytes; in the history files: %d\n", kMessages,
                script.flood.size(), inFiles);
    std::printf("CPU per message %s, expat %s\n", perMessage.Text(1e6, "us").c_str(),
                expat.Text(1e6, "us", 3).c_str());
    std::printf("threads started from connect to the end: %s\n", all.Text(1, "threads", 0).c_str());
    const bool ok = bench::PrintFigure("receive_threads_late", late, "<=", 0) &
                    bench::PrintFigure("receive_vs_expat", ratio, "<=", 3);
    return ok && inFiles == kMessages ? 0 : 1;
}
