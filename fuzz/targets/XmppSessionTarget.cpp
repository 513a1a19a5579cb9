#include "accounts/Profiles.h"
#include "core/Settings.h"
#include "fuzz/targets/EngineScene.h"
#include "fuzz/targets/FuzzTargets.h"
#include "fuzz/targets/LoopbackPeer.h"
#include "xmpp/XmppAccount.h"

namespace zavrik::fuzz {
namespace {

constexpr std::u16string_view kProfile = u"XMPP://fuzz@localhost";

// The connection loop would stop after negotiation unless a connection is wanted; the run
// is driven here on the fuzzing thread, so no connection thread ever starts.
class SessionAccount final : public XmppAccount {
public:
    int isConnectWanted() const override { return 1; }
};

// The profile the run reads, for the one call. PLAIN is allowed over the plain stream so
// that inputs reach the session table without TLS, and the token host is a closed port on
// this machine, so that no input makes the engine reach out.
class Profile {
public:
    explicit Profile(uint16_t port) {
        Settings& settings = GetSettings();
        settings.AddProfile(kProfile);
        settings.SetProfileEntry(kProfile, u"passw", u"pw");
        settings.SetProfileEntry(kProfile, kProfileServer,
                                 AsciiToWide("127.0.0.1:" + std::to_string(port)));
        settings.SetProfileEntry(kProfile, kProfileInsecure, u"1");
        settings.SetProfileEntry(kProfile, kProfileTokenHost, u"127.0.0.1:1");
    }
    ~Profile() { GetSettings().RemoveProfile(kProfile); }
};

}  // namespace

// The input is what an XMPP server sends, read off a real connection to 127.0.0.1 by the
// engine's own run: the stream header, negotiation through table A, the restart, and every
// stanza through table B; what the engine sends goes back over the connection.
int XmppSessionTarget(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), data ? size : 0);
    LoopbackPeer& peer = LoopbackPeer::Get();
    if (!peer.Serve(bytes)) {
        return 0;
    }
    {
        const TemporaryHome home;
        // A message would start a sound on a worker of its own for every input.
        const SettingForCall quiet(Setting::sound, 0);
        const Profile profile(peer.Port());
        SessionAccount account;
        account.SetProfileName(WString(kProfile));
        account.run();
        account.Connection().Close();
        peer.Finish();
        ForgetAccount(account);
    }
    return 0;
}

}  // namespace zavrik::fuzz
