// The stanza tables and their handlers: negotiation (STARTTLS, SASL) and the bound
// session's start. Everything here runs on the connection thread.

#include <vector>

#include "core/Format.h"
#include "core/Strings.h"
#include "xml/XmlText.h"
#include "xmpp/SaslEncoding.h"
#include "xmpp/XmppDispatch.h"
#include "xmpp/XmppErrors.h"
#include "xmpp/XmppRun.h"
#include "xmpp/XmppTexts.h"

namespace zavrik {

namespace {

constexpr std::string_view kTlsNamespace = "urn:ietf:params:xml:ns:xmpp-tls";
constexpr std::string_view kStartTls = "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";

constexpr XmppHandler kNegotiation[] = {
    {"stream:stream", &XmppAccount::OnNothing},
    {"stream:features", &XmppAccount::OnFeatures},
    {"starttls", &XmppAccount::OnStartTls},
    {"proceed", &XmppAccount::OnProceed},
    {"failure", &XmppAccount::OnFailure},
    {"challenge", &XmppAccount::OnChallenge},
    {"success", &XmppAccount::OnSuccess},
    // A server that refuses the stream before log-in (unknown host, policy) says why here;
    // without this entry the refusal would be retried in silence.
    {"stream:error", &XmppAccount::OnStreamError},
};

constexpr XmppHandler kSession[] = {
    {"stream:stream", &XmppAccount::OnNothing},
    {"stream:features", &XmppAccount::OnBindFeatures},
    {"iq", &XmppAccount::OnIq},
    {"presence", &XmppAccount::OnPresence},
    {"message", &XmppAccount::OnMessage},
    {"stream:error", &XmppAccount::OnStreamError},
    {"enabled", &XmppAccount::OnSmEnabled},
    {"resumed", &XmppAccount::OnSmResumed},
    {"failed", &XmppAccount::OnSmFailed},
    {"r", &XmppAccount::OnAckRequest},
    {"a", &XmppAccount::OnAck},
};

}  // namespace

std::span<const XmppHandler> NegotiationHandlers() {
    return kNegotiation;
}

std::span<const XmppHandler> SessionHandlers() {
    return kSession;
}

bool Dispatch(std::span<const XmppHandler> table, XmppAccount& account, std::string_view name,
              const AString& elementText) {
    for (const XmppHandler& entry : table) {
        if (entry.name == name) {
            XmlDocument document;
            Parse(document, elementText);
            return (account.*entry.handle)(NthChild(Root(document), 0));
        }
    }
    return true;
}

bool XmppAccount::OnNothing(XmlRef) {
    return true;
}

bool XmppAccount::OnFeatures(XmlRef features) {
    if (!transport_.Encrypted()) {
        if (!IsNull(ChildByName(features, "starttls"))) {
            return SendStanza(kStartTls) != 0;
        }
        // Without encryption every message (and any mechanism's exchange) can be read on
        // the way: such a stream is used only when the profile says so.
        if (!run_->insecureAllowed) {
            return FailForGood(
                Format(GetStringView(kStringConnectionError), GetStringView(kTextNoEncryption)));
        }
    }
    const XmlRef mechanisms = ChildByName(features, "mechanisms");
    if (IsNull(mechanisms)) {
        return true;
    }
    std::vector<XmlRef> children;
    ChildrenByName(mechanisms, "mechanism", children);
    std::vector<std::string_view> offered;
    offered.reserve(children.size());
    for (const XmlRef child : children) {
        offered.push_back(FirstText(child).View());
    }
    const MechanismChoice choice =
        ChooseMechanism(offered, transport_.Encrypted(), run_->insecureAllowed);
    if (choice.mechanism == SaslMechanism::None) {
        return FailForGood(Format(GetStringView(kStringConnectionError),
                                  choice.refusedWithoutTls ? GetStringView(kTextNoEncryption)
                                                           : WStringView(u"DIGEST-MD5")));
    }
    return StartMechanism(choice.mechanism);
}

bool XmppAccount::OnStartTls(XmlRef) {
    if (transport_.Encrypted()) {
        return true;
    }
    return SendStanza(kStartTls) != 0;
}

bool XmppAccount::OnProceed(XmlRef) {
    if (transport_.Encrypted()) {
        EndWithNote(kTextProtocolViolation);  // a second TLS layer is nonsense: end the run
        return false;
    }
    note.Put(GetString(kStringXmppConnected));
    run_->negotiated = Negotiated::Proceed;
    return false;
}

bool XmppAccount::OnFailure(XmlRef failure) {
    if (SpanIs(Attribute(failure, "xmlns"), kTlsNamespace)) {
        return FailForGood(
            Format(GetStringView(kStringConnectionError), GetStringView(kTextStartTlsFailed)));
    }
    return FailForGood(GetString(kStringBadLogin));
}

bool XmppAccount::OnChallenge(XmlRef challenge) {
    Run& run = *run_;
    const AString decoded = Base64Decode(FirstText(challenge).View());
    if (run.mechanism == SaslMechanism::DigestMd5 && run.digest) {
        const DigestChallenge fields = ParseDigestChallenge(decoded);
        if (run.digestStep == 0) {
            run.digestStep = 1;
            return SendResponse(Base64Encode(run.digest->Reply(fields), true));
        }
        if (!run.digest->CheckRspauth(fields)) {
            return FailForGood(GetString(kStringBadLogin));
        }
        run.serverVerified = true;
        return SendResponse({});
    }
    if (run.scram) {
        if (run.scramStep == 0) {
            AString final;
            if (!run.scram->ClientFinal(decoded, final)) {
                return FailForGood(GetString(kStringBadLogin));
            }
            run.scramStep = 1;
            return SendResponse(Base64Encode(final, true));
        }
        // Some servers send the server-final message as a challenge of its own.
        if (!run.scram->CheckServerFinal(decoded)) {
            return FailForGood(GetString(kStringBadLogin));
        }
        run.serverVerified = true;
        return SendResponse({});
    }
    EndWithNote(kTextProtocolViolation);  // nothing of ours asks for a challenge
    return false;
}

bool XmppAccount::OnSuccess(XmlRef success) {
    Run& run = *run_;
    if (!run.serverVerified && (run.scram || run.digest)) {
        // The server's proof may ride on the success element instead of a challenge.
        const AString data = Base64Decode(FirstText(success).View());
        const bool proven = run.scram ? run.scram->CheckServerFinal(data)
                                      : run.digest->CheckRspauth(ParseDigestChallenge(data));
        if (!proven) {
            return FailForGood(GetString(kStringBadLogin));
        }
        run.serverVerified = true;
    }
    note.Put(GetString(kStringXmppConnected));
    run.negotiated = Negotiated::Success;
    return false;
}

bool XmppAccount::OnBindFeatures(XmlRef features) {
    // Servers may offer older versions beside it (sm:2 first, on Prosody).
    std::vector<XmlRef> offers;
    ChildrenByName(features, "sm", offers);
    run_->smOffered = false;
    for (const XmlRef offer : offers) {
        run_->smOffered |= SpanIs(Attribute(offer, "xmlns"), kStreamManagementNamespace);
    }
    if (run_->smOffered) {
        sm_.UseStateFile(StreamStatePath());
        if (sm_.CanResume()) {
            run_->resuming = true;
            SendRaw(sm_.ResumeRequest());
            return true;
        }
    }
    SendBind();
    return true;
}

bool XmppAccount::OnIq(XmlRef iq) {
    const XmlRef bind = ChildByName(iq, "bind");
    if (!IsNull(bind)) {
        AString jid(FirstText(ChildByName(bind, "jid")).View());
        XmlUnescape(jid);
        {
            std::lock_guard lock(jidMutex_);
            ownJid_ = std::move(jid);
        }
        SendStanza(
            Format("<iq type='set' id='%d'>"
                   "<session xmlns='urn:ietf:params:xml:ns:xmpp-session'/></iq>",
                   NextId()));
        // Online: from here on the keep-alive check watches the server.
        run_->guard.Stop();
        EnableStreamManagement();
        setState(kStateOnline);
        // A session that came online ends the run of failed attempts, so that a long-lived
        // connection's later drops are retried again.
        ResetFailedAttempts();
        requestRoster();
        SendOwnPresence();
        for (const AString& message : run_->resendAfterBind) {
            SendStanza(message);
        }
        run_->resendAfterBind.clear();
        note.Remove();
        return true;
    }
    return OnIqRequest(iq);
}

bool XmppAccount::OnStreamError(XmlRef error) {
    const std::string_view condition = ErrorCondition(error);
    const WString reason = ErrorReason(error);
    if (!reason.empty()) {
        note.PutFormat(GetStringView(kStringConnectionError), reason);
    }
    if (StreamErrorIsTransient(condition)) {
        // A server that shuts down or restarts is a lost connection: the connection loop
        // tries again with its usual pauses until the server is back.
        Log("stream error %s, reconnect", condition);
        return false;
    }
    return FailForGood({});
}

}  // namespace zavrik
