#include "xmpp/StreamManagement.h"

#include <filesystem>
#include <fstream>

#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/Paths.h"
#include "xml/XmlText.h"
#include "xmpp/SaslCrypto.h"

namespace zavrik {

namespace {

constexpr std::string_view kAckRequest = "<r xmlns='urn:xmpp:sm:3'/>";

// Only these are counted on either side; nonzas (acks, SASL, stream headers) are not.
bool IsStanza(std::string_view text) {
    return text.starts_with("<message") || text.starts_with("<presence") || text.starts_with("<iq");
}

AString BytesOfHex(std::string_view hex) {
    AString out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int high = HexDigitValue(hex[i]);
        const int low = HexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0) {
            return {};
        }
        out += static_cast<char>((high << 4) | low);
    }
    return out;
}

}  // namespace

void StreamManagement::UseStateFile(const std::string& path) {
    if (loaded_ && path == statePath_) {
        return;
    }
    statePath_ = path;
    loaded_ = true;
    LoadState();
}

void StreamManagement::LoadState() {
    AString bytes;
    if (statePath_.empty() || !ReadWholeFile(statePath_, bytes)) {
        return;
    }
    AString file, expected;
    int64_t from = -1;
    uint32_t h = 0;
    AString id, jid;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == AString::npos) {
            end = bytes.size();
        }
        std::string_view line(bytes.data() + start, end - start);
        start = end + 1;
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        if (key == "id") {
            id = value;
        } else if (key == "jid") {
            jid = value;
        } else if (key == "h") {
            h = ParseDecimal(value);
        } else if (key == "file") {
            file = value;
        } else if (key == "from") {
            from = ParseDecimal(value);
        } else if (key == "record") {
            expected = BytesOfHex(value);
        }
    }
    if (id.empty()) {
        return;
    }
    // The record that was being stored when the last run ended: in the file, its stanza
    // was handled; otherwise the server still has it and sends it again.
    if (!file.empty() && from >= 0 && !expected.empty()) {
        AString history;
        if (ReadWholeFile(DataFolder() + file, history) &&
            history.find(expected, static_cast<size_t>(from)) != AString::npos) {
            ++h;
        }
    }
    id_ = std::move(id);
    jid_ = std::move(jid);
    handled_ = h;
}

void StreamManagement::SaveState(const std::string& pendingFile, int64_t from,
                                 std::string_view expected) {
    if (statePath_.empty()) {
        return;
    }
    if (id_.empty()) {
        std::error_code error;
        std::filesystem::remove(statePath_, error);
        return;
    }
    AString text = Format("id=%s\r\njid=%s\r\nh=%u\r\n", id_, jid_, handled_.load());
    if (!pendingFile.empty()) {
        text += Format("file=%s\r\nfrom=%d\r\nrecord=%s\r\n", pendingFile, from, Hex(expected));
    }
    // Written anew and renamed into place: a kill leaves the old state or the new one. A
    // state that cannot be written (full disk) leaves the old one, whose h is lower: the
    // server then sends again what came since, never less. It is written before every
    // stored message, so it is not flushed to the disk each time; the history appends
    // it describes are not either.
    const std::string temporary = statePath_ + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            std::error_code error;
            std::filesystem::remove(temporary, error);
            return;
        }
    }
    std::error_code error;
    std::filesystem::permissions(
        temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
        std::filesystem::perm_options::replace, error);
    std::filesystem::rename(temporary, statePath_, error);
}

AString StreamManagement::ResumeRequest() const {
    AString id = id_;
    XmlEscape(id);
    return Format("<resume xmlns='urn:xmpp:sm:3' h='%u' previd='%s'/>", handled_.load(), id);
}

std::string_view StreamManagement::EnableRequest() {
    return "<enable xmlns='urn:xmpp:sm:3' resume='true'/>";
}

void StreamManagement::EnableSent() {
    std::lock_guard lock(outMutex_);
    outbound_ = true;
    queued_ = true;
    ackRequested_ = false;
    acked_ = 0;
    unacked_.clear();
}

void StreamManagement::Enabled(std::string_view id, const AString& jid) {
    AString decoded(id);
    XmlUnescape(decoded);
    // An id that cannot go into one line of the state file is not kept.
    if (decoded.find_first_of("\r\n") != AString::npos) {
        decoded.clear();
    }
    id_ = std::move(decoded);
    jid_ = jid.find_first_of("\r\n") == AString::npos ? jid : AString();
    inbound_ = true;
    handled_ = 0;
    SaveState();
}

std::vector<AString> StreamManagement::Resumed(uint32_t h) {
    inbound_ = true;
    std::vector<AString> again;
    {
        std::lock_guard lock(outMutex_);
        if (!queued_) {
            // A new run of the program: nothing of ours is waiting, counting goes on from h.
            acked_ = h;
            unacked_.clear();
        } else {
            DropAcknowledged(h);
            acked_ = h;
        }
        outbound_ = true;
        queued_ = true;
        ackRequested_ = false;
        again.assign(unacked_.begin(), unacked_.end());
    }
    SaveState();
    return again;
}

std::vector<AString> StreamManagement::Failed() {
    std::vector<AString> messages;
    {
        std::lock_guard lock(outMutex_);
        for (const AString& text : unacked_) {
            // Presence and iq belong to the session that is gone; a chat message does not.
            if (text.starts_with("<message")) {
                messages.push_back(text);
            }
        }
        unacked_.clear();
        outbound_ = false;
        queued_ = false;
        ackRequested_ = false;
    }
    inbound_ = false;
    handled_ = 0;
    id_.clear();
    jid_.clear();
    SaveState();
    return messages;
}

void StreamManagement::StreamEnded() {
    inbound_ = false;
    std::lock_guard lock(outMutex_);
    outbound_ = false;
    ackRequested_ = false;
}

void StreamManagement::Forget() {
    id_.clear();
    jid_.clear();
    handled_ = 0;
    inbound_ = false;
    {
        std::lock_guard lock(outMutex_);
        outbound_ = false;
        queued_ = false;
        unacked_.clear();
    }
    SaveState();
}

void StreamManagement::Handled() {
    if (inbound_.load()) {
        handled_.fetch_add(1);
    }
}

AString StreamManagement::AckText() const {
    return Format("<a xmlns='urn:xmpp:sm:3' h='%u'/>", handled_.load());
}

void StreamManagement::BeforeStore(const std::string& file, int64_t from, const AString& expected) {
    if (inbound_.load() && !id_.empty()) {
        SaveState(file, from, expected);
    }
}

bool StreamManagement::Send(std::string_view text, const RawSend& send) {
    if (!IsStanza(text)) {
        return send(text);
    }
    std::lock_guard lock(outMutex_);
    if (!outbound_) {
        return send(text);
    }
    // Kept even when the send fails: the connection is gone, and a resumption sends it.
    unacked_.emplace_back(text);
    const bool sent = send(text);
    if (sent && !ackRequested_) {
        ackRequested_ = send(kAckRequest);
    }
    return sent;
}

void StreamManagement::DropAcknowledged(uint32_t h) {
    // Counts wrap at 2^32; the difference is what this acknowledgement adds.
    const uint32_t added = h - acked_;
    if (added > unacked_.size()) {
        return;  // more than we ever sent: a confused server, nothing is dropped on its word
    }
    unacked_.erase(unacked_.begin(), unacked_.begin() + static_cast<std::ptrdiff_t>(added));
    acked_ = h;
}

void StreamManagement::Acknowledged(uint32_t h) {
    std::lock_guard lock(outMutex_);
    ackRequested_ = false;
    if (outbound_) {
        DropAcknowledged(h);
    }
}

size_t StreamManagement::UnacknowledgedCount() const {
    std::lock_guard lock(outMutex_);
    return unacked_.size();
}

bool StreamManagement::OutboundCounting() const {
    std::lock_guard lock(outMutex_);
    return outbound_;
}

}  // namespace zavrik
