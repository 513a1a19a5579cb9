#include "tests/support/FakeOscarServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "icq/ByteOrder.h"
#include "icq/LoginPackets.h"
#include "icq/PacketReader.h"

namespace zavrik::test {

struct FakeOscarServer::Connection {
    int fd = -1;
    int id = 0;
    std::atomic<OscarRole> role{OscarRole::Unknown};
    bool md5 = false;
    std::mutex sendMutex;
    uint16_t sequence = 0x1000;
    std::atomic<bool> closed{false};

    void Close() {
        if (!closed.exchange(true)) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
};

namespace {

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
    if (frame.channel != kFlapSnac || frame.payload.size() < SnacHeader::kSize) {
        return;
    }
    frame.isSnac = true;
    frame.snac = SnacHeader::Decode(frame.payload.data());
    size_t offset = SnacHeader::kSize;
    if ((frame.snac.flags & SnacHeader::kExtraBlock) != 0 && frame.payload.size() >= offset + 2) {
        const size_t extra = LoadU16Be(frame.payload.data() + offset);
        offset = std::min(frame.payload.size(), offset + 2 + extra);
    }
    frame.snacData.assign(frame.payload.begin() + static_cast<long>(offset), frame.payload.end());
}

}  // namespace

bool OscarFrame::ParseTlvs(const std::vector<uint8_t>& bytes, size_t offset,
                           std::map<uint16_t, std::string>& out) {
    while (offset < bytes.size()) {
        if (bytes.size() - offset < 4) {
            return false;
        }
        const uint16_t type = LoadU16Be(bytes.data() + offset);
        const uint16_t length = LoadU16Be(bytes.data() + offset + 2);
        offset += 4;
        if (length > bytes.size() - offset) {
            return false;
        }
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
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 8) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return false;
    }
    port_ = ntohs(address.sin_port);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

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
        if (stopping_.load()) {
            ::close(fd);
            return;
        }
        connection->id = static_cast<int>(connections_.size()) + 1;
        connections_.push_back(connection);
        threads_.emplace_back([this, connection] { Serve(connection); });
    }
}

void FakeOscarServer::AddAccount(const std::string& uin, const std::string& password) {
    std::lock_guard lock(mutex_);
    accounts_[uin] = password;
}

void FakeOscarServer::SetLoginError(uint16_t code) {
    std::lock_guard lock(mutex_);
    loginError_ = code;
}

void FakeOscarServer::SetOmitCookie(bool omit) {
    std::lock_guard lock(mutex_);
    omitCookie_ = omit;
}

void FakeOscarServer::SetAnswerRosterCheck(bool answer) {
    std::lock_guard lock(mutex_);
    answerRosterCheck_ = answer;
}

void FakeOscarServer::SetSnacScript(SnacScript script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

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
        header.sequence = ++connection.sequence;
        header.length = static_cast<uint16_t>(payload.Length());
        frame.raw.resize(FlapHeader::kSize);
        header.Encode(frame.raw.data());
        frame.raw.insert(frame.raw.end(), payload.Data(), payload.Data() + payload.Length());
        if (!WriteAll(connection.fd, frame.raw.data(), frame.raw.size())) {
            return false;
        }
    }
    frame.connection = connection.id;
    frame.role = connection.role.load();
    Decode(frame);
    Record(std::move(frame));
    return true;
}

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

bool FakeOscarServer::SendRawToBos(const std::vector<uint8_t>& bytes) {
    std::shared_ptr<Connection> bos;
    {
        std::lock_guard lock(mutex_);
        for (auto& connection : connections_) {
            if (connection->role.load() == OscarRole::Bos && !connection->closed.load()) {
                bos = connection;
            }
        }
    }
    if (!bos) {
        return false;
    }
    std::lock_guard lock(bos->sendMutex);
    return WriteAll(bos->fd, bytes.data(), bytes.size());
}

bool FakeOscarServer::SendToBos(uint8_t channel, const PacketBuilder& payload) {
    std::shared_ptr<Connection> bos;
    {
        std::lock_guard lock(mutex_);
        for (auto& connection : connections_) {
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
            snacs.push_back((uint32_t{frame.snac.family} << 16) | frame.snac.subtype);
        }
    }
    return snacs;
}

int FakeOscarServer::ConnectionCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(connections_.size());
}

bool FakeOscarServer::WaitFor(const std::function<bool(const std::vector<OscarFrame>&)>& done,
                              int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return done(frames_); });
}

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
    PacketBuilder hello;
    hello.AppendU32(1);
    Send(*connection, kFlapSignOn, hello);
    for (;;) {
        OscarFrame frame;
        if (connection->closed.load() || !ReadFrame(*connection, frame)) {
            break;
        }
        const bool firstSignOn =
            frame.channel == kFlapSignOn && connection->role.load() == OscarRole::Unknown;
        if (firstSignOn) {
            std::map<uint16_t, std::string> tlvs;
            OscarFrame::ParseTlvs(frame.payload, 4, tlvs);
            connection->role = tlvs.count(kTlvCookie) != 0 ? OscarRole::Bos : OscarRole::Login;
        }
        frame.role = connection->role.load();
        Record(frame);
        if (firstSignOn) {
            OnSignOn(*connection, frame);
        }
        if (frame.channel == kFlapSignOff && connection->role.load() == OscarRole::Login) {
            break;  // the client signed off: the login server closes the connection
        }
        if (frame.isSnac) {
            OnSnac(*connection, frame);
        }
    }
    connection->Close();
}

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
    if (error != 0) {
        reply.AppendTlvU16(kTlvErrorCode, error);
        return reply;
    }
    reply.AppendTlv(kTlvBosAddress, Address());
    bool omit = false;
    {
        std::lock_guard lock(mutex_);
        omit = omitCookie_;
    }
    if (!omit) {
        reply.AppendTlv(kTlvCookie, kCookie);
    }
    return reply;
}

void FakeOscarServer::OnSignOn(Connection& connection, const OscarFrame& frame) {
    std::map<uint16_t, std::string> tlvs;
    OscarFrame::ParseTlvs(frame.payload, 4, tlvs);
    if (connection.role.load() == OscarRole::Bos) {
        if (tlvs[kTlvCookie] != kCookie) {
            PacketBuilder error;
            error.AppendTlvU16(kTlvErrorCode, 5);
            Send(connection, kFlapSignOff, error);
            connection.Close();
            return;
        }
        PacketBuilder families;
        for (uint16_t family : {0x01, 0x02, 0x03, 0x04, 0x09, 0x0B, 0x13, 0x15}) {
            families.AppendU16(family);
        }
        SendSnac(connection, 0x01, 0x03, 0, families);
        return;
    }
    if (tlvs.count(0x8003) != 0) {
        connection.md5 = true;
        return;
    }
    // The roasted login: the whole request is in this frame, the answer goes on channel 4.
    const std::string uin = tlvs[kTlvScreenName];
    const std::string roasted = tlvs[kTlvRoastedPassword];
    const uint16_t error = CheckPassword(uin, [&](const std::string& password) {
        const std::string sent = password.substr(0, 8);
        if (roasted.size() != sent.size()) {
            return false;
        }
        for (size_t i = 0; i < sent.size(); ++i) {
            if (static_cast<uint8_t>(roasted[i] ^ sent[i]) != kRoastingTable[i % 16]) {
                return false;
            }
        }
        return true;
    });
    Send(connection, kFlapSignOff, LoginReply(uin, error));
}

void FakeOscarServer::OnSnac(Connection& connection, const OscarFrame& frame) {
    std::map<uint16_t, std::string> tlvs;
    if (connection.role.load() == OscarRole::Login) {
        OscarFrame::ParseTlvs(frame.snacData, 0, tlvs);
        if (frame.Is(0x17, 0x06)) {
            PacketBuilder key;
            key.AppendU16(static_cast<uint16_t>(kKey.size()));
            key.Append(kKey);
            SendSnac(connection, 0x17, 0x07, frame.snac.requestId, key);
        } else if (frame.Is(0x17, 0x02)) {
            const std::string uin = tlvs[kTlvScreenName];
            const std::string hash = tlvs[kTlvPasswordHash];
            const uint16_t error = CheckPassword(uin, [&](const std::string& password) {
                const Md5Digest expected = Md5LoginHash(kKey, password);
                return hash == std::string(expected.begin(), expected.end());
            });
            SendSnac(connection, 0x17, 0x03, frame.snac.requestId, LoginReply(uin, error));
        }
        return;
    }
    bool answerRoster = false;
    SnacScript script;
    {
        std::lock_guard lock(mutex_);
        answerRoster = answerRosterCheck_;
        script = script_;
    }
    if (frame.Is(0x13, 0x05) && answerRoster) {
        PacketBuilder unchanged;
        unchanged.AppendU32(0);
        unchanged.AppendU16(0);
        SendSnac(connection, 0x13, 0x0F, frame.snac.requestId, unchanged);
    }
    if (script) {
        script(*this, connection, frame);
    }
}

}  // namespace zavrik::test
