#include "xmpp/XmppAccount.h"

#include "accounts/Profiles.h"
#include "core/AccountFactory.h"
#include "core/Format.h"
#include "core/Settings.h"
#include "core/Strings.h"
#include "net/HttpsClient.h"
#include "xml/XmlText.h"
#include "xmpp/SaslEncoding.h"
#include "xmpp/XmppDispatch.h"
#include "xmpp/XmppRun.h"
#include "xmpp/XmppTexts.h"

namespace zavrik {

namespace {

constexpr std::string_view kDeclaration = "<?xml version='1.0' encoding='UTF-8'?>";
constexpr size_t kSchemeLength = 7;  // "XMPP://"

void CreateXmppAccount(const WString&, std::unique_ptr<Account>* slot) {
    *slot = std::make_unique<XmppAccount>();
}

bool StartsWithDeclaration(std::string_view token) {
    return TrimLeft(token).starts_with("<?xml");
}

}  // namespace

void RegisterXmppEngine() {
    RegisterAccountKind(&IsXmppProfileName, &CreateXmppAccount);
}

XmppAccount::XmppAccount() : transport_(Connection()) {}

XmppAccount::~XmppAccount() {
    StopConnectionThread();
}

WString XmppAccount::ProfileText(std::u16string_view key) const {
    WString value;
    GetSettings().GetProfileEntry(ProfileName(), key, value);
    return value;
}

AString XmppAccount::OwnJid() const {
    std::lock_guard lock(jidMutex_);
    return ownJid_;
}

bool XmppAccount::lastAttemptConnected() {
    return runOk_.load() != 0;
}

void XmppAccount::dropConnection() {
    // The user goes: a managed session ends with the server, or it would wait for a
    // resumption and contacts would see us online for minutes.
    if (isConnectWanted() == 0 && sm_.OutboundCounting()) {
        SendRaw(sm_.AckText());
        SendRaw("</stream:stream>");
    }
    SocketAccount::dropConnection();
    {
        std::lock_guard lock(fetchMutex_);
        if (fetching_ != nullptr) {
            fetching_->Abort();
        }
    }
    rosterNote_.Remove();
    Connection().ClearStatus();
}

size_t XmppAccount::SendStanza(std::string_view text) {
    Log("TAG send");
    if (!sm_.Send(text, [this](std::string_view bytes) { return SendRaw(bytes); })) {
        return 0;
    }
    return text.size();
}

bool XmppAccount::FailForGood(WString text) {
    if (!text.empty()) {
        note.Put(std::move(text));
    }
    Log("disconnect");
    StopRetrying();
    dropConnection();
    return false;
}

void XmppAccount::run() {
    runOk_.store(1);
    nextId_.store(0);
    {
        std::lock_guard lock(jidMutex_);
        ownJid_.clear();
    }
    const WString& profile = ProfileName();
    // JIDs travel as UTF-8, and so does the password: servers compare the bytes.
    const AString jid = profile.size() > kSchemeLength
                            ? WideToUtf8(WStringView(profile).substr(kSchemeLength))
                            : "";
    const size_t at = jid.find('@');
    if (at == AString::npos || at == 0) {
        FailForGood(GetString(kStringBadLogin));
        return;
    }
    auto run = std::make_unique<Run>(*this, transport_);
    run->user = jid.substr(0, at);
    run->domain = jid.substr(at + 1);
    run->password = WideToUtf8(Profiles::Password(profile));
    run->insecureAllowed = ParseDecimal(ProfileText(kProfileInsecure)) == 1;
    run->caFile = WideToUtf8(ProfileText(kProfileCaFile));
    WString server = ProfileText(kProfileServer);
    if (server.empty()) {
        server = Utf8ToWide(run->domain);
    }

    setState(kStateConnecting);
    note.PutFormat(GetStringView(kStringConnectingServer), server);
    if (!Connection().Open(WideToUtf8(server), kDefaultPort)) {
        runOk_.store(0);
        return;
    }
    // A disconnect that came while the socket did not exist yet had nothing to close; it
    // cleared the flag first, so either it closed this socket or the flag says so here.
    if (isConnectWanted() == 0) {
        Connection().Close();
        return;
    }
    const size_t colon = run->domain.rfind(':');
    if (colon != AString::npos && colon > 0) {
        run->domain.resize(colon);
    }
    run_ = std::move(run);
    run_->guard.Arm();

    bool open = OpenStream(true) && ReadServerHeader();
    while (open) {
        const Negotiated negotiated = Negotiate();
        if (isConnectWanted() == 0) {
            open = false;
        } else if (negotiated == Negotiated::Proceed) {
            open = SwitchToTls() && OpenStream(true) && ReadServerHeader();
        } else if (negotiated == Negotiated::Success) {
            open = OpenStream(run_->serverDeclaration) && ReadServerHeader();
            break;
        } else {
            open = false;
        }
    }
    if (open) {
        AString name, text;
        bool read;
        while ((read = run_->reader.ReadElement(name, text)) && Admissible(name)) {
            const bool more = Dispatch(SessionHandlers(), *this, name, text);
            // Counted after its handler: a message's record is in the file by now.
            if (name == "message" || name == "presence" || name == "iq") {
                sm_.Handled();
            }
            // Stored means the server may forget it: told at once, not at its next request,
            // so that a connection lost now leaves as little as possible to deliver twice.
            if (run_->storedRecord) {
                run_->storedRecord = false;
                SendRaw(sm_.AckText());
            }
            if (!more) {
                break;
            }
        }
        if (!read) {
            NoteReadEnd(text);
        }
    }
    sm_.StreamEnded();
    if (isConnectWanted() == 0) {
        sm_.Forget();
    }
    Connection().Close();
    transport_.Reset();
    run_.reset();
}

bool XmppAccount::OpenStream(bool declaration) {
    AString domain = run_->domain;
    XmlEscape(domain);
    const AString header = Format(
        "%s<stream:stream to='%s' xmlns='jabber:client' "
        "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>",
        declaration ? kDeclaration : std::string_view(), domain);
    return SendStanza(header) != 0;
}

bool XmppAccount::ReadServerHeader() {
    AString token;
    if (!run_->reader.ReadToken(token)) {
        return false;
    }
    run_->serverDeclaration = StartsWithDeclaration(token);
    return !run_->serverDeclaration || run_->reader.ReadToken(token);
}

XmppAccount::Negotiated XmppAccount::Negotiate() {
    run_->negotiated = Negotiated::No;
    AString name, text;
    while (run_->reader.ReadElement(name, text)) {
        if (!Admissible(name) || !Dispatch(NegotiationHandlers(), *this, name, text)) {
            return run_->negotiated;
        }
    }
    NoteReadEnd(text);
    return Negotiated::No;
}

void XmppAccount::EndWithNote(uint16_t reason) {
    note.Put(Format(GetStringView(kStringConnectionError), GetStringView(reason)));
    Log("stream ended by the client");
}

bool XmppAccount::Admissible(std::string_view name) {
    // Comments are harmless; a document type (and the entities it would define) has no
    // place in a stream, so the stream ends before anything could refer to it.
    if (name.starts_with('!') && !name.starts_with("!--")) {
        EndWithNote(kTextDocumentType);
        return false;
    }
    return true;
}

void XmppAccount::NoteReadEnd(std::string_view lastToken) {
    switch (run_->reader.LastFailure()) {
        case XmlStreamFailure::TooLarge:
            EndWithNote(kTextStanzaTooLarge);
            break;
        case XmlStreamFailure::NotAStanza:
            // The server's own end of the stream is a close, not a fault.
            if (TrimLeft(lastToken) != "</stream:stream>") {
                EndWithNote(kTextProtocolViolation);
            }
            break;
        case XmlStreamFailure::None:
        case XmlStreamFailure::Connection:
            break;  // the connection's own note, if any, says why
    }
}

bool XmppAccount::SwitchToTls() {
    // Bytes that came after "proceed" were not protected by the handshake that follows;
    // a server never sends any, someone in between might.
    if (run_->reader.BufferedBytes() != 0) {
        return FailForGood(
            Format(GetStringView(kStringConnectionError), GetStringView(kTextStartTlsFailed)));
    }
    TlsOptions options;
    options.caFile = run_->caFile;
    // The certificate must name the JID's domain, whatever host the profile connects to.
    if (transport_.StartTls(run_->domain, options)) {
        return true;
    }
    if (run_->guard.Fired()) {
        return false;  // the handshake got no answer: the guard's note says so; retried
    }
    note.Remove();
    if (!Connection().status.Empty()) {
        // A certificate that does not fit will not fit in three seconds either.
        StopRetrying();
    }
    return false;
}

bool XmppAccount::SendAuth(std::string_view mechanism, std::string_view payload) {
    if (payload.empty()) {
        return SendStanza(Format("<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='%s'/>",
                                 mechanism)) != 0;
    }
    return SendStanza(Format("<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='%s'>%s"
                             "</auth>",
                             mechanism, payload)) != 0;
}

bool XmppAccount::SendResponse(std::string_view payload) {
    if (payload.empty()) {
        return SendStanza("<response xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>") != 0;
    }
    return SendStanza(Format("<response xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>%s</response>",
                             payload)) != 0;
}

bool XmppAccount::StartMechanism(SaslMechanism chosen) {
    Run& run = *run_;
    run.mechanism = chosen;
    AString payload;
    switch (chosen) {
        case SaslMechanism::DigestMd5: {
            AString cnonce = NewDigestCnonce();
            if (cnonce.empty()) {
                return false;
            }
            run.digestStep = 0;
            run.digest = std::make_unique<DigestMd5Client>(run.user, run.password, run.domain,
                                                           std::move(cnonce));
            break;  // the server's challenge comes first
        }
        case SaslMechanism::ScramSha256:
        case SaslMechanism::ScramSha1: {
            AString nonce = NewScramNonce();
            if (nonce.empty()) {
                return false;
            }
            note.Put(GetString(kStringCheckingPassword));
            const SaslHash hash =
                chosen == SaslMechanism::ScramSha256 ? SaslHash::Sha256 : SaslHash::Sha1;
            run.scramStep = 0;
            run.scram =
                std::make_unique<ScramClient>(hash, run.user, run.password, std::move(nonce));
            payload = Base64Encode(run.scram->ClientFirst(), true);
            break;
        }
        case SaslMechanism::Plain: {
            note.Put(GetString(kStringCheckingPassword));
            AString message;
            message += '\0';
            message += run.user;
            message += '\0';
            message += run.password;
            payload = Base64Encode(message, true);
            break;
        }
        case SaslMechanism::GoogleToken: {
            note.Put(GetString(kStringCheckingPassword));
            payload = FetchGoogleToken();
            if (payload.empty() && (isConnectWanted() == 0 || run.guard.Fired())) {
                // The user disconnected, or the fetch got no answer in time: no verdict on
                // the password.
                return false;
            }
            if (payload.empty()) {
                return FailForGood(GetString(kStringBadLogin));
            }
            break;
        }
        case SaslMechanism::None:
            return false;
    }
    return SendAuth(MechanismName(chosen), payload);
}

}  // namespace zavrik
