// Throughput of the stream reader and document layer (ReadElement, then Parse of every
// stanza) against expat parsing the same bytes, both counting elements. Both read the
// stream from a loopback peer through the same TcpConnection, as the engine does. Each
// side's time is the reading thread's CPU time; the figure is the median, over runs that
// measure both side by side, of our throughput divided by expat's.

#include <arpa/inet.h>
#include <expat.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "bench/Figure.h"
#include "core/Format.h"
#include "net/TcpConnection.h"
#include "xml/XmlDocument.h"
#include "xml/XmlStream.h"
#include "xmpp/XmppTransport.h"

namespace zavrik {
namespace {

// Builds one synthetic stream and has each side fetch it from a LoopbackPeer of its own. Our side
// cuts the stream into stanzas with XmlStreamReader and parses each into an XmlDocument; the expat
// side pushes raw chunks into a parser whose callbacks count. Sending happens on the peer's thread
// and so stays out of the reading thread's CPU time. A run scores 0 unless both sides find the
// same, nonzero number of elements.
constexpr int kStanzas = 100000;
// What one receive from a socket typically hands over.
constexpr size_t kChunk = 16384;

// Messages, presences and roster pushes in a fixed mix, about 300 bytes each.
const std::string& Stream() {
    // Built once, on the first call, which main makes before any timing starts. The string then
    // lives until the program ends, so the peers' threads can read it by reference.
    static const std::string stream = [] {
        std::string s =
            "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
            "xmlns:stream='http://etherx.jabber.org/streams' id='x' from='example.net' "
            "version='1.0'>";
        for (int i = 0; i < kStanzas; ++i) {
            // Of every four stanzas two are messages, one is a presence and one a roster push:
            // 50,000, 25,000 and 25,000 in all. The senders cycle through 500 contacts.
            switch (i % 4) {
                case 0:
                case 1:
                    s += Format(
                        "<message from='friend%d@example.net/phone' to='me@example.net/zavrik' "
                        "type='chat' id='m%d'><body>Hello &amp; welcome, message number %d "
                        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 with some more text "
                        "to read</body><thread>e0c7d3b1-4f2a-4c1e-9d7b-%d</thread><active "
                        "xmlns='http://jabber.org/protocol/chatstates'/>"
                        "</message>\n",
                        i % 500, i, i, i);
                    break;
                case 2:
                    s += Format(
                        "<presence from='friend%d@example.net/laptop' to='me@example.net'>"
                        "<show>away</show><status>Back in %d minutes</status>"
                        "<priority>5</priority><delay xmlns='urn:xmpp:delay' "
                        "stamp='2025-12-09T12:00:00Z'/>"
                        "<c xmlns='http://jabber.org/protocol/caps' "
                        "hash='sha-1' node='https://example.org' ver='QgayPKawpkPSDYmwT/WM94uA='/>"
                        "</presence>\n",
                        i % 500, i % 60);
                    break;
                default:
                    s += Format(
                        "<iq type='set' id='push%d' to='me@example.net/zavrik'><query "
                        "xmlns='jabber:iq:roster'><item jid='friend%d@example.net' "
                        "name='Friend %d' "
                        "subscription='both'><group>Friends</group><group>Work</group></item>"
                        "</query></iq>\n",
                        i, i % 500, i % 500);
                    break;
            }
        }
        // Completes the document; without the closing tag expat's final call would report an error
        // and its count would become 0.
        s += "</stream:stream>";
        return s;
    }();
    return stream;
}

// A peer on 127.0.0.1 that writes the whole stream to one client and closes.
class LoopbackPeer {
public:
    // Keeps a reference to text, which must outlive the peer. The thread starts last, once
    // listener_ and port_ are set, and the socket listens by then, so a client can connect as soon
    // as the constructor returns.
    explicit LoopbackPeer(const std::string& text) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        socklen_t size = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, &text] {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            // A failed accept leaves fd negative, and the loop is then skipped. Otherwise done
            // advances by what send really took, which may be less than kChunk.
            for (size_t done = 0; fd >= 0 && done < text.size();) {
                const ssize_t n = ::send(fd, text.data() + done,
                                         std::min(kChunk, text.size() - done), MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                done += static_cast<size_t>(n);
            }
            if (fd >= 0) {
                ::close(fd);
            }
        });
    }
    // The shutdown wakes a thread still waiting in accept because no client came, so that join can
    // return. The descriptor is closed only after the join, while no thread can be using it.
    ~LoopbackPeer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    AString Host() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

size_t CountWithZavrik(const std::string& stream) {
    // Declared before the connection and therefore destroyed after it: the connection is gone by
    // the time the peer's destructor waits for the sending thread.
    LoopbackPeer peer(stream);
    TcpConnection connection;
    if (!connection.OpenDirect(peer.Host(), 0)) {
        return 0;
    }
    XmppTransport source(connection);
    XmlStreamReader reader(source);
    AString token, name, text;
    XmlDocument document;
    size_t elements = 0;
    // The stream opens with the XML declaration and the stream's start tag. These two tokens are
    // taken first, so that ReadElement begins at the first stanza.
    if (!reader.ReadToken(token) || !reader.ReadToken(token)) {
        return 0;
    }
    while (reader.ReadElement(name, text)) {
        Parse(document, text);
        // Entry 0 is left out, and entries that are not elements add nothing. To agree with expat
        // a message has to add 4 here: message, body, thread and active.
        for (uint32_t i = 1; i < document.Count(); ++i) {
            elements += document.IsElement(i) ? 1u : 0u;
        }
    }
    return elements;
}

// The state the expat callbacks share through the user data pointer; depth is the number of
// elements open at the moment.
struct ExpatCount {
    int depth = 0;
    size_t elements = 0;
};

size_t CountWithExpat(const std::string& stream) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    ExpatCount count;
    XML_SetUserData(parser, &count);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char*, const XML_Char**) {
            // The depth is tested before it is raised: the stream element arrives at depth 0 and
            // adds nothing, a stanza at depth 1 adds one, and so do its children. Four stanzas
            // hold 4 + 4 + 6 + 5 = 19 elements, which makes 475,000 for the whole stream.
            auto* c = static_cast<ExpatCount*>(data);
            // The stream's own element is not a stanza.
            c->elements += c->depth++ > 0 ? 1u : 0u;
        },
        [](void* data, const XML_Char*) { --static_cast<ExpatCount*>(data)->depth; });
    // The handler does nothing, but setting it makes expat deliver the character data, a step it
    // would otherwise leave out.
    XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
    LoopbackPeer peer(stream);
    TcpConnection connection;
    std::vector<char> buffer(kChunk);
    bool ok = connection.OpenDirect(peer.Host(), 0);
    while (ok) {
        // Three outcomes: a positive n is that many bytes to parse, 0 means nothing has arrived
        // yet and the loop waits, and a negative n ends the input.
        const long n = connection.ReceiveAvailable(buffer.data(), buffer.size());
        if (n == 0) {
            ok = connection.WaitReadable();
            continue;
        }
        // At the end expat gets a length of 0 with the final flag set, which makes it check that
        // the document is complete; the negative n must not reach it as a length.
        const bool last = n < 0;
        if (XML_Parse(parser, buffer.data(), last ? 0 : static_cast<int>(n), last) ==
            XML_STATUS_ERROR) {
            // Drops the partial count, so that main scores the run 0.
            count.elements = 0;
            break;
        }
        ok = !last;
    }
    XML_ParserFree(parser);
    return count.elements;
}

}  // namespace
}  // namespace zavrik

int main() {
    using namespace zavrik;
    const std::string& stream = Stream();
    // ratio holds expat's time over ours, which for the same bytes is our throughput over expat's:
    // 120 ms against expat's 150 ms gives 1.25.
    bench::Series ours, theirs, ratio;
    size_t oursCount = 0, theirsCount = 0;
    for (int run = 0; run < bench::kRepetitions; ++run) {
        const double zavrik = bench::ThreadCpuOf([&] { oursCount = CountWithZavrik(stream); });
        const double expat = bench::ThreadCpuOf([&] { theirsCount = CountWithExpat(stream); });
        ours.Add(zavrik);
        theirs.Add(expat);
        // Counting different elements would make the comparison meaningless.
        ratio.Add(oursCount == theirsCount && oursCount > 0 ? expat / zavrik : 0.0);
    }
    const double megabytes = static_cast<double>(stream.size()) / 1e6;
    std::printf("stream %zu bytes, %d stanzas, elements %zu (expat %zu)\n", stream.size(), kStanzas,
                oursCount, theirsCount);
    std::printf("ReadElement and Parse: %s; expat: %s\n", ours.Text(1e3, "ms").c_str(),
                theirs.Text(1e3, "ms").c_str());
    // These rates come from each side's median time, so their quotient can differ slightly from
    // the figure, which is the median of the per-run ratios.
    std::printf("throughput: ours %.0f MB/s, expat %.0f MB/s (medians)\n",
                megabytes / ours.Median(), megabytes / theirs.Median());
    // The bound of 1.0 asks for at least expat's throughput.
    return bench::PrintFigure("xml_vs_expat", ratio, ">=", 1.0) ? 0 : 1;
}
