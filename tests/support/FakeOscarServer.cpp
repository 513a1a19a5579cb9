/*
 * Plays the login server and the BOS server of the OSCAR protocol for tests of a client.
 * AcceptLoop gives each connection a thread running Serve, which greets the client, reads frames
 * and hands them to OnSignOn or OnSnac; the first sign-on frame decides whether the connection is
 * a login or a BOS one. A login is answered with a BOS address and a cookie naming the account,
 * which the client shows on its next connection. Frames of both directions are kept in frames_ for
 * tests to wait on. mutex_ guards the shared state and must not be held while sending, because
 * Send records the frame under it.
 */
#include "tests/support/FakeOscarServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "icq/ByteOrder.h"
#include "icq/LoginPackets.h"
#include "icq/PacketReader.h"
#include "tests/support/TestTime.h"

namespace zavrik::test {

// One accepted socket, shared by the server's list and the thread that serves it, so that other
// threads can still hold it after it has closed. The descriptor stays open until Stop.
struct FakeOscarServer::Connection {
    int fd = -1;
    int id = 0;
    std::atomic<OscarRole> role{OscarRole::Unknown};
    bool md5 = false;
    // Held while a frame is numbered and written, so that frames from several threads neither mix
    // their bytes nor leave out of sequence.
    std::mutex sendMutex;
    uint16_t sequence = 0x1000;
    std::atomic<bool> closed{false};
    // BOS connections: set by the reading thread, read by others under the server's mutex.
    std::string uin;
    // Set by the client's SNAC 01/02 and cleared by AnnounceOffline. OnlineWhere passes over a
    // connection without it.
    bool ready = false;
    uint32_t statusWord = 0;
    std::string capabilities;

    // Only shuts the socket down, which wakes a recv blocked in the serving thread. Closing the
    // descriptor here would let the system reuse its number while another thread still sends on
    // it. The exchange turns a second call into nothing.
    void Close() {
        if (!closed.exchange(true)) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
};

namespace {

// recv may return less than was asked for, so this goes on until the length is filled. A length of
// 0 succeeds at once, as for a frame without payload; an end of stream gives false even when some
// bytes had come.
bool ReadExact(int fd, uint8_t* buffer, size_t length) {
    while (length > 0) {
        const ssize_t n = ::recv(fd, buffer, length, 0);
        if (n <= 0) {
            return false;
        }
        buffer += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t length) {
    while (length > 0) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error return; otherwise SIGPIPE would
        // end the test program.
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Fills the decoded fields of a frame from its raw bytes.
void Decode(OscarFrame& frame) {
    const FlapHeader header = FlapHeader::Decode(frame.raw.data());
    frame.channel = header.channel;
    frame.sequence = header.sequence;
    frame.payload.assign(frame.raw.begin() + FlapHeader::kSize, frame.raw.end());
    // A frame too short for a SNAC header keeps isSnac false, so Serve records it but does not
    // pass it to OnSnac.
    if (frame.channel != kFlapSnac || frame.payload.size() < SnacHeader::kSize) {
        return;
    }
    frame.isSnac = true;
    frame.snac = SnacHeader::Decode(frame.payload.data());
    size_t offset = SnacHeader::kSize;
    // With this flag a block stands between the header and the data: a u16 length and that many
    // bytes. A length of 6 moves the start of the data by 8; one that runs past the end is cut to
    // the payload's size and leaves the data empty.
    if ((frame.snac.flags & SnacHeader::kExtraBlock) != 0 && frame.payload.size() >= offset + 2) {
        const size_t extra = LoadU16Be(frame.payload.data() + offset);
        offset = std::min(frame.payload.size(), offset + 2 + extra);
    }
    frame.snacData.assign(frame.payload.begin() + static_cast<long>(offset), frame.payload.end());
}

}  // namespace

// Reads type, length and value up to the end, both numbers big-endian: 00 01 00 02 41 42 gives
// type 1 with "AB". False means a header or value was cut short; the entries before it stay in
// out, and the callers in this file work with those. An offset at or past the end gives true and
// no entries.
bool OscarFrame::ParseTlvs(const std::vector<uint8_t>& bytes, size_t offset,
                           std::map<uint16_t, std::string>& out) {
    while (offset < bytes.size()) {
        if (bytes.size() - offset < 4) {
            return false;
        }
        const uint16_t type = LoadU16Be(bytes.data() + offset);
        const uint16_t length = LoadU16Be(bytes.data() + offset + 2);
        offset += 4;
        // The length is compared with what is left rather than added to the offset. The offset
        // cannot be past the end here, so the subtraction does not wrap.
        if (length > bytes.size() - offset) {
            return false;
        }
        // emplace keeps the first value when a type comes twice.
        out.emplace(type, std::string(bytes.begin() + static_cast<long>(offset),
                                      bytes.begin() + static_cast<long>(offset + length)));
        offset += length;
    }
    return true;
}

FakeOscarServer::FakeOscarServer() = default;

FakeOscarServer::~FakeOscarServer() {
    Stop();
}

bool FakeOscarServer::Start() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port is still zero, so bind picks a free one, and getsockname writes the choice back
    // into address.
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 8) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return false;
    }
    port_ = ntohs(address.sin_port);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

// The order of the steps matters. The accept thread ends first, so that no connection or thread is
// added afterwards; then the sockets are shut down to wake the serving threads; the descriptors
// are closed only after those threads have ended. A second call, such as the destructor's, returns
// at once.
void FakeOscarServer::Stop() {
    if (stopping_.exchange(true)) {
        return;
    }
    if (listenFd_ >= 0) {
        ::shutdown(listenFd_, SHUT_RDWR);
    }
    if (acceptThread_.joinable()) {
        acceptThread_.join();
    }
    CloseConnections();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        // Taken out under the lock but joined without it, because the serving threads lock mutex_
        // themselves on their way out.
        threads.swap(threads_);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::lock_guard lock(mutex_);
    for (auto& connection : connections_) {
        ::close(connection->fd);
    }
    connections_.clear();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
}

void FakeOscarServer::AcceptLoop() {
    while (!stopping_.load()) {
        pollfd poll{listenFd_, POLLIN, 0};
        // Waiting at most 100 ms at a time bounds how long the loop takes to notice stopping_.
        if (::poll(&poll, 1, 100) <= 0) {
            continue;
        }
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        auto connection = std::make_shared<Connection>();
        connection->fd = fd;
        std::lock_guard lock(mutex_);
        // A client that got in while the server was stopping is closed here instead of being given
        // a thread.
        if (stopping_.load()) {
            ::close(fd);
            return;
        }
        // Ids count from 1 in the order of acceptance. Entries leave the list only in Stop, so
        // until then no id comes twice.
        connection->id = static_cast<int>(connections_.size()) + 1;
        connections_.push_back(connection);
        threads_.emplace_back([this, connection] { Serve(connection); });
    }
}

void FakeOscarServer::AddAccount(const std::string& uin, const std::string& password) {
    std::lock_guard lock(mutex_);
    accounts_[uin] = password;
}

// Takes effect at the next password check; 0 brings back the check against the accounts.
void FakeOscarServer::SetLoginError(uint16_t code) {
    std::lock_guard lock(mutex_);
    loginError_ = code;
}

void FakeOscarServer::SetOmitCookie(bool omit) {
    std::lock_guard lock(mutex_);
    omitCookie_ = omit;
}

void FakeOscarServer::SetLoginClose(LoginClose mode) {
    std::lock_guard lock(mutex_);
    loginClose_ = mode;
}

// One step is held at a time, so setting another ends the silence at the first.
void FakeOscarServer::SetSilence(OscarSilence step) {
    std::lock_guard lock(mutex_);
    silence_ = step;
}

bool FakeOscarServer::SilentAt(OscarSilence step) const {
    std::lock_guard lock(mutex_);
    return silence_ == step;
}

// True once either side has ended the connection, since Serve closes it when reading fails. An id
// not given out yet is false, just like an open connection.
bool FakeOscarServer::IsClosed(int connection) const {
    std::lock_guard lock(mutex_);
    for (const auto& entry : connections_) {
        if (entry->id == connection) {
            return entry->closed.load();
        }
    }
    return false;
}

// The MD5 login is answered by SNAC 17/03, the roasted one by a bare frame on the given channel.
// The mode AtOnce closes the connection right after the reply; the others take effect in Serve,
// when the client signs off.
void FakeOscarServer::SendLoginReply(Connection& connection, uint8_t channel, uint32_t requestId,
                                     const PacketBuilder& reply) {
    if (channel == kFlapSnac) {
        SendSnac(connection, 0x17, 0x03, requestId, reply);
    } else {
        Send(connection, channel, reply);
    }
    LoginClose mode = LoginClose::AfterSignOff;
    {
        std::lock_guard lock(mutex_);
        mode = loginClose_;
    }
    if (mode == LoginClose::AtOnce) {
        connection.Close();
    }
}

void FakeOscarServer::SetBosAddress(std::string address) {
    std::lock_guard lock(mutex_);
    bosAddress_ = std::move(address);
}

void FakeOscarServer::SetSnacScript(SnacScript script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

// Frames received whole and frames sent in full both end here. The wake-up makes WaitFor look at
// the entire list again.
void FakeOscarServer::Record(OscarFrame frame) {
    std::lock_guard lock(mutex_);
    frames_.push_back(std::move(frame));
    changed_.notify_all();
}

bool FakeOscarServer::Send(Connection& connection, uint8_t channel, const PacketBuilder& payload) {
    OscarFrame frame;
    {
        std::lock_guard lock(connection.sendMutex);
        FlapHeader header;
        header.channel = channel;
        // Raised before use: the counter starts at 0x1000, so the first frame carries 0x1001.
        // After 0xFFFF it wraps to 0.
        header.sequence = ++connection.sequence;
        header.length = static_cast<uint16_t>(payload.Length());
        frame.raw.resize(FlapHeader::kSize);
        header.Encode(frame.raw.data());
        frame.raw.insert(frame.raw.end(), payload.Data(), payload.Data() + payload.Length());
        if (!WriteAll(connection.fd, frame.raw.data(), frame.raw.size())) {
            return false;
        }
    }
    // Recording comes after the send lock is released, so the client may hold the frame before
    // frames_ does, and frames sent by two threads at once may be listed in another order than
    // they left. The sequence number tells the order on the wire. A frame that could not be
    // written is not recorded.
    frame.connection = connection.id;
    frame.role = connection.role.load();
    Decode(frame);
    Record(std::move(frame));
    return true;
}

// Puts the SNAC header before the data. Replies pass the client's request id here, while notices
// and relayed packets use an id with bit 31 set.
bool FakeOscarServer::SendSnac(Connection& connection, uint16_t family, uint16_t subtype,
                               uint32_t requestId, const PacketBuilder& data, uint16_t flags) {
    PacketBuilder payload;
    payload.AppendU16(family);
    payload.AppendU16(subtype);
    payload.AppendU16(flags);
    payload.AppendU32(requestId);
    payload.Append(data);
    return Send(connection, kFlapSnac, payload);
}

bool FakeOscarServer::SendToBos(uint8_t channel, const PacketBuilder& payload) {
    std::shared_ptr<Connection> bos;
    {
        std::lock_guard lock(mutex_);
        for (auto& connection : connections_) {
            // There is no break, so of several open BOS connections the one accepted last is used.
            // The shared pointer keeps it alive after the lock is gone.
            if (connection->role.load() == OscarRole::Bos && !connection->closed.load()) {
                bos = connection;
            }
        }
    }
    return bos && Send(*bos, channel, payload);
}

void FakeOscarServer::CloseConnections() {
    std::lock_guard lock(mutex_);
    for (auto& connection : connections_) {
        connection->Close();
    }
}

std::vector<OscarFrame> FakeOscarServer::Frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

std::vector<uint32_t> FakeOscarServer::ClientBosSnacs() const {
    std::vector<uint32_t> snacs;
    for (const OscarFrame& frame : Frames()) {
        if (frame.fromClient && frame.role == OscarRole::Bos && frame.isSnac) {
            // Family in the upper half, subtype in the lower: SNAC 13/05 becomes 0x00130005.
            snacs.push_back((uint32_t{frame.snac.family} << 16) | frame.snac.subtype);
        }
    }
    return snacs;
}

int FakeOscarServer::ConnectionCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(connections_.size());
}

// done is called with mutex_ held, so it must not use methods of this server that lock it, such as
// Frames. It gets the whole history, which means a frame that came before the call counts as well.
bool FakeOscarServer::WaitFor(const std::function<bool(const std::vector<OscarFrame>&)>& done,
                              int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ScaledMs(timeoutMs)),
                             [&] { return done(frames_); });
}

// Any such frame since the start satisfies this, on whichever connection. To wait for a second one
// of the same kind, count them in a WaitFor condition.
bool FakeOscarServer::WaitForClientSnac(uint16_t family, uint16_t subtype, int timeoutMs) const {
    return WaitFor(
        [&](const std::vector<OscarFrame>& frames) {
            for (const OscarFrame& frame : frames) {
                if (frame.fromClient && frame.Is(family, subtype)) {
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
}

// Reads the header to learn the length, then that many bytes behind it in the same buffer. A wrong
// marker byte is treated like an end of stream: false, upon which Serve ends the connection. The
// role is left to Serve, since the first frame's content decides it.
bool FakeOscarServer::ReadFrame(Connection& connection, OscarFrame& frame) {
    frame.raw.resize(FlapHeader::kSize);
    if (!ReadExact(connection.fd, frame.raw.data(), FlapHeader::kSize)) {
        return false;
    }
    const FlapHeader header = FlapHeader::Decode(frame.raw.data());
    if (header.marker != kFlapMarker) {
        return false;
    }
    frame.raw.resize(FlapHeader::kSize + header.length);
    if (!ReadExact(connection.fd, frame.raw.data() + FlapHeader::kSize, header.length)) {
        return false;
    }
    frame.connection = connection.id;
    frame.fromClient = true;
    Decode(frame);
    return true;
}

void FakeOscarServer::Serve(std::shared_ptr<Connection> connection) {
    if (!SilentAt(OscarSilence::Hello)) {
        // The hello is the number 1 in four bytes. The client's sign-on opens with four bytes of
        // its own, which is why its TLVs are parsed from offset 4.
        PacketBuilder hello;
        hello.AppendU32(1);
        Send(*connection, kFlapSignOn, hello);
    }
    for (;;) {
        OscarFrame frame;
        if (connection->closed.load() || !ReadFrame(*connection, frame)) {
            break;
        }
        // Worked out before the role is set, as it depends on Unknown. Later sign-on frames on the
        // same connection are recorded but not answered.
        const bool firstSignOn =
            frame.channel == kFlapSignOn && connection->role.load() == OscarRole::Unknown;
        if (firstSignOn) {
            std::map<uint16_t, std::string> tlvs;
            OscarFrame::ParseTlvs(frame.payload, 4, tlvs);
            connection->role = tlvs.count(kTlvCookie) != 0 ? OscarRole::Bos : OscarRole::Login;
        }
        frame.role = connection->role.load();
        // Recorded before the answer goes out, so that a request stands ahead of its reply in
        // frames_, and after the role is known, so that the record carries it.
        Record(frame);
        if (firstSignOn) {
            OnSignOn(*connection, frame);
        }
        if (frame.channel == kFlapSignOff && connection->role.load() == OscarRole::Login) {
            std::lock_guard lock(mutex_);
            if (loginClose_ != LoginClose::Never) {
                break;  // the client signed off: the login server closes the connection
            }
            continue;  // real servers may leave it to the client
        }
        if (frame.isSnac) {
            OnSnac(*connection, frame);
        }
    }
    connection->Close();
    // While stopping, the other clients are being cut off as well, so nobody is told.
    if (connection->role.load() == OscarRole::Bos && !stopping_.load()) {
        AnnounceOffline(*connection);
    }
}

// Returns the code for the login reply, 0 for success. An error set by SetLoginError goes before
// everything else, an unknown account gives 4, a password that ok turns down gives 5. ok runs with
// mutex_ held and must not lock it.
uint16_t FakeOscarServer::CheckPassword(const std::string& uin,
                                        const std::function<bool(const std::string&)>& ok) const {
    std::lock_guard lock(mutex_);
    if (loginError_ != 0) {
        return loginError_;
    }
    const auto found = accounts_.find(uin);
    if (found == accounts_.end()) {
        return 4;
    }
    return ok(found->second) ? 0 : 5;
}

PacketBuilder FakeOscarServer::LoginReply(const std::string& uin, uint16_t error) const {
    PacketBuilder reply;
    reply.AppendTlv(kTlvScreenName, uin);
    // A refusal carries only the name and the code; without a cookie the client has nothing to
    // show a BOS server.
    if (error != 0) {
        reply.AppendTlvU16(kTlvErrorCode, error);
        return reply;
    }
    bool omit = false;
    std::string bos;
    {
        std::lock_guard lock(mutex_);
        omit = omitCookie_;
        bos = bosAddress_.empty() ? Address() : bosAddress_;
    }
    reply.AppendTlv(kTlvBosAddress, bos);
    if (!omit) {
        // The BOS server learns the account from the cookie.
        reply.AppendTlv(kTlvCookie, std::string(kCookie) + uin);
    }
    return reply;
}

// Called for the first sign-on frame of a connection, once the role is set. A BOS client shows its
// cookie and gets the list of families, a login with TLV 0x8003 goes on with SNACs, and any other
// login is taken as roasted and answered here in full.
void FakeOscarServer::OnSignOn(Connection& connection, const OscarFrame& frame) {
    std::map<uint16_t, std::string> tlvs;
    OscarFrame::ParseTlvs(frame.payload, 4, tlvs);
    if (connection.role.load() == OscarRole::Bos) {
        const std::string& cookie = tlvs[kTlvCookie];
        if (SilentAt(OscarSilence::FamilyList)) {
            return;
        }
        // The cookie must begin with kCookie, and the rest is the account: kCookie followed by
        // 12345 signs in 12345. A cookie shorter than kCookie compares unequal, so the substr
        // below stays in range.
        if (cookie.compare(0, kCookie.size(), kCookie) != 0) {
            PacketBuilder error;
            error.AppendTlvU16(kTlvErrorCode, 5);
            Send(connection, kFlapSignOff, error);
            connection.Close();
            return;
        }
        {
            std::lock_guard lock(mutex_);
            connection.uin = cookie.substr(kCookie.size());
        }
        PacketBuilder families;
        for (int family : {0x01, 0x02, 0x03, 0x04, 0x09, 0x0B, 0x13, 0x15}) {
            families.AppendU16(static_cast<uint16_t>(family));
        }
        SendSnac(connection, 0x01, 0x03, 0, families);
        return;
    }
    // The key request and the hash come next as SNACs 17/06 and 17/02, handled in OnSnac.
    if (tlvs.count(0x8003) != 0) {
        connection.md5 = true;
        return;
    }
    // The roasted login: the whole request is in this frame, the answer goes on channel 4.
    if (SilentAt(OscarSilence::LoginRequest)) {
        return;
    }
    const std::string uin = tlvs[kTlvScreenName];
    const std::string roasted = tlvs[kTlvRoastedPassword];
    const uint16_t error = CheckPassword(uin, [&](const std::string& password) {
        // Only the first eight characters count: a stored "longpassword" is compared as
        // "longpass", and a client that sends all twelve is refused by the size check.
        const std::string sent = password.substr(0, 8);
        if (roasted.size() != sent.size()) {
            return false;
        }
        for (size_t i = 0; i < sent.size(); ++i) {
            // Roasting XORs each character with a byte of a fixed table, so the XOR of the roasted
            // and the plain character has to give that byte back.
            if (static_cast<uint8_t>(roasted[i] ^ sent[i]) != kRoastingTable[i % 16]) {
                return false;
            }
        }
        return true;
    });
    SendLoginReply(connection, kFlapSignOff, 0, LoginReply(uin, error));
}

// On a login connection only 17/06 (the key) and 17/02 (the hash) are answered, and other SNACs
// are dropped. Elsewhere the built-in answer goes out first and the test's script runs after it,
// also for SNACs already answered.
void FakeOscarServer::OnSnac(Connection& connection, const OscarFrame& frame) {
    std::map<uint16_t, std::string> tlvs;
    if (connection.role.load() == OscarRole::Login) {
        OscarFrame::ParseTlvs(frame.snacData, 0, tlvs);
        if (frame.Is(0x17, 0x06)) {
            if (SilentAt(OscarSilence::KeyRequest)) {
                return;
            }
            // The key is preceded by its length. The hash expected below is made with the same
            // kKey.
            PacketBuilder key;
            key.AppendU16(static_cast<uint16_t>(kKey.size()));
            key.Append(kKey);
            SendSnac(connection, 0x17, 0x07, frame.snac.requestId, key);
        } else if (frame.Is(0x17, 0x02)) {
            if (SilentAt(OscarSilence::LoginRequest)) {
                return;
            }
            const std::string uin = tlvs[kTlvScreenName];
            const std::string hash = tlvs[kTlvPasswordHash];
            const uint16_t error = CheckPassword(uin, [&](const std::string& password) {
                const Md5Digest expected = Md5LoginHash(kKey, password);
                // Compared as raw bytes. A request without the hash TLV gives an empty string here
                // and is refused.
                return hash == std::string(expected.begin(), expected.end());
            });
            SendLoginReply(connection, kFlapSnac, frame.snac.requestId, LoginReply(uin, error));
        }
        return;
    }
    SnacScript script;
    {
        std::lock_guard lock(mutex_);
        // Copied so that it runs without mutex_: the script sends through this server, which locks
        // it, and a test may set another script meanwhile.
        script = script_;
    }
    // 13/05 asks whether the roster has changed and 13/04 asks for the roster itself; the last
    // argument keeps them apart.
    if (frame.Is(0x13, 0x05) || frame.Is(0x13, 0x04)) {
        if (!SilentAt(OscarSilence::Roster)) {
            AnswerRoster(connection, frame.snac.requestId, frame.Is(0x13, 0x05));
        }
    } else {
        Relay(connection, frame);
    }
    if (script) {
        script(*this, connection, frame);
    }
}

namespace {

// The length has one byte, so a name may have at most 255 characters.
void AppendUin(PacketBuilder& out, const std::string& uin) {
    out.AppendU8(static_cast<uint8_t>(uin.size()));
    out.Append(uin);
}

// Cookie, channel and UIN at the start of the family-4 envelopes; `rest` is what follows.
bool ReadEnvelope(const std::vector<uint8_t>& data, std::vector<uint8_t>& cookie, uint16_t& channel,
                  std::string& uin, size_t& rest) {
    PacketReader reader(data.data(), data.size());
    cookie.resize(8);
    if (!reader.Read(cookie.data(), 8) || !reader.ReadU16(channel) || !reader.ReadString8(uin)) {
        return false;
    }
    // An offset into data, from which callers parse on or copy the remainder unread.
    rest = reader.Cursor();
    return true;
}

// The online notice, alike for logged-in accounts and known users.
PacketBuilder OnlineNoticeOf(const std::string& uin, uint32_t statusWord,
                             const std::string& capabilities) {
    PacketBuilder notice;
    AppendUin(notice, uin);
    notice.AppendU16(0);  // warning level
    // The number of TLVs that follow: the status word, and the capabilities if there are any.
    notice.AppendU16(capabilities.empty() ? 1 : 2);
    notice.AppendTlvU32(0x0006, statusWord);
    if (!capabilities.empty()) {
        notice.AppendTlv(0x000D, capabilities);
    }
    return notice;
}

PacketBuilder UserNotice(const OscarUser& user) {
    return OnlineNoticeOf(user.uin, user.statusWord, user.capabilities);
}

PacketBuilder OfflineNotice(const std::string& uin) {
    PacketBuilder notice;
    AppendUin(notice, uin);
    notice.AppendU16(0);  // warning level
    notice.AppendU16(0);  // no TLVs
    return notice;
}

// UIN (one-byte length) at the start of the authorization packets.
bool ReadLeadingUin(const std::vector<uint8_t>& data, std::string& uin, size_t& rest) {
    PacketReader reader(data.data(), data.size());
    if (!reader.ReadString8(uin)) {
        return false;
    }
    rest = reader.Cursor();
    return true;
}

}  // namespace

// Adds or replaces a known user and tells the ready clients by 03/0B (online) or 03/0C (offline).
// Nothing is sent for a user who was offline and stays so. A user who also has an account is not
// announced here, because that account's own connection does it. Changing a user who is online
// sends a fresh online notice.
void FakeOscarServer::AddUser(OscarUser user) {
    bool wasOnline = false;
    bool announced = false;
    {
        std::lock_guard lock(mutex_);
        const auto found = users_.find(user.uin);
        wasOnline = found != users_.end() && found->second.online;
        announced = accounts_.count(user.uin) == 0;
        users_[user.uin] = user;
    }
    if (!announced || (!user.online && !wasOnline)) {
        return;
    }
    const PacketBuilder notice = user.online ? UserNotice(user) : OfflineNotice(user.uin);
    for (const auto& connection : AllOnline()) {
        SendSnac(*connection, 0x03, user.online ? 0x0B : 0x0C, 0x80000000, notice);
    }
}

// Replaces the whole roster, including changes a client has made to it. A perSnac of 0 sends all
// the items in one packet.
void FakeOscarServer::SetRoster(const std::string& uin, std::vector<RosterEntry> items,
                                uint32_t modified, size_t perSnac) {
    std::lock_guard lock(mutex_);
    rosters_[uin] = RosterData{std::move(items), modified, perSnac};
}

// Shows what clients have added by 13/08 and removed by 13/0A. An account without a roster gives
// an empty list.
std::vector<RosterEntry> FakeOscarServer::Roster(const std::string& uin) const {
    std::lock_guard lock(mutex_);
    const auto found = rosters_.find(uin);
    return found == rosters_.end() ? std::vector<RosterEntry>{} : found->second.items;
}

void FakeOscarServer::SetOfflineTime(uint32_t seconds) {
    std::lock_guard lock(mutex_);
    offlineTime_ = seconds;
}

size_t FakeOscarServer::OfflineCount(const std::string& uin) const {
    std::lock_guard lock(mutex_);
    const auto found = offline_.find(uin);
    return found == offline_.end() ? 0 : found->second.size();
}

bool FakeOscarServer::IsOnline(const std::string& uin) const {
    return OnlineConnection(uin) != nullptr;
}

// Lays out one part of a roster reply. The modification time closes the last part only. Each
// item's TLVs are built in a separate packet first, because their total length stands before them.
PacketBuilder FakeOscarServer::RosterReplyData(const std::vector<RosterEntry>& items, bool last,
                                               uint32_t modified) {
    PacketBuilder data;
    data.AppendU8(0);  // version
    data.AppendU16(static_cast<uint16_t>(items.size()));
    for (const RosterEntry& item : items) {
        PacketBuilder tlvs;
        if (item.awaiting) {
            // A TLV without a value: being there is the whole message.
            tlvs.AppendTlv(0x0066, 0, nullptr);
        }
        if (!item.alias.empty()) {
            tlvs.AppendTlv(0x0131, item.alias);
        }
        // Type 1 is a group, and this TLV lists the ids of its members.
        if (item.type == 1) {
            PacketBuilder members;
            for (uint16_t id : item.members) {
                members.AppendU16(id);
            }
            tlvs.AppendTlv(0x00C8, members);
        }
        data.AppendU16(static_cast<uint16_t>(item.name.size()));
        data.Append(item.name);
        data.AppendU16(item.groupId);
        data.AppendU16(item.itemId);
        data.AppendU16(item.type);
        data.AppendU16(static_cast<uint16_t>(tlvs.Length()));
        data.Append(tlvs);
    }
    if (last) {
        data.AppendU32(modified);
    }
    return data;
}

// An account with a roster gets all of it, for 13/05 too. Without one, 13/05 is told that nothing
// changed, by 13/0F with a zero time and count, and 13/04 stays without an answer.
void FakeOscarServer::AnswerRoster(Connection& connection, uint32_t requestId, bool check) {
    RosterData roster;
    bool known = false;
    {
        std::lock_guard lock(mutex_);
        const auto found = rosters_.find(connection.uin);
        known = found != rosters_.end();
        if (known) {
            roster = found->second;
        }
    }
    if (!known) {
        if (check) {
            PacketBuilder unchanged;
            unchanged.AppendU32(0);
            unchanged.AppendU16(0);
            SendSnac(connection, 0x13, 0x0F, requestId, unchanged);
        }
        return;
    }
    const size_t per = roster.perSnac == 0 ? roster.items.size() : roster.perSnac;
    size_t start = 0;
    // Five items with perSnac 2 go out as 2, 2 and 1; the first two parts carry kMoreReplies, the
    // last one the modification time. An empty roster still sends one part, since the body runs
    // once. There per is 0, and max raises the step to 1 so that the loop moves on for any input.
    do {
        const size_t end = std::min(roster.items.size(), start + std::max<size_t>(per, 1));
        const bool last = end >= roster.items.size();
        const std::vector<RosterEntry> part(roster.items.begin() + static_cast<long>(start),
                                            roster.items.begin() + static_cast<long>(end));
        SendSnac(connection, 0x13, 0x06, requestId, RosterReplyData(part, last, roster.modified),
                 last ? 0 : SnacHeader::kMoreReplies);
        start = end;
    } while (start < roster.items.size());
}

// The one place that defines who is online: a BOS connection, not closed, and ready. also runs
// with mutex_ held, so it may read the uin but must not call a method that locks. The shared
// pointers let callers send after the lock is released, by which time a connection may have
// closed.
std::vector<std::shared_ptr<FakeOscarServer::Connection>> FakeOscarServer::OnlineWhere(
    const std::function<bool(const Connection&)>& also) const {
    std::vector<std::shared_ptr<Connection>> online;
    std::lock_guard lock(mutex_);
    for (const auto& connection : connections_) {
        if (connection->role.load() == OscarRole::Bos && !connection->closed.load() &&
            connection->ready && also(*connection)) {
            online.push_back(connection);
        }
    }
    return online;
}

std::shared_ptr<FakeOscarServer::Connection> FakeOscarServer::OnlineConnection(
    const std::string& uin) const {
    const auto online =
        OnlineWhere([&](const Connection& connection) { return connection.uin == uin; });
    // When an account is connected twice, the connection accepted first is taken.
    return online.empty() ? nullptr : online.front();
}

std::vector<std::shared_ptr<FakeOscarServer::Connection>> FakeOscarServer::OtherOnline(
    const Connection& self) const {
    return OnlineWhere([&](const Connection& connection) {
        // Other connections of the same account are left out too, so no client hears of its own
        // coming and going.
        return &connection != &self && connection.uin != self.uin;
    });
}

std::vector<std::shared_ptr<FakeOscarServer::Connection>> FakeOscarServer::AllOnline() const {
    return OnlineWhere([](const Connection&) { return true; });
}

PacketBuilder FakeOscarServer::OnlineNotice(Connection& connection) const {
    std::lock_guard lock(mutex_);
    return OnlineNoticeOf(connection.uin, connection.statusWord, connection.capabilities);
}

// Does nothing until the client is ready. Status and capabilities sent during the sign-on are
// therefore only stored, and go out together in the notice that 01/02 sets off; later changes each
// send a new one. The check has a block of its own because OnlineNotice locks mutex_ again.
void FakeOscarServer::AnnounceOnline(Connection& connection) {
    {
        std::lock_guard lock(mutex_);
        if (!connection.ready) {
            return;
        }
    }
    const PacketBuilder notice = OnlineNotice(connection);
    for (const auto& other : OtherOnline(connection)) {
        SendSnac(*other, 0x03, 0x0B, 0x80000000, notice);
    }
}

void FakeOscarServer::AnnounceOffline(Connection& connection) {
    std::string uin;
    {
        std::lock_guard lock(mutex_);
        if (!connection.ready) {
            return;
        }
        // Cleared in the same locked step that tested it, so one sign-on leads to one offline
        // notice at most. A client that never became ready was not announced and is not signed off
        // either.
        connection.ready = false;
        uin = connection.uin;
    }
    const PacketBuilder notice = OfflineNotice(uin);
    for (const auto& other : OtherOnline(connection)) {
        SendSnac(*other, 0x03, 0x0C, 0x80000000, notice);
    }
}

// The built-in behaviour for SNACs other than the roster requests: some change the sender's own
// state, some are answered, some go on to another connected account. A packet passed on names the
// sender where it named the target. False means that no branch took it; OnSnac goes on to the
// script either way.
bool FakeOscarServer::Relay(Connection& connection, const OscarFrame& frame) {
    const std::vector<uint8_t>& data = frame.snacData;
    std::vector<uint8_t> cookie;
    uint16_t channel = 0;
    std::string target;
    size_t rest = 0;
    // The lambda runs at once and copies the number under the lock, so that the branches can use
    // it without locking.
    const std::string from = [&] {
        std::lock_guard lock(mutex_);
        return connection.uin;
    }();
    if (frame.Is(0x01, 0x1E)) {
        std::map<uint16_t, std::string> tlvs;
        OscarFrame::ParseTlvs(data, 0, tlvs);
        const std::string& word = tlvs[0x0006];
        // Only a value of exactly four bytes replaces the status word. Without one the old word
        // stays, and a ready client is announced again with it.
        if (word.size() == 4) {
            std::lock_guard lock(mutex_);
            connection.statusWord = LoadU32Be(reinterpret_cast<const uint8_t*>(word.data()));
        }
        AnnounceOnline(connection);
    } else if (frame.Is(0x02, 0x04)) {
        std::map<uint16_t, std::string> tlvs;
        OscarFrame::ParseTlvs(data, 0, tlvs);
        {
            std::lock_guard lock(mutex_);
            // A missing TLV 0x0005 reads as empty and so clears the capabilities.
            connection.capabilities = tlvs[0x0005];
        }
        AnnounceOnline(connection);
    } else if (frame.Is(0x01, 0x02)) {
        {
            std::lock_guard lock(mutex_);
            // Set first, since AnnounceOnline skips a connection that is not ready. Then the
            // others hear of this client, and it hears of the clients already there and of the
            // known users who are online.
            connection.ready = true;
        }
        AnnounceOnline(connection);
        for (const auto& other : OtherOnline(connection)) {
            SendSnac(connection, 0x03, 0x0B, 0x80000000, OnlineNotice(*other));
        }
        for (const OscarUser& user : AnnouncedUsers()) {
            SendSnac(connection, 0x03, 0x0B, 0x80000000, UserNotice(user));
        }
    } else if (frame.Is(0x04, 0x06)) {
        // A status question to a known user arrives as an ordinary message, so it is tried first;
        // what AnswerXtraz declines is relayed.
        if (!AnswerXtraz(connection, frame)) {
            RelayMessage(connection, frame);
        }
    } else if (frame.Is(0x04, 0x10)) {
        SendOfflineMessages(connection, frame.snac.requestId);
    } else if (frame.Is(0x15, 0x02)) {
        PacketReader reader(data.data(), data.size());
        TlvHeader tlv;
        uint16_t length = 0;
        uint32_t uin = 0;
        uint16_t type = 0;
        // Type 0x003E asks to delete the stored messages. The number in the request must be the
        // sender's own, so a client can empty no other account's store. AnswerDetails gets the
        // same packet afterwards and turns it down for its type.
        if (reader.ReadTlvHeader(tlv) && tlv.type == 1 && reader.ReadU16Le(length) &&
            reader.ReadU32Le(uin) && reader.ReadU16Le(type) && type == 0x003E &&
            std::to_string(uin) == from) {
            std::lock_guard lock(mutex_);
            offline_.erase(from);
        }
        AnswerDetails(connection, frame);
    } else if (frame.Is(0x25, 0x02)) {
        AnswerDirectory(connection, frame);
    } else if ((frame.Is(0x04, 0x0B) || frame.Is(0x04, 0x14)) &&
               ReadEnvelope(data, cookie, channel, target, rest)) {
        // When the target is not online the packet is dropped, and the sender hears nothing of it.
        if (auto peer = OnlineConnection(target)) {
            PacketBuilder out;
            out.Append(cookie.data(), cookie.size());
            out.AppendU16(channel);
            AppendUin(out, from);
            out.Append(data.data() + rest, data.size() - rest);
            SendSnac(*peer, 0x04, frame.snac.subtype, 0x80000000, out);
        }
    } else if ((frame.Is(0x13, 0x18) || frame.Is(0x13, 0x14) || frame.Is(0x13, 0x1A)) &&
               ReadLeadingUin(data, target, rest)) {
        if (auto peer = OnlineConnection(target)) {
            PacketBuilder out;
            AppendUin(out, from);
            out.Append(data.data() + rest, data.size() - rest);
            // The server's form of these packets has the next subtype: 13/14 arrives as 13/15,
            // 13/18 as 13/19 and 13/1A as 13/1B.
            SendSnac(*peer, 0x13, static_cast<uint16_t>(frame.snac.subtype + 1), 0x80000000, out);
        }
    } else if (frame.Is(0x13, 0x08) || frame.Is(0x13, 0x0A)) {
        PacketReader reader(data.data(), data.size());
        RosterEntry item;
        uint16_t tlvLength = 0;
        if (reader.ReadString16(item.name) && reader.ReadU16(item.groupId) &&
            reader.ReadU16(item.itemId) && reader.ReadU16(item.type) && reader.ReadU16(tlvLength)) {
            std::lock_guard lock(mutex_);
            std::vector<RosterEntry>& items = rosters_[from].items;
            // Adding and removing both start by dropping the item of the same type and name, so an
            // added item replaces its namesake instead of doubling it. rosters_[from] creates a
            // roster for an account that had none, and later roster requests are then answered
            // from it.
            std::erase_if(items, [&](const RosterEntry& old) {
                return old.type == item.type && old.name == item.name;
            });
            if (frame.Is(0x13, 0x08)) {
                items.push_back(item);
            }
        }
        PacketBuilder ok;
        ok.AppendU16(0);
        SendSnac(connection, 0x13, 0x0E, frame.snac.requestId, ok);
    } else {
        return false;
    }
    return true;
}

// Hands a 04/06 to a connected target as 04/07, or stores it when the sender allowed that with TLV
// 0x0006 and the target has an account; otherwise the message is dropped. An acknowledgement goes
// back only when TLV 0x0003 asked for it and the message was delivered or stored.
void FakeOscarServer::RelayMessage(Connection& connection, const OscarFrame& frame) {
    const std::vector<uint8_t>& data = frame.snacData;
    std::vector<uint8_t> cookie;
    uint16_t channel = 0;
    std::string target;
    size_t rest = 0;
    if (!ReadEnvelope(data, cookie, channel, target, rest)) {
        return;
    }
    std::string messageTlv;
    bool wantsAck = false;
    bool store = false;
    PacketReader reader(data.data() + rest, data.size() - rest);
    while (!reader.AtEnd()) {
        TlvHeader tlv;
        if (!reader.ReadTlvHeader(tlv) || tlv.length > reader.Remaining()) {
            return;
        }
        // Steps back over the four header bytes, so that the TLV can be passed on whole, with its
        // type and length.
        const char* start = reinterpret_cast<const char*>(reader.Current()) - 4;
        reader.Skip(tlv.length);
        if (tlv.type == 0x0002 || tlv.type == 0x0005) {
            messageTlv.assign(start, 4 + tlv.length);
        }
        wantsAck = wantsAck || tlv.type == 0x0003;
        store = store || tlv.type == 0x0006;
    }
    std::string from;
    uint32_t statusWord = 0;
    uint32_t stamp = 0;
    uint32_t requestId = 0;
    {
        std::lock_guard lock(mutex_);
        from = connection.uin;
        statusWord = connection.statusWord;
        // A time set by the test makes the stamp predictable; 0 stands for the current time.
        stamp = offlineTime_ != 0 ? offlineTime_ : static_cast<uint32_t>(std::time(nullptr));
        // Bit 31 marks a packet that answers no request, and the counter below it tells one
        // message from the next.
        requestId = 0x80000000 | ++serverRequests_;
    }
    auto peer = OnlineConnection(target);
    if (peer) {
        PacketBuilder out;
        out.Append(cookie.data(), cookie.size());
        out.AppendU16(channel);
        AppendUin(out, from);
        out.AppendU16(0);  // warning level
        // Counts the status word only; the message TLV comes after the counted ones.
        out.AppendU16(1);
        out.AppendTlvU32(0x0006, statusWord);
        out.Append(messageTlv);
        SendSnac(*peer, 0x04, 0x07, requestId, out);
    } else if (store) {
        bool known = false;
        {
            std::lock_guard lock(mutex_);
            known = accounts_.count(target) != 0;
            if (known) {
                offline_[target].push_back(StoredMessage{from, cookie, channel, messageTlv, stamp});
            }
        }
        if (!known) {
            return;
        }
    } else {
        return;
    }
    if (wantsAck) {
        PacketBuilder ack;
        ack.Append(cookie.data(), cookie.size());
        ack.AppendU16(channel);
        AppendUin(ack, target);
        SendSnac(connection, 0x04, 0x0C, frame.snac.requestId, ack);
    }
}

// Sends each stored message as 04/07 with its arrival time in TLV 0x0016. The closing 04/17 goes
// out even when nothing was stored, so the client knows the list has ended.
void FakeOscarServer::SendOfflineMessages(Connection& connection, uint32_t requestId) {
    std::vector<StoredMessage> stored;
    {
        std::lock_guard lock(mutex_);
        const auto found = offline_.find(connection.uin);
        if (found != offline_.end()) {
            stored = found->second;  // kept until the client asks to delete them
        }
    }
    for (const StoredMessage& message : stored) {
        PacketBuilder out;
        out.Append(message.cookie.data(), message.cookie.size());
        out.AppendU16(message.channel);
        AppendUin(out, message.from);
        out.AppendU16(0);
        out.AppendU16(0);
        out.Append(message.messageTlv);
        out.AppendTlvU32(0x0016, message.time);
        // Bit 31 clear: the answer to the offline-messages request.
        SendSnac(connection, 0x04, 0x07, requestId & 0x7FFFFFFF, out);
    }
    SendSnac(connection, 0x04, 0x17, requestId & 0x7FFFFFFF, PacketBuilder());
}

// The answers about known users are laid out here byte by byte, apart from the engine's own
// codecs, so that a fault in those shows up as a mismatch instead of being mirrored.
namespace {

constexpr uint16_t kMetaDetailsRequest = 0x07D0;
constexpr uint16_t kMetaDetailsReply = 0x07DA;
constexpr uint16_t kShortDetailsRequest = 0x04BA;
constexpr uint16_t kFullDetailsRequest = 0x04B2;
constexpr uint8_t kResultOk = 0x0A;
constexpr uint8_t kResultNotFound = 0x32;
constexpr uint8_t kTypeXtraz = 0x1A;

// Details strings count their trailing NUL in a little-endian length.
void AppendDetailsString(PacketBuilder& out, std::string_view text) {
    out.AppendU16Le(static_cast<uint16_t>(text.size() + 1));
    out.Append(text);
    out.AppendU8(0);
}

PacketBuilder DetailsReply(uint32_t asker, uint16_t sequence, uint16_t subtype,
                           const PacketBuilder& record) {
    PacketBuilder value;
    // The 10 covers the asker (4), the reply type (2), the sequence (2) and the subtype (2); the
    // length field does not count itself. A record holding one result byte gives 11.
    value.AppendU16Le(static_cast<uint16_t>(10 + record.Length()));  // what follows
    value.AppendU32Le(asker);
    value.AppendU16Le(kMetaDetailsReply);
    value.AppendU16Le(sequence);
    value.AppendU16Le(subtype);
    value.Append(record);
    PacketBuilder data;
    data.AppendTlv(0x0001, value);
    return data;
}

PacketBuilder ShortRecord(const OscarUser& user) {
    PacketBuilder record;
    record.AppendU8(kResultOk);
    for (const std::string* text : {&user.nick, &user.firstName, &user.lastName, &user.mail}) {
        AppendDetailsString(record, *text);
    }
    record.AppendU8(0);  // authorization
    record.AppendU8(0);
    record.AppendU8(user.sex);
    return record;
}

PacketBuilder MainRecord(const OscarUser& user) {
    PacketBuilder record;
    record.AppendU8(kResultOk);
    for (const std::string* text :
         {&user.nick, &user.firstName, &user.lastName, &user.mail, &user.city}) {
        AppendDetailsString(record, *text);
    }
    // The strings have no tags and are told apart by position alone, so unused ones are sent
    // empty; leaving one out would shift all that follows.
    for (int i = 0; i < 6; ++i) {  // state, phone, fax, address, mobile, zip code
        AppendDetailsString(record, "");
    }
    record.AppendU16Le(0);  // country
    // A negative value goes out as its two's complement byte: -6 becomes 0xFA.
    record.AppendU8(static_cast<uint8_t>(user.timeZone));
    record.AppendU32(0);
    return record;
}

PacketBuilder MoreRecord(const OscarUser& user) {
    PacketBuilder record;
    record.AppendU8(kResultOk);
    record.AppendU16Le(user.age);
    record.AppendU8(user.sex);
    AppendDetailsString(record, user.homepage);
    record.AppendU16Le(user.birthYear);
    record.AppendU8(user.birthMonth);
    record.AppendU8(user.birthDay);
    record.AppendU8(0);  // three languages
    record.AppendU8(0);
    record.AppendU8(0);
    record.AppendU16Le(0);
    AppendDetailsString(record, "");  // the city and state the user comes from
    AppendDetailsString(record, "");
    record.AppendU16Le(0);
    record.AppendU8(0);  // and that place's time zone, unknown
    return record;
}

PacketBuilder NotesRecord(const OscarUser& user) {
    PacketBuilder record;
    record.AppendU8(kResultOk);
    AppendDetailsString(record, user.note);
    return record;
}

PacketBuilder ResultOnly(uint8_t result) {
    PacketBuilder record;
    record.AppendU8(result);
    return record;
}

// Only A to Z are folded, so other letters have to match byte for byte. The sizes are compared
// first, as std::equal would otherwise read past the end of a shorter b.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// What a directory query asks for: (field, wanted value) pairs.
using Criteria = std::vector<std::pair<const std::string OscarUser::*, std::string>>;

// Pointers to members let Matches compare whichever field a query names in one loop. An unknown
// code gives null and its entry is skipped, so a query made up of such codes has no criteria and
// finds nobody.
const std::string OscarUser::*NameField(uint16_t code) {
    switch (code) {
        case 0x006A:
            return &OscarUser::nick;
        case 0x0066:
            return &OscarUser::firstName;
        case 0x0067:
            return &OscarUser::lastName;
        default:
            return nullptr;
    }
}

// The name entries of TLV 0x0065: 8 bytes, field code, 10 bytes, u16-length text.
bool ReadNameEntries(PacketReader& value, Criteria& criteria) {
    while (!value.AtEnd()) {
        uint16_t code = 0;
        AString text;
        if (!value.Skip(8) || !value.ReadU16(code) || !value.Skip(10) ||
            !value.ReadString16(text)) {
            return false;
        }
        if (const auto field = NameField(code)) {
            criteria.emplace_back(field, text);
        }
    }
    return true;
}

bool IsCriterion(uint16_t type) {
    return type == 0x0065 || type == 0x00D0 || type == 0x00D1 || type == 0x00D2;
}

// The client's directory query up to its criteria; false when it cannot be read.
bool ReadDirectoryQuery(const std::vector<uint8_t>& data, Criteria& criteria) {
    PacketReader reader(data.data(), data.size());
    AString locale;
    uint32_t word = 0;
    uint16_t half = 0;
    TlvHeader tlv;
    if (!reader.ReadString16(locale) || !reader.ReadU32(word)) {
        return false;
    }
    // The two TLVs must come in this order; their contents are passed over.
    for (uint16_t type : {uint16_t{0x0001}, uint16_t{0x0002}}) {
        if (!reader.ReadTlvHeader(tlv) || tlv.type != type || !reader.Skip(tlv.length)) {
            return false;
        }
    }
    if (!reader.ReadU16(half) || !reader.ReadU16(half)) {
        return false;
    }
    // The criteria TLVs end where the three u32 words begin.
    while (reader.Remaining() >= 4 && IsCriterion(LoadU16Be(reader.Current()))) {
        if (!reader.ReadTlvHeader(tlv) || tlv.length > reader.Remaining()) {
            return false;
        }
        // A separate reader for each value keeps a wrong inner length from running on into the
        // next TLV.
        PacketReader value(reader.Current(), tlv.length);
        reader.Skip(tlv.length);
        if (tlv.type == 0x0065) {
            if (!ReadNameEntries(value, criteria)) {
                return false;
            }
        } else if (tlv.type == 0x00D1) {
            TlvHeader inner;
            AString uin;
            // Here the number sits in a TLV of its own inside the criterion, unlike the plain
            // texts handled below.
            if (!value.ReadTlvHeader(inner) || inner.type != 0x0001 ||
                !value.ReadTlvValue(inner, uin)) {
                return false;
            }
            criteria.emplace_back(&OscarUser::uin, uin);
        } else {
            // IsCriterion lets four types in and two are dealt with above, so this is 0x00D0 for
            // the nick or 0x00D2 for the mail address.
            AString text(reinterpret_cast<const char*>(value.Current()), value.Remaining());
            criteria.emplace_back(tlv.type == 0x00D0 ? &OscarUser::nick : &OscarUser::mail, text);
        }
    }
    return true;
}

// All criteria have to hold. An empty list would match everybody, which is why AnswerDirectory
// checks for it first.
bool Matches(const OscarUser& user, const Criteria& criteria) {
    for (const auto& [field, wanted] : criteria) {
        if (!EqualsIgnoringAsciiCase(user.*field, wanted)) {
            return false;
        }
    }
    return true;
}

void AppendDirectoryRecord(PacketBuilder& out, const OscarUser& user) {
    const std::pair<uint16_t, const std::string*> fields[] = {{0x006A, &user.nick},
                                                              {0x0066, &user.firstName},
                                                              {0x0067, &user.lastName},
                                                              {0x07D6, &user.mail},
                                                              {0x006E, &user.city}};
    // Empty fields are left out, and the count stands before the TLVs, so they are collected and
    // counted first.
    PacketBuilder tlvs;
    uint16_t count = 0;
    for (const auto& [type, text] : fields) {
        if (!text->empty()) {
            tlvs.AppendTlv(type, *text);
            ++count;
        }
    }
    out.AppendU16(static_cast<uint16_t>(user.uin.size()));
    out.Append(user.uin);
    out.AppendU32(0);
    out.AppendU32(0);
    out.AppendU16(count);
    out.Append(tlvs);
    out.AppendU32(0);
}

// The sequence of a type-2 request of the plug-in type inside TLV 0x0005; false for any
// other message.
bool ReadXtrazQuestion(const std::vector<uint8_t>& data, size_t rest, uint16_t& sequence) {
    std::map<uint16_t, std::string> outer;
    OscarFrame::ParseTlvs(data, rest, outer);
    const auto rendezvous = outer.find(0x0005);
    // Request type, cookie and capability come before the inner TLVs.
    constexpr size_t kInnerStart = 2 + 8 + 16;
    // Only request type 0 is accepted, and the size check makes its two bytes readable.
    if (rendezvous == outer.end() || rendezvous->second.size() < kInnerStart ||
        rendezvous->second[0] != 0 || rendezvous->second[1] != 0) {
        return false;
    }
    const std::vector<uint8_t> value(rendezvous->second.begin(), rendezvous->second.end());
    std::map<uint16_t, std::string> inner;
    OscarFrame::ParseTlvs(value, kInnerStart, inner);
    const auto body = inner.find(0x2711);
    if (body == inner.end()) {
        return false;
    }
    // The body has two blocks, each with a little-endian length. The first must be 27 bytes and is
    // skipped. The second begins with the sequence, which its length includes, hence the skip of
    // two less: 14 leaves 12. The byte after it is the message type.
    PacketReader reader(reinterpret_cast<const uint8_t*>(body->second.data()), body->second.size());
    uint16_t first = 0;
    uint16_t second = 0;
    uint8_t type = 0;
    return reader.ReadU16Le(first) && first == 27 && reader.Skip(first) &&
           reader.ReadU16Le(second) && second >= 2 && reader.ReadU16Le(sequence) &&
           reader.Skip(second - 2) && reader.ReadU8(type) && type == kTypeXtraz;
}

// Each character is replaced once in a single pass, so the ampersand of a new entity is not
// escaped again. Bytes of multi-byte UTF-8 characters match no case and pass unchanged.
std::string EscapeXml(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string XtrazAnswerData(const OscarUser& user) {
    const std::string inner =
        "<ret event='OnRemoteNotification'><srv><id>cAwaySrv</id><val srv_id='cAwaySrv'><Root>"
        "<CASXtraSetAwayMessage></CASXtraSetAwayMessage><uin>" +
        user.uin + "</uin><index>" + std::to_string(user.xStatusIndex) + "</index><title>" +
        EscapeXml(user.xStatusTitle) + "</title><desc>" + EscapeXml(user.xStatusDescription) +
        "</desc></Root></val></srv></ret>";
    // The inner document is escaped as a whole to become the text of RES, so the title and
    // description are escaped twice: a "<" in the title leaves as "&amp;lt;".
    return "<NR><RES>" + EscapeXml(inner) + "</RES></NR>";
}

// The auto-response type-2 body of the plug-in type and the script plug-in's block.
void AppendXtrazAnswer(PacketBuilder& out, uint16_t sequence, std::string_view data) {
    static constexpr uint8_t kZero[16] = {};
    static constexpr uint8_t kPluginId[16] = {0x3B, 0x60, 0xB3, 0xEF, 0xD8, 0x2A, 0x6C, 0x45,
                                              0xA4, 0xE0, 0x9C, 0x5A, 0x5E, 0x67, 0xE8, 0x65};
    static constexpr std::string_view kName = "Script Plug-in: Remote Notification Arrive";
    // This length counts what follows in its block: 2 + 16 + 2 + 4 + 1 + 2 = 27. The 14 of the
    // next block is the sequence and 12 zero bytes. ReadXtrazQuestion reads the same layout.
    out.AppendU16Le(27);
    out.AppendU16Le(8);  // protocol version
    out.Append(kZero, 16);
    out.AppendU16Le(0);
    out.AppendU32Le(3);
    out.AppendU8(4);
    out.AppendU16Le(sequence);
    out.AppendU16Le(14);
    out.AppendU16Le(sequence);
    out.Append(kZero, 12);
    out.AppendU8(kTypeXtraz);
    out.AppendU8(0);     // flags
    out.AppendU16Le(0);  // status
    out.AppendU16(0);    // priority
    out.AppendU16Le(1);  // an empty text and its NUL
    out.AppendU8(0);

    // Covers the 16-byte id, the 2 bytes after it, the 4-byte name length, the 42 characters of
    // kName and the 15 bytes of kTrailer. A change to kName has to change this number too.
    out.AppendU16Le(79);
    out.Append(kPluginId, sizeof kPluginId);
    out.AppendU16Le(8);
    out.AppendU32Le(static_cast<uint32_t>(kName.size()));
    out.Append(kName);
    static constexpr uint8_t kTrailer[15] = {0x00, 0x00, 0x01, 0x00};
    out.Append(kTrailer, sizeof kTrailer);
    // The first length includes the second one's four bytes: 100 bytes of data are sent as 104,
    // then 100.
    out.AppendU32Le(static_cast<uint32_t>(data.size() + 4));
    out.AppendU32Le(static_cast<uint32_t>(data.size()));
    out.Append(data);
}

}  // namespace

// Follows the same rule as AddUser, for a client that signs on after the users were added. Returns
// copies, so that the caller can send without the lock.
std::vector<OscarUser> FakeOscarServer::AnnouncedUsers() const {
    std::vector<OscarUser> announced;
    std::lock_guard lock(mutex_);
    for (const auto& [uin, user] : users_) {
        if (user.online && accounts_.count(uin) == 0) {
            announced.push_back(user);
        }
    }
    return announced;
}

// Answers a request for a user's details with 15/03: one record for the short form, or three
// records and a closing 0x00FA for the full one. False, with nothing sent, means another kind of
// request, one that cannot be read, or a server without known users.
bool FakeOscarServer::AnswerDetails(Connection& connection, const OscarFrame& frame) {
    const std::vector<uint8_t>& data = frame.snacData;
    PacketReader reader(data.data(), data.size());
    TlvHeader tlv;
    if (!reader.ReadTlvHeader(tlv) || tlv.type != 0x0001 || tlv.length > reader.Remaining()) {
        return false;
    }
    PacketReader request(reader.Current(), tlv.length);
    uint16_t length = 0;
    uint32_t asker = 0;
    uint16_t type = 0;
    uint16_t sequence = 0;
    uint16_t subtype = 0;
    uint32_t uin = 0;
    if (!request.ReadU16Le(length) || !request.ReadU32Le(asker) || !request.ReadU16Le(type) ||
        type != kMetaDetailsRequest || !request.ReadU16Le(sequence) ||
        !request.ReadU16Le(subtype) || !request.ReadU32Le(uin) ||
        (subtype != kShortDetailsRequest && subtype != kFullDetailsRequest)) {
        return false;
    }
    bool known = false;
    OscarUser user;
    {
        std::lock_guard lock(mutex_);
        if (users_.empty()) {
            return false;  // the tests of this server script their own answers
        }
        const auto found = users_.find(std::to_string(uin));
        known = found != users_.end();
        if (known) {
            user = found->second;
        }
        // The reply names the account of the connection, whatever the request claims.
        asker = static_cast<uint32_t>(std::strtoul(connection.uin.c_str(), nullptr, 10));
    }
    std::vector<std::pair<uint16_t, PacketBuilder>> replies;
    // For an unknown number the short form says so with kResultNotFound, while the full form sends
    // only the closing record.
    if (subtype == kShortDetailsRequest) {
        replies.emplace_back(0x0104, known ? ShortRecord(user) : ResultOnly(kResultNotFound));
    } else {
        if (known) {
            replies.emplace_back(0x00C8, MainRecord(user));
            replies.emplace_back(0x00DC, MoreRecord(user));
            replies.emplace_back(0x00E6, NotesRecord(user));
        }
        replies.emplace_back(0x00FA, ResultOnly(kResultOk));
    }
    for (size_t i = 0; i < replies.size(); ++i) {
        // A known user's full details go out as 0x00C8, 0x00DC and 0x00E6 with kMoreReplies set
        // and 0x00FA without it, which ends the answer.
        const bool more = i + 1 < replies.size();
        SendSnac(connection, 0x15, 0x03, frame.snac.requestId,
                 DetailsReply(asker, sequence, replies[i].first, replies[i].second),
                 more ? SnacHeader::kMoreReplies : 0);
    }
    return true;
}

// Searches the known users with the criteria of the query. False, with no reply, when the query
// cannot be read or no users were added.
bool FakeOscarServer::AnswerDirectory(Connection& connection, const OscarFrame& frame) {
    Criteria criteria;
    if (!ReadDirectoryQuery(frame.snacData, criteria)) {
        return false;
    }
    std::vector<OscarUser> found;
    {
        std::lock_guard lock(mutex_);
        if (users_.empty()) {
            return false;
        }
        // A query without criteria finds nobody rather than the whole directory.
        for (const auto& [uin, user] : users_) {
            if (!criteria.empty() && Matches(user, criteria)) {
                found.push_back(user);
            }
        }
    }
    PacketBuilder reply;
    reply.AppendU32(0);
    reply.AppendU16(2);
    reply.Append("ok");
    reply.AppendU32(0);
    reply.AppendU32(0);
    // A search that finds nobody is still answered, with a count of 0 and no records.
    reply.AppendU32(static_cast<uint32_t>(found.size()));
    for (const OscarUser& user : found) {
        AppendDirectoryRecord(reply, user);
    }
    return SendSnac(connection, 0x25, 0x03, frame.snac.requestId, reply);
}

// Answers a question about the extended status in the name of a known user. False leaves the
// message to RelayMessage: when it is no such question, when the target is not a known user or has
// no status set (an index of 0 or less), or when the target is connected itself.
bool FakeOscarServer::AnswerXtraz(Connection& connection, const OscarFrame& frame) {
    const std::vector<uint8_t>& data = frame.snacData;
    std::vector<uint8_t> cookie;
    uint16_t channel = 0;
    std::string target;
    size_t rest = 0;
    uint16_t sequence = 0;
    if (!ReadEnvelope(data, cookie, channel, target, rest) || channel != 2 ||
        !ReadXtrazQuestion(data, rest, sequence)) {
        return false;
    }
    OscarUser user;
    {
        std::lock_guard lock(mutex_);
        const auto found = users_.find(target);
        if (found == users_.end() || found->second.xStatusIndex <= 0) {
            return false;
        }
        // Copied so that the lock is released before OnlineConnection, which takes it again.
        user = found->second;
    }
    // A real client behind the UIN answers for itself.
    if (OnlineConnection(target) != nullptr) {
        return false;
    }
    PacketBuilder answer;
    // The question's own cookie goes back, so that the client can match the answer to it.
    answer.Append(cookie.data(), cookie.size());
    answer.AppendU16(2);
    AppendUin(answer, user.uin);
    answer.AppendU16(3);  // reason
    AppendXtrazAnswer(answer, sequence, XtrazAnswerData(user));
    SendSnac(connection, 0x04, 0x0B, 0x80000000, answer);
    return true;
}

}  // namespace zavrik::test
