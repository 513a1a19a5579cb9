#pragma once
// The XMPP engine of one profile ("XMPP://user@domain"): one connection run opens the
// stream, negotiates STARTTLS and SASL, restarts the stream, binds the resource, starts
// the session and reads stanzas until the stream ends.
// Threads: run, every stanza handler and the token fetch run on the connection thread;
// SendStanza and dropConnection may run on any thread. jidMutex_ guards ownJid_,
// fetchMutex_ the running token fetch's client;
// counters and flags are atomics; the run's negotiation state belongs to the connection
// thread alone.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "accounts/SocketAccount.h"
#include "core/Text.h"
#include "xml/XmlDocument.h"
#include "xmpp/StreamManagement.h"
#include "xmpp/XmppReceipts.h"
#include "xmpp/XmppResources.h"
#include "xmpp/XmppTransport.h"

namespace zavrik {

class HttpsClient;
enum class SaslMechanism;

// Registers the XMPP kind ("XMPP://...") with the AccountFactory. Called once at
// start-up; again does nothing.
void RegisterXmppEngine();

// Profile keys the engine reads besides "passw" and "server".
inline constexpr std::u16string_view kProfileInsecure = u"insecure";
inline constexpr std::u16string_view kProfileCaFile = u"cafile";
inline constexpr std::u16string_view kProfileTokenHost = u"tokenhost";
inline constexpr std::u16string_view kDefaultTokenHost = u"www.google.com";

class XmppAccount : public SocketAccount {
public:
    static constexpr uint16_t kDefaultPort = 5222;
    static constexpr std::string_view kResource = "ZAVRIK!";
    static constexpr size_t kMaxTokenResponse = 24576;

    XmppAccount();
    ~XmppAccount() override;

    void run() override;
    void dropConnection() override;
    bool lastAttemptConnected() override;

    // The roster, presence and chat operations (XmppRoster.cpp); the senders run on the
    // user-interface thread, sendKeepAlive on the Watchdog.
    int requestRoster() override;
    int contactAction(int action, const WString& contact, const WString& text) override;
    int sendMessage(const WString& contact, const WString& text, uint32_t reference,
                    int flag) override;
    void setStatus(int status) override;
    void sendKeepAlive() override;
    void requestXStatusDetails(const WString& contact) override;
    void requestStatusMessage(const WString& contact) override;

    // Sends one stanza whole; logs "TAG send" (never the text) and counts the bytes.
    // Returns the number of bytes sent, 0 when the send failed.
    size_t SendStanza(std::string_view text);
    // The iq id to use now; each call moves the counter on.
    uint16_t NextId() { return nextId_.fetch_add(1); }

    // The full JID the server bound; empty until then.
    AString OwnJid() const;
    StatusNote& RosterNote() { return rosterNote_; }

    // The stanza handlers of the two dispatch tables; `stanza` is the document's first
    // node. Each returns false to end its read loop.
    bool OnNothing(XmlRef stanza);
    bool OnFeatures(XmlRef stanza);
    bool OnStartTls(XmlRef stanza);
    bool OnProceed(XmlRef stanza);
    bool OnFailure(XmlRef stanza);
    bool OnChallenge(XmlRef stanza);
    bool OnSuccess(XmlRef stanza);
    bool OnBindFeatures(XmlRef stanza);
    bool OnIq(XmlRef stanza);
    bool OnStreamError(XmlRef stanza);
    bool OnPresence(XmlRef stanza);
    bool OnMessage(XmlRef stanza);
    // Stream management (XmppStreamHandlers.cpp).
    bool OnSmEnabled(XmlRef stanza);
    bool OnSmResumed(XmlRef stanza);
    bool OnSmFailed(XmlRef stanza);
    bool OnAckRequest(XmlRef stanza);
    bool OnAck(XmlRef stanza);

    // Every incoming record goes through here. With stream management on, the stanza that
    // brought it counts as handled only once the record is in the history file: this
    // returns after the append (or when the account stops), so the acknowledgement that
    // follows never covers a record a crash could lose. `time` is when it was sent (a
    // delayed message's stamp), 0 for now; `notify` false stores it without a sound or
    // pop-up. True when the record was taken and, with stream management on, written:
    // only such a message is answered with a receipt.
    bool ReceiveIncoming(WStringView sender, WStringView text, uint32_t type, double time = 0,
                         bool notify = true);

    // The user's presence as the status asks: broadcast, or for invisible an unavailable
    // presence to each roster contact.
    void SendOwnPresence();

private:
    struct Run;
    enum class Negotiated { No, Proceed, Success };

    // The stream header (with or without the declaration) and the server's answer.
    bool OpenStream(bool declaration);
    bool ReadServerHeader();
    // Reads and dispatches table A until it ends; what ended it.
    Negotiated Negotiate();
    bool SwitchToTls();
    bool StartMechanism(SaslMechanism mechanism);
    bool SendAuth(std::string_view mechanism, std::string_view payload);
    bool SendResponse(std::string_view payload);
    // The final stop after a failure that retrying cannot mend: the note, then the
    // connection loop ends (what disconnect does, without waiting for this very thread).
    bool FailForGood(WString text);
    // Why the client ends the stream, on the status line (string 132 with `reason`).
    void EndWithNote(uint16_t reason);
    // False (with the note) for a top-level item the stream may not carry.
    bool Admissible(std::string_view name);
    void NoteReadEnd(std::string_view lastToken);
    AString FetchGoogleToken();

    WString ProfileText(std::u16string_view key) const;
    // A roster result or push; every other iq request gets its answer here.
    void MergeRoster(XmlRef query);
    bool OnIqRequest(XmlRef iq);
    // Receipts and bounces of our messages, and receipts we owe (XmppReceipts.cpp).
    void OnReceipt(XmlRef received, XmlRef message, const WString& sender);
    void OnBounce(XmlRef message, const WString& sender);
    void SendReceipt(XmlRef message);
    // True when a stanza's "from" is absent or is this account's bare JID (or, with
    // `orThisResource`, the full JID bound here).
    bool FromOwnAccount(XmlRef stanza, bool orThisResource) const;
    AString OwnBareJid() const;
    // Stream management's part of the session start (XmppStreamHandlers.cpp).
    bool SendRaw(std::string_view text);
    bool SendBind();
    void EnableStreamManagement();
    std::string StreamStatePath() const;
    void RestoreContactPresence();

    XmppTransport transport_;
    StreamManagement sm_;
    std::atomic<uint16_t> nextId_{0};
    std::atomic<uint32_t> runOk_{1};

    mutable std::mutex jidMutex_;
    AString ownJid_;

    StatusNote rosterNote_;
    XmppResources resources_;
    XmppReceipts receipts_;
    // The token fetch in progress, so that a drop can end it: the accounts service may
    // keep a request waiting as long as it likes.
    class FetchRegistration;
    std::mutex fetchMutex_;
    HttpsClient* fetching_ = nullptr;

    // Set for the duration of run.
    std::unique_ptr<Run> run_;
};

}  // namespace zavrik
