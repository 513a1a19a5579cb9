#pragma once
// Stream management of one XMPP account (urn:xmpp:sm:3): counting the stanzas each side
// handled, acknowledgements, the queue of sent stanzas the server has not acknowledged, and
// the resumption of a session after a reconnect, also by a later run of the program.
// An incoming stanza counts as handled only once what it brought is in the history file, so
// a server that is told h redelivers everything after it, and nothing before it.
// Threads: the inbound count and the resumption state belong to the connection thread;
// the outbound queue is guarded by outMutex_ (stanzas are sent from any thread).

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/Text.h"

namespace zavrik {

inline constexpr std::string_view kStreamManagementNamespace = "urn:xmpp:sm:3";

class StreamManagement {
public:
    // Sends bytes as they are, without counting; true when they left.
    using RawSend = std::function<bool(std::string_view)>;

    // Where the resumption state lives between runs of the program (a file of its own in
    // the profile's history folder); read once, on the first call.
    void UseStateFile(const std::string& path);

    // --- negotiation (connection thread)
    bool CanResume() const { return !id_.empty(); }
    AString ResumeRequest() const;
    static std::string_view EnableRequest();
    // <enable/> went out: our stanzas count from now on.
    void EnableSent();
    // The server's <enabled/>: a new session, counted from zero; id empty when it cannot
    // be resumed. `jid` is the session's full JID.
    void Enabled(std::string_view id, const AString& jid);
    // <resumed h/>: drops what the server has, returns the stanzas to send again.
    std::vector<AString> Resumed(uint32_t h);
    // <failed/> to a resume or an enable: the old session is gone. Returns the chat
    // messages it never acknowledged, for the new session to send.
    std::vector<AString> Failed();
    // The stream ended; the counts stay for a resumption.
    void StreamEnded();
    // The full JID of the session that can be resumed.
    const AString& SessionJid() const { return jid_; }

    // --- inbound (connection thread)
    bool Counting() const { return inbound_.load(); }
    // One stanza (message, presence, iq) was handled completely.
    void Handled();
    uint32_t HandledCount() const { return handled_.load(); }
    // Any thread (a clean close acknowledges before it goes).
    AString AckText() const;
    // An incoming record is about to be stored: the state file learns how a later run can
    // tell whether it reached the history file (`expected` after offset `from` in `file`,
    // relative to the data folder), before it can.
    void BeforeStore(const std::string& file, int64_t from, const AString& expected);

    // --- outbound (any thread)
    // Sends one stanza; counted and kept until acknowledged while management is on, and
    // followed by an ack request when none is outstanding.
    bool Send(std::string_view text, const RawSend& send);
    // The server's <a h/>.
    void Acknowledged(uint32_t h);
    size_t UnacknowledgedCount() const;
    bool OutboundCounting() const;

    // Forgets the session: a clean close, or a server that refused it.
    void Forget();

private:
    void LoadState();
    void SaveState(const std::string& pendingFile = {}, int64_t from = 0,
                   std::string_view expected = {});
    // Drops the queue's acknowledged head; outMutex_ is held.
    void DropAcknowledged(uint32_t h);

    std::string statePath_;
    bool loaded_ = false;

    AString id_;
    AString jid_;
    // Atomic because a clean close on another thread reads them for its last ack.
    std::atomic<bool> inbound_{false};
    std::atomic<uint32_t> handled_{0};

    mutable std::mutex outMutex_;
    bool outbound_ = false;  // the live stream counts our stanzas
    bool queued_ = false;    // unacked_ belongs to a session that may be resumed
    bool ackRequested_ = false;
    uint32_t acked_ = 0;
    std::deque<AString> unacked_;
};

}  // namespace zavrik
