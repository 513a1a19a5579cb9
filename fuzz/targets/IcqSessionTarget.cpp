#include "fuzz/targets/EngineScene.h"
#include "fuzz/targets/FuzzTargets.h"
#include "fuzz/targets/LoopbackPeer.h"
#include "icq/FrameLoop.h"
#include "icq/IcqAccount.h"
#include "icq/LoginErrors.h"
#include "icq/LoginPackets.h"

namespace zavrik::fuzz {
namespace {

// The frames a login server and then a BOS server send, as the engine's own handlers
// take them: the login family's key and reply, the channel-4 farewell, and every other
// SNAC through the BOS table into the account.
class SessionFrames final : public FrameHandler {
public:
    explicit SessionFrames(IcqAccount& account) : account_(account) {}

    void OnReceived(size_t bytes) override { account_.AddBytesIn(static_cast<uint32_t>(bytes)); }
    void OnFrame() override { account_.NoteActivity(); }

    FrameAction OnSignOn(PacketReader& reader) override {
        if (reader.Size() >= 4) {
            account_.SendFrame(kFlapSignOn, CookieFrame("cookie"));
        }
        return FrameAction::Continue;
    }

    FrameAction OnSnac(PacketReader& reader, const SnacHeader& snac) override {
        if (snac.family == 0x17 && snac.subtype == 0x07) {
            AString key;
            if (reader.ReadString16(key) && !key.empty()) {
                account_.SendSnac(0x17, 0x02, 0,
                                  Md5LoginRequest(account_.Uin(), Md5LoginHash(key, "pw")), 0);
            }
            return FrameAction::Continue;
        }
        if (snac.family == 0x17 && snac.subtype == 0x03) {
            return Reply(reader);
        }
        const SnacHandler handler = IcqAccount::Dispatcher().Find(snac.family, snac.subtype);
        if (handler != nullptr) {
            (account_.*handler)(reader, snac);
        }
        ZAVRIK_FUZZ_CHECK(reader.Cursor() <= reader.Size());
        return FrameAction::Continue;
    }

    FrameAction OnSignOff(PacketReader& reader) override { return Reply(reader); }

private:
    FrameAction Reply(PacketReader& reader) {
        const LoginReply reply = ParseLoginReply(reader);
        ZAVRIK_FUZZ_CHECK(reader.Cursor() <= reader.Size());
        if (reply.outcome == LoginReply::Outcome::Rejected) {
            FindLoginError(reply.errorCode);
            return FrameAction::Stop;
        }
        return FrameAction::Continue;
    }

    IcqAccount& account_;
};

}  // namespace

// The input is what an OSCAR server sends on a connection, read off a real connection to
// 127.0.0.1 by the frame loop the engine runs; what the handlers send goes back over it.
int IcqSessionTarget(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), data ? size : 0);
    LoopbackPeer& peer = LoopbackPeer::Get();
    if (!peer.Serve(bytes)) {
        return 0;
    }
    {
        const TemporaryHome home;
        // A message would start a sound on a worker of its own for every input.
        const SettingForCall quiet(Setting::sound, 0);
        IcqAccount account;
        account.SetProfileName(u"ICQ://100");
        account.SetCredentials(u"100", u"pw");
        TcpConnection& connection = account.Connection();
        if (connection.OpenDirect("127.0.0.1", peer.Port())) {
            SessionFrames frames(account);
            RunFrameLoop(
                [&connection](void* buffer, size_t length) {
                    return connection.ReceiveExact(buffer, length);
                },
                frames);
        }
        connection.Close();
        peer.Finish();
        ForgetAccount(account);
    }
    return 0;
}

}  // namespace zavrik::fuzz
