/*
 * Plays the server half of an XMPP log-in from a script on a background thread, while the test
 * writes raw stanzas and waits for the client's bytes to appear. SessionServer appends those bytes
 * to one growing log under a mutex and keeps the live socket in an atomic, so both threads can use
 * them. A test takes a position in the log before it provokes something and searches only behind
 * it. XmppSessionFixture puts the platform fakes, the history and the observers in place before a
 * test connects, and takes them down after the account has disconnected.
 */
#pragma once
// A bound session against a server played by the test on 127.0.0.1: the server logs the
// client in (PLAIN, bind), then the test writes stanzas and reads what the client sent.
// The fixture adds the history layer and records the message observer's lines and the
// ContactEvents of the account's Contacts. Waits are bounded real-time polls.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "accounts/ContactStore.h"
#include "core/Events.h"
#include "history/HistorySetup.h"
#include "history/HistoryStore.h"
#include "history/MessagePipeline.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/xmpp/XmppTestSupport.h"

namespace zavrik::test {

// The stream element stays open, because the stanzas are its children. The script sends this
// header twice per connection, as XMPP restarts the stream after a successful log-in.
inline constexpr char kSessionHeader[] =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "id='s1' from='localhost' version='1.0'>";
// Only the tail of the request, so a search for it does not depend on the id the client chose.
inline constexpr char kRosterRequest[] = "<query xmlns='jabber:iq:roster'/></iq>";

class SessionServer {
public:
    // boundFeatures go into the features of the stream after log-in, beside bind; the
    // server logs in that many connections one after another (what it received is kept
    // across them).
    explicit SessionServer(std::string boundFeatures = {}, int connections = 1)
        : boundFeatures_(std::move(boundFeatures)), connections_(connections) {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        // The port stays zero, so the system picks a free one and test processes can run side by
        // side.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listenFd_, 2);
        // Reads back the port the system picked; Address() hands it to the client.
        socklen_t size = sizeof address;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        // Started last: Serve uses the listening socket, the mutex and the log, which all exist by
        // now. A client that connects before accept4 is reached waits in the listen queue.
        thread_ = std::thread([this] { Serve(); });
    }
    ~SessionServer() {
        ::shutdown(listenFd_, SHUT_RDWR);
        // Shutdown wakes a thread that is blocked in recv, which then sees the end of the
        // connection; a plain close need not wake it. The listening socket is closed only after
        // the join, since Serve may still be using it.
        if (const int fd = fd_.load(); fd >= 0) {
            ::shutdown(fd, SHUT_RDWR);
        }
        thread_.join();
        ::close(listenFd_);
    }

    std::u16string Address() const { return AsciiToWide("127.0.0.1:" + std::to_string(port_)); }

    // Used by the script thread during log-in and by the test afterwards. It gives false when no
    // client is connected or the connection fails midway, in which case part of the data may
    // already be out.
    bool Send(const std::string& data) {
        const int fd = fd_.load();
        size_t done = 0;
        while (fd >= 0 && done < data.size()) {
            // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
            // vanished client into an error; otherwise SIGPIPE would end the whole test process.
            const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return fd >= 0;
    }
    // Returns a copy, so the caller can search it while the thread goes on appending.
    std::string Received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // Where the client's output ends now; later waits look only past it.
    size_t Mark() { return Received().size(); }
    // The match must begin at or after `from`. With the default of 0 the output of earlier
    // connections counts too, so pass a mark when the same text may have been sent before.
    bool WaitReceived(const std::string& part, size_t from = 0, int timeoutMs = 10000) {
        return WaitFor(
            [&] {
                const std::string seen = Received();
                return seen.size() > from && seen.find(part, from) != std::string::npos;
            },
            timeoutMs);
    }
    // `from` must not lie past the end of the log, or substr throws. A mark of this server meets
    // that, as the log only grows.
    std::string Since(size_t from) { return Received().substr(from); }
    // The connection breaks, as a network would break it.
    void Drop() {
        // Shutdown and not close, since the descriptor belongs to Serve: its recv returns, it
        // closes the socket and then accepts the next connection if one is left.
        if (const int fd = fd_.load(); fd >= 0) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    int Accepted() const { return accepted_.load(); }

private:
    // Serves one client at a time: a second connection stays in the listen queue until the first
    // has ended. The thread ends after the given number of connections, or as soon as accept4
    // fails, which is how the destructor stops it.
    void Serve() {
        for (int i = 0; i < connections_; ++i) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            accepted_.fetch_add(1);
            // Must be stored before the script runs, because the script answers through Send,
            // which reads the socket from here.
            fd_.store(fd);
            ServeConnection(fd);
            // Cleared before the close, so a Send that starts later returns false instead of
            // writing to a number that may have been reused.
            fd_.store(-1);
            ::close(fd);
        }
    }

    // Waits for each text on the left in turn and answers with the one on the right. Nothing is
    // parsed or verified: any closing auth tag brings success. After the last step the loop only
    // records, until the client goes.
    void ServeConnection(int fd) {
        const std::pair<std::string, std::string> login[] = {
            {"version='1.0'>", std::string(kSessionHeader) +
                                   "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:"
                                   "xmpp-sasl'><mechanism>PLAIN</mechanism></mechanisms>"
                                   "</stream:features>"},
            {"</auth>", "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>"},
            {"version='1.0'>", std::string(kSessionHeader) +
                                   "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-"
                                   "bind'/>" +
                                   boundFeatures_ + "</stream:features>"},
            {"</iq>",
             "<iq type='result' id='0'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
             "<jid>user@localhost/ZAVRIK!</jid></bind></iq>"},
        };
        // Starts at the end of the log, so a second connection is not answered because of text the
        // first one left there.
        size_t searched = Mark();
        size_t step = 0;
        char chunk[65536];
        ssize_t n;
        while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) {
            std::string seen;
            {
                std::lock_guard lock(mutex_);
                received_.append(chunk, static_cast<size_t>(n));
                // Searches the whole log and not the chunk, so a text split over two reads, such
                // as "</au" and "th>", is still found.
                seen = received_;
            }
            while (step < std::size(login)) {
                const size_t at = seen.find(login[step].first, searched);
                if (at == std::string::npos) {
                    break;
                }
                // Moves past the match. Otherwise the third step, which waits for the same header
                // end as the first, would be met by the first header.
                searched = at + login[step].first.size();
                Send(login[step].second);
                ++step;
            }
        }
    }

    std::string boundFeatures_;
    int connections_ = 1;
    std::atomic<int> accepted_{0};
    int listenFd_ = -1;
    uint16_t port_ = 0;
    // -1 while no client is connected.
    std::atomic<int> fd_{-1};
    std::thread thread_;
    std::mutex mutex_;
    std::string received_;
};

class XmppSessionFixture : public XmppAccountFixture {
protected:
    void SetUp() override {
        XmppAccountFixture::SetUp();
        platform::InstallSoundPlayer(&player_);
        platform::InstallShell(&shell_);
        platform::InstallLeds(&leds_);
        platform::InstallPower(&power_);
        InstallHistory();
        // The observer's lines are what WaitLine compares, for example "delivered bob@localhost
        // second". They are written under the lock because the test polls them meanwhile.
        SetMessageObserver({
            .stored =
                [this](Contact& contact, const MessageRecord& record) {
                    std::lock_guard lock(linesMutex_);
                    lines_.push_back("message " + WideToUtf8(contact.Identifier()) + " " +
                                     TypeLetter(record.Type()) + " " + AString(record.Text()));
                },
            .delivered =
                [this](Contact& contact, const MessageRecord& record) {
                    std::lock_guard lock(linesMutex_);
                    lines_.push_back("delivered " + WideToUtf8(contact.Identifier()) + " " +
                                     AString(record.Text()));
                },
        });
        ContactEvents().Subscribe(&XmppSessionFixture::OnContactEvent, this);
    }
    void TearDown() override {
        // Null when a test never connected.
        if (account_) {
            account_->disconnect(true);
        }
        // Unsubscribed before the contacts go, so whatever their removal raises is not recorded.
        ContactEvents().Unsubscribe(&XmppSessionFixture::OnContactEvent, this);
        SetMessageObserver({});
        for (const Ref<Contact>& contact : GetContactStore().Contacts(account_.get())) {
            GetContactStore().Remove(contact);
        }
        GetNotifier().SetBlink(0);
        // Workers are waited for while the history and the fakes are still installed, as they may
        // still be using them.
        GetNotifier().WaitForWorkers();
        JoinAllWorkers();
        UninstallHistory();
        FlushAll(true);
        XmppAccountFixture::TearDown();
        platform::InstallSoundPlayer(nullptr);
        platform::InstallShell(nullptr);
        platform::InstallLeds(nullptr);
        platform::InstallPower(nullptr);
    }

    // Connects "user@localhost" to the server and waits for the roster request.
    void Start(SessionServer& server) {
        // The script offers only PLAIN and no TLS, a pair the mechanism choice refuses unless
        // insecure is allowed.
        Connect(u"user@localhost", u"pw", {{u"server", server.Address()}, {u"insecure", u"1"}});
        ASSERT_TRUE(WaitOnline());
        ASSERT_TRUE(server.WaitReceived(kRosterRequest));
        ASSERT_TRUE(server.WaitReceived("</presence>"));
    }

    // Sends the stanzas, then a ping, and waits for its answer: everything before it has
    // been handled by then. Returns what the client sent meanwhile.
    std::string Exchange(const std::string& stanzas) {
        // A fresh id per call, sync1, sync2 and so on, keeps an earlier answer from satisfying
        // this wait. The stanzas always go to server_, so a test that runs its own SessionServer
        // cannot use this.
        const std::string id = "sync" + std::to_string(++syncs_);
        const size_t mark = server_.Mark();
        server_.Send(stanzas + "<iq type='get' id='" + id + "'><ping xmlns='urn:xmpp:ping'/></iq>");
        EXPECT_TRUE(server_.WaitReceived("<iq type='result' id='" + id + "'/>", mark));
        return server_.Since(mark);
    }
    Ref<Contact> Find(WStringView identifier) {
        return GetContactStore().Find(identifier, account_.get(), true);
    }
    bool WaitLine(const std::string& line) {
        // Each poll takes a fresh copy, so the lock is free between polls. The whole line must
        // match, and one recorded before the call counts as well.
        return WaitFor([&] {
            for (const std::string& seen : Lines()) {
                if (seen == line) {
                    return true;
                }
            }
            return false;
        });
    }
    std::vector<std::string> Lines() {
        std::lock_guard lock(linesMutex_);
        return lines_;
    }
    // "CODE identifier" of every ContactEvent about a Contact of this account.
    std::vector<std::string> Events() {
        std::lock_guard lock(linesMutex_);
        return events_;
    }
    void ClearEvents() {
        std::lock_guard lock(linesMutex_);
        events_.clear();
    }

    // Outlives TearDown, so the client leaves before the server does.
    SessionServer server_;
    int syncs_ = 0;

private:
    static void OnContactEvent(int code, const Ref<Contact>& contact, void* context) {
        auto* self = static_cast<XmppSessionFixture*>(context);
        // account_ is still null before the connect, so events from that time are dropped, as are
        // those of other accounts.
        if (!contact || !self->account_ || contact->GetAccount() != self->account_.get()) {
            return;
        }
        std::lock_guard lock(self->linesMutex_);
        self->events_.push_back(std::to_string(code) + " " + WideToUtf8(contact->Identifier()));
    }

    testing::RecordingPlayer player_;
    testing::RecordingShell shell_;
    platform::FakeLeds leds_;
    platform::FakePower power_;
    // Guards both lines_ and events_.
    std::mutex linesMutex_;
    std::vector<std::string> lines_;
    std::vector<std::string> events_;
};

}  // namespace zavrik::test
