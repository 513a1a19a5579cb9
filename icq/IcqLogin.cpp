// The login half of the engine: the login server, its challenge or roasted sign-on, the
// reply with the BOS address and cookie, and the hand-over to the BOS connection.

#include "core/Format.h"
#include "core/Settings.h"
#include "core/Strings.h"
#include "icq/FrameLoop.h"
#include "icq/IcqAccount.h"
#include "icq/LoginCredentials.h"
#include "icq/LoginErrors.h"
#include "icq/LoginPackets.h"

namespace zavrik {
namespace {

constexpr uint16_t kStringConnectingLogin = 133;
constexpr uint16_t kStringConnectingBos = 134;
constexpr uint16_t kStringCheckingPassword = 135;
constexpr uint16_t kStringBosFailed = 62005;

}  // namespace

class LoginFrames final : public FrameHandler {
public:
    explicit LoginFrames(IcqAccount& account) : account_(account) {}

    void OnReceived(size_t bytes) override { account_.AddBytesIn(static_cast<uint32_t>(bytes)); }
    void OnFrame() override { account_.NoteActivity(); }

    FrameAction OnSignOn(PacketReader& reader) override {
        if (reader.Size() < 4) {
            return FrameAction::Continue;
        }
        const AString uin = account_.Uin();
        // Armed before the request goes out, so that the answer can never come first. A
        // server without the MD5 login may never answer the key request.
        account_.AwaitAnswer();
        if (GetSettings().IsOn(Setting::md5login)) {
            account_.SendFrame(kFlapSignOn, Md5SignOnFrame());
            account_.SendSnac(0x17, 0x06, 0, KeyRequest(uin), 0);
        } else {
            account_.SendFrame(kFlapSignOn, RoastedSignOnFrame(uin, account_.Password()));
        }
        return FrameAction::Continue;
    }

    FrameAction OnSnac(PacketReader& reader, const SnacHeader& snac) override {
        if (snac.family != 0x17) {
            return FrameAction::Continue;
        }
        if (snac.subtype == 0x07) {
            AString key;
            if (reader.ReadString16(key) && !key.empty()) {
                const Md5Digest hash = Md5LoginHash(key, account_.Password());
                account_.AwaitAnswer();
                account_.SendSnac(0x17, 0x02, 0, Md5LoginRequest(account_.Uin(), hash), 0);
            }
            return FrameAction::Continue;
        }
        if (snac.subtype == 0x03) {
            const LoginReply reply = ParseLoginReply(reader);
            if (!Accept(reply)) {
                return FrameAction::Stop;
            }
            account_.SendSignOff();
            end_ = account_.ConnectAndRunBos();
            handedOver_ = true;
            return FrameAction::Stop;
        }
        return FrameAction::Continue;
    }

    // The roasted login's reply comes on channel 4. After our sign-off the login
    // connection has nothing more to say: close it and go on to the BOS server at once
    // rather than wait for the server to close first (real servers keep it open).
    FrameAction OnSignOff(PacketReader& reader) override {
        const LoginReply reply = ParseLoginReply(reader);
        if (!Accept(reply)) {
            return FrameAction::Stop;
        }
        account_.SendSignOff();
        account_.Connection().Close();
        bosPending_ = true;
        return FrameAction::Stop;
    }

    IcqAccount::SessionEnd Finish() {
        if (bosPending_ && !handedOver_) {
            return account_.ConnectAndRunBos();
        }
        if (!handedOver_ && !rejected_) {
            account_.NoteLoopEnd();
        }
        return end_;
    }

private:
    // False when the reply rejects the login (or cannot be read).
    bool Accept(const LoginReply& reply) {
        account_.StoreLoginReply(reply);
        if (reply.outcome == LoginReply::Outcome::Rejected) {
            rejected_ = true;
            end_ = account_.HandleLoginError(reply.errorCode);
            return false;
        }
        return reply.outcome == LoginReply::Outcome::Accepted;
    }

    IcqAccount& account_;
    IcqAccount::SessionEnd end_ = IcqAccount::SessionEnd::Retry;
    bool bosPending_ = false;
    bool handedOver_ = false;
    bool rejected_ = false;
};

bool IcqAccount::ConnectLoginServer() {
    Settings& settings = GetSettings();
    WString list;
    if (!settings.GetProfileEntry(ProfileName(), u"server", list) || list.empty()) {
        list = settings.GetText(Setting::ICQservers);
    }
    const LoginServerChoice choice =
        ChooseLoginServer(list, settings.Get(Setting::ICQSever), rotation_.load() != 0);
    settings.Set(Setting::ICQSever, choice.index);
    if (choice.rotated) {
        settings.SetDirty();
    }
    rotation_.store(1);
    note.PutFormat(GetStringView(kStringConnectingLogin), Utf8ToWide(choice.host));
    setState(kStateConnecting);
    bool connected = Connection().Open(choice.host, kLoginPort);
    // A disconnect that came while the socket was being made found nothing to close.
    if (connected && isConnectWanted() == 0) {
        Connection().Close();
        connected = false;
    }
    note.Remove();
    loginConnected_.store(connected ? 1 : 0);
    return connected;
}

IcqAccount::SessionEnd IcqAccount::RunLoginLoop() {
    AwaitAnswer();  // the server's hello
    note.Put(GetString(kStringCheckingPassword));
    setState(kStateConnecting);
    SeedSequence();
    LoginFrames frames(*this);
    TcpConnection& connection = Connection();
    RunFrameLoop([&connection](void* buffer,
                               size_t length) { return connection.ReceiveExact(buffer, length); },
                 frames);
    return frames.Finish();
}

void IcqAccount::StoreLoginReply(const LoginReply& reply) {
    std::lock_guard lock(sessionMutex_);
    // A cookie or address left from an earlier reply must never carry a later attempt
    // whose reply lacks them.
    bosAddress_ = reply.bosAddress;
    cookie_ = reply.cookie;
    hasCookie_ = reply.hasCookie;
}

IcqAccount::SessionEnd IcqAccount::HandleLoginError(uint16_t code) {
    Connection().Close();
    if (code != 0) {
        NoteLoginRefused();
    }
    const LoginError* error = FindLoginError(code);
    if (error == nullptr) {
        return SessionEnd::Retry;
    }
    note.Put(GetString(error->stringId));
    setState(kStateFailed);
    return error->final ? SessionEnd::FinalStop : SessionEnd::Retry;
}

bool IcqAccount::SendSignOff() {
    return SendFrame(kFlapSignOff, PacketBuilder());
}

IcqAccount::SessionEnd IcqAccount::ConnectAndRunBos() {
    bool hasCookie = false;
    Cookie(&hasCookie);
    const AString address = BosAddress();
    if (address.empty() || Uin().empty() || !hasCookie || isConnectWanted() == 0) {
        return SessionEnd::Retry;
    }
    note.PutFormat(GetStringView(kStringConnectingBos), Utf8ToWide(address));
    setState(kStateConnecting);
    AwaitAnswer();  // the connect, then the BOS server's hello
    if (!Connection().Open(address, 0)) {
        note.Put(GetString(kStringBosFailed));
        setState(kStateFailed);
        return SessionEnd::Retry;
    }
    if (isConnectWanted() == 0) {
        Connection().Close();
        return SessionEnd::Retry;
    }
    return RunBosLoop();
}

}  // namespace zavrik
