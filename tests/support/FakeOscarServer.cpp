#include "tests/support/FakeOscarServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>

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
    // BOS connections: set by the reading thread, read by others under the server's mutex.
    std::string uin;
    bool ready = false;
    uint32_t statusWord = 0;
    std::string capabilities;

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
    if (connection->role.load() == OscarRole::Bos && !stopping_.load()) {
        AnnounceOffline(*connection);
    }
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
        // The BOS server learns the account from the cookie.
        reply.AppendTlv(kTlvCookie, std::string(kCookie) + uin);
    }
    return reply;
}

void FakeOscarServer::OnSignOn(Connection& connection, const OscarFrame& frame) {
    std::map<uint16_t, std::string> tlvs;
    OscarFrame::ParseTlvs(frame.payload, 4, tlvs);
    if (connection.role.load() == OscarRole::Bos) {
        const std::string& cookie = tlvs[kTlvCookie];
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
    if ((frame.Is(0x13, 0x05) && answerRoster) || frame.Is(0x13, 0x04)) {
        AnswerRoster(connection, frame.snac.requestId, frame.Is(0x13, 0x05));
    } else {
        Relay(connection, frame);
    }
    if (script) {
        script(*this, connection, frame);
    }
}

namespace {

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
    rest = reader.Cursor();
    return true;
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

void FakeOscarServer::SetRoster(const std::string& uin, std::vector<RosterEntry> items,
                                uint32_t modified, size_t perSnac) {
    std::lock_guard lock(mutex_);
    rosters_[uin] = RosterData{std::move(items), modified, perSnac};
}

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

PacketBuilder FakeOscarServer::RosterReplyData(const std::vector<RosterEntry>& items, bool last,
                                               uint32_t modified) {
    PacketBuilder data;
    data.AppendU8(0);  // version
    data.AppendU16(static_cast<uint16_t>(items.size()));
    for (const RosterEntry& item : items) {
        PacketBuilder tlvs;
        if (item.awaiting) {
            tlvs.AppendTlv(0x0066, 0, nullptr);
        }
        if (!item.alias.empty()) {
            tlvs.AppendTlv(0x0131, item.alias);
        }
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

std::shared_ptr<FakeOscarServer::Connection> FakeOscarServer::OnlineConnection(
    const std::string& uin) const {
    std::lock_guard lock(mutex_);
    for (const auto& connection : connections_) {
        if (connection->role.load() == OscarRole::Bos && !connection->closed.load() &&
            connection->ready && connection->uin == uin) {
            return connection;
        }
    }
    return nullptr;
}

std::vector<std::shared_ptr<FakeOscarServer::Connection>> FakeOscarServer::OtherOnline(
    const Connection& self) const {
    std::vector<std::shared_ptr<Connection>> others;
    std::lock_guard lock(mutex_);
    for (const auto& connection : connections_) {
        if (connection.get() != &self && connection->role.load() == OscarRole::Bos &&
            !connection->closed.load() && connection->ready && connection->uin != self.uin) {
            others.push_back(connection);
        }
    }
    return others;
}

PacketBuilder FakeOscarServer::OnlineNotice(Connection& connection) const {
    std::lock_guard lock(mutex_);
    PacketBuilder notice;
    AppendUin(notice, connection.uin);
    notice.AppendU16(0);  // warning level
    notice.AppendU16(connection.capabilities.empty() ? 1 : 2);
    notice.AppendTlvU32(0x0006, connection.statusWord);
    if (!connection.capabilities.empty()) {
        notice.AppendTlv(0x000D, connection.capabilities);
    }
    return notice;
}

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
        connection.ready = false;
        uin = connection.uin;
    }
    PacketBuilder notice;
    AppendUin(notice, uin);
    notice.AppendU16(0);
    notice.AppendU16(0);
    for (const auto& other : OtherOnline(connection)) {
        SendSnac(*other, 0x03, 0x0C, 0x80000000, notice);
    }
}

bool FakeOscarServer::Relay(Connection& connection, const OscarFrame& frame) {
    const std::vector<uint8_t>& data = frame.snacData;
    std::vector<uint8_t> cookie;
    uint16_t channel = 0;
    std::string target;
    size_t rest = 0;
    const std::string from = [&] {
        std::lock_guard lock(mutex_);
        return connection.uin;
    }();
    if (frame.Is(0x01, 0x1E)) {
        std::map<uint16_t, std::string> tlvs;
        OscarFrame::ParseTlvs(data, 0, tlvs);
        const std::string& word = tlvs[0x0006];
        if (word.size() == 4) {
            std::lock_guard lock(mutex_);
            connection.statusWord = (uint32_t{static_cast<uint8_t>(word[0])} << 24) |
                                    (uint32_t{static_cast<uint8_t>(word[1])} << 16) |
                                    (uint32_t{static_cast<uint8_t>(word[2])} << 8) |
                                    static_cast<uint8_t>(word[3]);
        }
        AnnounceOnline(connection);
    } else if (frame.Is(0x02, 0x04)) {
        std::map<uint16_t, std::string> tlvs;
        OscarFrame::ParseTlvs(data, 0, tlvs);
        {
            std::lock_guard lock(mutex_);
            connection.capabilities = tlvs[0x0005];
        }
        AnnounceOnline(connection);
    } else if (frame.Is(0x01, 0x02)) {
        {
            std::lock_guard lock(mutex_);
            connection.ready = true;
        }
        AnnounceOnline(connection);
        for (const auto& other : OtherOnline(connection)) {
            SendSnac(connection, 0x03, 0x0B, 0x80000000, OnlineNotice(*other));
        }
    } else if (frame.Is(0x04, 0x06)) {
        RelayMessage(connection, frame);
    } else if (frame.Is(0x04, 0x10)) {
        SendOfflineMessages(connection, frame.snac.requestId);
    } else if (frame.Is(0x15, 0x02)) {
        PacketReader reader(data.data(), data.size());
        TlvHeader tlv;
        uint16_t length = 0;
        uint32_t uin = 0;
        uint16_t type = 0;
        if (reader.ReadTlvHeader(tlv) && tlv.type == 1 && reader.ReadU16Le(length) &&
            reader.ReadU32Le(uin) && reader.ReadU16Le(type) && type == 0x003E &&
            std::to_string(uin) == from) {
            std::lock_guard lock(mutex_);
            offline_.erase(from);
        }
    } else if ((frame.Is(0x04, 0x0B) || frame.Is(0x04, 0x14)) &&
               ReadEnvelope(data, cookie, channel, target, rest)) {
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
        stamp = offlineTime_ != 0 ? offlineTime_ : static_cast<uint32_t>(std::time(nullptr));
        requestId = 0x80000000 | ++serverRequests_;
    }
    auto peer = OnlineConnection(target);
    if (peer) {
        PacketBuilder out;
        out.Append(cookie.data(), cookie.size());
        out.AppendU16(channel);
        AppendUin(out, from);
        out.AppendU16(0);  // warning level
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

}  // namespace zavrik::test
