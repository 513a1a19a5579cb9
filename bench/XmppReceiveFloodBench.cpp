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

#include <arpa/inet.h>
#include <dlfcn.h>
#include <expat.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "accounts/ContactStore.h"
#include "bench/Figure.h"
#include "core/Format.h"
#include "core/Paths.h"
#include "core/Settings.h"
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

constexpr char kHeader[] =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='localhost' version='1.0'>";

struct Script {
    std::string greeting;  // after the first header
    std::string success;   // after </auth>
    std::string restart;   // after the second header
    std::string bound;     // after the bind iq
    std::string roster;    // after the roster request
    std::string flood;     // the messages and the closing ping, once the presence is sent
};

Script MakeScript() {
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
    for (int i = 0; i < kSenders; ++i) {
        s.roster += Format(
            "<item jid='friend%d@example.net' name='Friend \xD0\x9D%d' subscription='both'/>", i,
            i);
    }
    s.roster += "</query></iq>";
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
    char pattern[] = "/tmp/zavrik-flood-XXXXXX";
    const std::string home = std::string(::mkdtemp(pattern)) + "/";
    SetHomeFolder(home);
    GetSettings().ResetDefaults();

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

    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    double floodStart = 0;  // process CPU when the first message is sent
    double peerCpu = 0;     // the peer's own CPU over that time
    std::thread peer([&] {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        const std::pair<const char*, const std::string*> steps[] = {
            {"version='1.0'>", &script.greeting},         {"</auth>", &script.success},
            {"version='1.0'>", &script.restart},          {"</bind></iq>", &script.bound},
            {"jabber:iq:roster'/></iq>", &script.roster}, {"<presence", &script.flood},
        };
        std::string seen;
        size_t searched = 0;
        size_t step = 0;
        char chunk[65536];
        ssize_t n;
        double peerStart = 0;
        while (fd >= 0 && (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) {
            seen.append(chunk, static_cast<size_t>(n));
            while (step < std::size(steps)) {
                const size_t at = seen.find(steps[step].first, searched);
                if (at == std::string::npos) {
                    break;
                }
                searched = at + std::strlen(steps[step].first);
                if (step + 1 == std::size(steps)) {
                    std::lock_guard lock(mutex);
                    floodStart = bench::ProcessCpuSeconds();
                    peerStart = bench::ThreadCpuSeconds();
                }
                SendAll(fd, *steps[step].second);
                ++step;
            }
            if (step == std::size(steps) &&
                seen.find("id='end'/>", searched) != std::string::npos) {
                break;
            }
        }
        {
            std::lock_guard lock(mutex);
            peerCpu = bench::ThreadCpuSeconds() - peerStart;
            done = true;
        }
        answered.notify_all();
        if (fd >= 0) {
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    });

    const std::u16string profile = u"XMPP://user@localhost";
    Settings& settings = GetSettings();
    settings.AddProfile(profile);
    settings.SetProfileEntry(profile, u"passw", u"pw");
    settings.SetProfileEntry(profile, u"server", server);
    settings.SetProfileEntry(profile, u"insecure", u"1");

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
        ContactStore& store = GetContactStore();
        for (const Ref<Contact>& contact : store.Contacts(&account)) {
            store.Remove(contact);
        }
    }
    ::close(listener);
    std::error_code error;
    std::filesystem::remove_all(home, error);
    return result;
}

double ExpatSecondsPerMessage(const std::string& flood) {
    const std::string document = std::string(kHeader) + flood + "</stream:stream>";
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
