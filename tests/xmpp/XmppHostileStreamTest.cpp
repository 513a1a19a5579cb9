// The whole engine against streams a broken or malicious server might send: each must
// end the run or be read past cleanly, in bounded time and with bounded reading.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <deque>

#include "core/Clock.h"
#include "core/WorkerThread.h"
#include "tests/xmpp/XmppPeerSupport.h"
#include "tests/xmpp/XmppTestSupport.h"

namespace zavrik::test {
namespace {

constexpr char kDeclaration[] = "<?xml version='1.0'?>";
constexpr size_t kLimit = size_t{8} << 20;  // the reader's element limit
constexpr char kProbeError[] =
    "<stream:error><not-authorized xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
    "<text xmlns='urn:ietf:params:xml:ns:xmpp-streams'>probe</text></stream:error>";

// Retries come at once: the truncation test needs hundreds of them.
class XmppHostileStreamTest : public XmppAccountFixture {
protected:
    void SetUp() override {
        XmppAccountFixture::SetUp();
        InstallClock(&clock_);
    }
    void TearDown() override {
        XmppAccountFixture::TearDown();
        // Received messages start notification workers; the program joins them at
        // shutdown, and so does the test, before anything they read goes away.
        JoinAllWorkers();
        InstallClock(nullptr);
    }
    void ConnectTo(const Peer& peer) {
        Connect(u"user@localhost", u"pw",
                {{u"server", AsciiToWide(peer.host())}, {u"insecure", u"1"}});
    }
    void Finish() {
        account_->disconnect(true);
        account_.reset();
    }

    FakeClock clock_{46000.5, true};
};

// A complete session as the server sends it, with the positions where a client may act.
struct Transcript {
    std::string bytes;
    size_t featuresEnd = 0;  // the mechanisms are complete
    size_t boundEnd = 0;     // the bind result is complete
};

Transcript ValidSession() {
    Transcript t;
    t.bytes =
        std::string(kDeclaration) + kServerHeader + Mechanisms("<mechanism>PLAIN</mechanism>");
    t.featuresEnd = t.bytes.size();
    t.bytes += std::string(kSuccess) + kDeclaration + kServerHeader + kBindFeatures + kBound;
    t.boundEnd = t.bytes.size();
    t.bytes +=
        "<iq type='result' id='1'/>"
        "<iq type='result' id='2'><query xmlns='jabber:iq:roster'>"
        "<item jid='bob@localhost' name='Bob &amp; Co' subscription='both'>"
        "<group>Friends</group></item></query></iq>"
        "<presence from='bob@localhost/pc'><show>away</show><status>a > b</status></presence>"
        "<message from='bob@localhost/pc' type='chat' id='m1'>"
        "<body>hi &lt;there&gt; \xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82</body></message>"
        "<!-- a comment --><iq type='get' id='v1' from='localhost'>"
        "<query xmlns='jabber:iq:version'/></iq>";
    return t;
}

TEST_F(XmppHostileStreamTest, SessionCutAtEveryByteEndsEachRunCleanly) {
    const Transcript session = ValidSession();
    const size_t runs = session.bytes.size() + 1;
    // Connection n gets the first n bytes, then the end of the stream.
    std::deque<ClientRecord> records(runs);
    std::atomic<size_t> served{0};
    std::atomic<bool> hung{false};
    Peer peer(
        [&](int fd) {
            const size_t n = served.load();
            ClientRecord& record = records[n];
            if (!hung.load()) {
                WriteFully(fd, session.bytes.substr(0, n));
                ::shutdown(fd, SHUT_WR);
                DrainUntilClosed(fd, record);
                // A client that does not leave stalls every later run: stop serving.
                hung.store(!record.Closed());
            }
            served.store(n + 1);
        },
        static_cast<int>(runs));
    ConnectTo(peer);
    // A cut stream is a network fault: it never makes the account give up for good.
    WaitFor([&] { return served.load() == runs || account_->isConnectWanted() == 0; }, 120000);
    EXPECT_EQ(served.load(), runs) << "stopped after the cut at " << served.load() - 1;
    Finish();
    ASSERT_FALSE(hung.load());

    // Every record below the count is complete: the serving thread moves on after it.
    const size_t count = served.load();
    for (size_t n = 0; n < count; ++n) {
        const ClientRecord& record = records[n];
        // Nothing is acted on before its element is complete; one cut is enough to show it.
        const bool authSent = record.Contains("<auth ");
        const bool sessionAsked = record.Contains("xmpp-session");
        if (!record.Closed() || authSent != (n >= session.featuresEnd) ||
            sessionAsked != (n >= session.boundEnd)) {
            ADD_FAILURE() << "cut at " << n << ": closed " << record.Closed() << ", auth "
                          << authSent << ", session " << sessionAsked;
            break;
        }
    }
}

// Writes `payload` after a complete log-in, or during negotiation right after the stream
// header; `written` says whether all of it went out.
struct HostileRun {
    ClientRecord record;
    std::atomic<bool> written{false};
};

void ServeHostile(int fd, const std::string& payload, HostileRun& run,
                  bool duringNegotiation = false) {
    const std::vector<ScriptStep> script =
        duringNegotiation ? std::vector<ScriptStep>{{"version='1.0'>", kServerHeader}}
                          : LoginScript();
    if (PlayScript(fd, script, run.record)) {
        // Wait for the session request, so the payload meets the session's read loop.
        while (!duringNegotiation && !run.record.Contains("xmpp-session") &&
               ReadSome(fd, run.record)) {
        }
        run.written.store(WriteFully(fd, payload));
        DrainUntilClosed(fd, run.record);
    }
}

std::string Repeat(const std::string& part, size_t bytes) {
    std::string out;
    out.reserve(bytes + part.size());
    while (out.size() < bytes) {
        out += part;
    }
    return out;
}

// A document type with entities that would expand to 10^9 "lol"s, were they expanded.
std::string LaughsDeclaration() {
    std::string dtd = "<!DOCTYPE lolz [<!ENTITY lol 'lol'>";
    for (int i = 1; i <= 9; ++i) {
        const std::string previous = i == 1 ? "&lol;" : "&lol" + std::to_string(i - 1) + ";";
        dtd += "<!ENTITY lol" + std::to_string(i) + " '" + Repeat(previous, 10 * previous.size()) +
               "'>";
    }
    return dtd + "]>";
}

TEST_F(XmppHostileStreamTest, OverlongInputEndsTheStreamWithinTheLimit) {
    struct Case {
        const char* name;
        std::string payload;
        bool duringNegotiation = false;
    };
    const size_t size = 2 * kLimit;
    const Case cases[] = {
        {"endless attributes", "<message " + Repeat("a1234='x' ", size)},
        {"endless attribute value", "<presence from='" + std::string(size, 'v')},
        {"character data of '>'", "<message><body>" + std::string(size, '>')},
        {"nesting that never closes", "<message>" + Repeat("<x>", size)},
        {"nesting of the stanza's own name", Repeat("<iq>", size)},
        {"endless mechanism list",
         "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" +
             Repeat("<mechanism>X-UNKNOWN</mechanism>", size),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileRun run;
        Peer peer([&](int fd) { ServeHostile(fd, c.payload, run, c.duringNegotiation); });
        ConnectTo(peer);
        ASSERT_TRUE(WaitFor([&] { return run.record.Closed(); }, 60000));
        EXPECT_TRUE(SawText(u"слишком большая строфа"));
        // The reader stopped at the limit instead of taking everything.
        EXPECT_FALSE(run.written.load());
        EXPECT_LE(account_->bytesIn(), kLimit + 4096);
        Finish();
    }
}

TEST_F(XmppHostileStreamTest, OddButBoundedInputIsReadPast) {
    struct Case {
        const char* name;
        std::string payload;
    };
    const Case cases[] = {
        {"entity references without a declaration",
         "<message from='bob@localhost/pc' type='chat'><body>" +
             Repeat("&lol9;&lol;&#0;&#xD800;", 1 << 20) + "</body></message>"},
        {"deep nesting that closes", "<message from='bob@localhost/pc' type='chat'>" +
                                         Repeat("<x>", 3 << 20) + Repeat("</x>", 4 << 20) +
                                         "<body>deep</body></message>"},
        {"invalid UTF-8",
         "<message from='bob@localhost/\xff\xfe' type='chat'><body>\xc0\x80\xed\xa0\x80\xf4\x90"
         "\x80\x80\xe2\x82</body></message>"
         "<presence from='bob@localhost/\xc3'><status>\x80\x80</status></presence>"
         "<iq type='set' id='p1'><query xmlns='jabber:iq:roster'><item jid='\xf8\x88\x80\x80\x80'"
         " name='\xe0\x80\xaf' subscription='both'/></query></iq>"
         "<\xff\xfe a='\xc1'>\xfe</\xff\xfe>"},
        {"empty stanzas", "<message/><presence/><iq/><message></message><presence></presence>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileRun run;
        Peer peer([&](int fd) { ServeHostile(fd, c.payload + kProbeError, run); });
        ConnectTo(peer);
        // The stanza after the hostile ones is still read: the stream error stops the account.
        ASSERT_TRUE(WaitStopped()) << c.name;
        EXPECT_EQ(account_->note.Text(), u"Ошибка соединения <i>probe</i>");
        EXPECT_TRUE(run.written.load());
        Finish();
    }
}

TEST_F(XmppHostileStreamTest, DocumentTypeDeclarationEndsTheStreamUnexpanded) {
    HostileRun run;
    const std::string payload = LaughsDeclaration() +
                                "<message from='bob@localhost/pc' type='chat'><body>&lol9;</body>"
                                "</message>" +
                                kProbeError;
    Peer peer([&](int fd) { ServeHostile(fd, payload, run); });
    ConnectTo(peer);
    // A server may not send a document type: the stream ends at it, before anything that
    // could refer to its entities is read.
    ASSERT_TRUE(WaitFor([&] { return run.record.Closed(); }, 60000));
    EXPECT_FALSE(SawText(u"probe"));
    Finish();
}

TEST_F(XmppHostileStreamTest, EveryStreamTheClientEndsSaysWhy) {
    struct Case {
        const char* name;
        std::string payload;
        std::u16string note;
    };
    const Case cases[] = {
        {"document type", LaughsDeclaration(),
         u"Ошибка соединения <i>сервер прислал объявление типа документа (DOCTYPE)</i>"},
        {"bare text between stanzas", "]]> junk >",
         u"Ошибка соединения <i>сервер нарушил протокол</i>"},
        {"a stray end tag", "</message>", u"Ошибка соединения <i>сервер нарушил протокол</i>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileRun run;
        Peer peer([&](int fd) { ServeHostile(fd, c.payload, run); });
        ConnectTo(peer);
        ASSERT_TRUE(WaitFor([&] { return run.record.Closed(); }, 60000));
        EXPECT_TRUE(WaitFor([&] { return SawText(c.note); })) << c.name;
        Finish();
    }
}

// The server's own end of the stream is a close, not a fault of the server.
TEST_F(XmppHostileStreamTest, TheServersEndOfStreamIsNoFault) {
    HostileRun run;
    Peer peer([&](int fd) { ServeHostile(fd, "</stream:stream>", run); });
    ConnectTo(peer);
    ASSERT_TRUE(WaitFor([&] { return run.record.Closed(); }, 60000));
    EXPECT_FALSE(SawText(u"нарушил"));
    Finish();
}

TEST_F(XmppHostileStreamTest, ServerShutdownIsALostConnection) {
    struct Case {
        const char* condition;
        bool retried;
    };
    const Case cases[] = {
        {"system-shutdown", true},
        {"reset", true},
        {"conflict", false},  // another log-in took the resource: final
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        std::atomic<int> sessions{0};
        HostileRun first;
        ClientRecord second;
        Peer peer(
            [&](int fd) {
                if (sessions.fetch_add(1) == 0) {
                    ServeHostile(fd,
                                 std::string("<stream:error><") + c.condition +
                                     " xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
                                     "</stream:error></stream:stream>",
                                 first);
                    return;
                }
                // The server is back: a normal log-in.
                if (PlayScript(fd, LoginScript(), second)) {
                    DrainUntilClosed(fd, second);
                }
            },
            2);
        ConnectTo(peer);
        ASSERT_TRUE(WaitFor([&] { return first.record.Closed(); }, 60000));
        EXPECT_TRUE(WaitFor([&] {
            return SawText(Utf8ToWide(std::string("Ошибка соединения <i>") + c.condition));
        }));
        if (c.retried) {
            EXPECT_TRUE(WaitFor([&] { return account_->connectionState() == 4; }, 30000));
            EXPECT_EQ(sessions.load(), 2);
            EXPECT_EQ(account_->isConnectWanted(), 1);
        } else {
            EXPECT_TRUE(WaitStopped());
            EXPECT_EQ(sessions.load(), 1);
        }
        Finish();
    }
}

TEST_F(XmppHostileStreamTest, InvalidUtf8InTheErrorTextIsShownSafely) {
    HostileRun run;
    Peer peer([&](int fd) {
        ServeHostile(fd,
                     "<stream:error><text xmlns='urn:ietf:params:xml:ns:xmpp-streams'>"
                     "bad \xff\xc3( \xed\xa0\x80 end</text></stream:error>",
                     run);
    });
    ConnectTo(peer);
    ASSERT_TRUE(WaitStopped());
    const std::u16string note = account_->note.Text();
    EXPECT_EQ(note.rfind(u"Ошибка соединения <i>bad ", 0), 0u) << WideToUtf8(note);
    EXPECT_TRUE(note.ends_with(u" end</i>")) << WideToUtf8(note);
    // Whatever stands for the broken bytes converts back to valid text.
    EXPECT_EQ(Utf8ToWide(WideToUtf8(note)), note);
    Finish();
}

}  // namespace
}  // namespace zavrik::test
