// User details through the meta family and the white-pages search through the directory
// family: the requests, the reply dispatch and applying details to a Contact.

#include <algorithm>
#include <string>

#include "accounts/ContactStore.h"
#include "core/Clock.h"
#include "core/Events.h"
#include "icq/DetailsCodec.h"
#include "icq/IcqAccount.h"

namespace zavrik {
namespace {

// These four values travel little-endian inside TLV 1, unlike the SNAC header and TLV fields
// around them; OnMetaReply and SendDetailsRequest depend on that byte order.
constexpr uint16_t kMetaDetailsRequest = 0x07D0;
constexpr uint16_t kMetaDetailsReply = 0x07DA;
constexpr uint16_t kMetaOfflineDone = 0x0042;
constexpr uint16_t kFullDetails = 0x04B2;
constexpr uint16_t kShortDetails = 0x04BA;

}  // namespace

// Asks for the full record. Offline it returns 0 before anything is registered, so no window is
// left waiting for a timeout.
int IcqAccount::requestDetails(const WString& contact) {
    if (!isOnline()) {
        return 0;
    }
    return SendDetailsRequest(ParseDecimal(contact), true) ? 1 : 0;
}

// Goes straight to SendDetailsRequest, past the queue and its budget; bulk callers use
// QueueShortDetails instead.
bool IcqAccount::RequestShortDetails(std::string_view uin) {
    return SendDetailsRequest(ParseDecimal(uin), false);
}

size_t IcqAccount::PendingDetailsCount() const {
    std::lock_guard lock(detailsMutex_);
    return detailsRequests_.size();
}

size_t IcqAccount::LackingDetailsCount() const {
    std::lock_guard lock(detailsMutex_);
    return lackingDetails_.size();
}

size_t IcqAccount::QueuedDetailsCount() const {
    std::lock_guard lock(detailsMutex_);
    return detailsQueue_.size();
}

// Zero stands for no pause. A pause whose time has run out still counts here until
// SendPacedDetails, a rate change or EndRequests sets it back to zero.
bool IcqAccount::RateLimited() const {
    std::lock_guard lock(detailsMutex_);
    return ratePauseUntil_ != 0;
}

bool IcqAccount::IsDetailsRequestPending(uint32_t uin) const {
    std::lock_guard lock(detailsMutex_);
    return std::any_of(detailsRequests_.begin(), detailsRequests_.end(),
                       [uin](const DetailsRequest& entry) { return entry.uin == uin; });
}

bool IcqAccount::LacksName(const Contact& contact) {
    // The display name falls back to the UIN, so a contact without a name is one without a
    // "name" property.
    return contact.Property(u"name").empty();
}

// Remembers a nameless contact in lackingDetails_, where it stays until ApplyDetails gets an
// answer for it. The set outlives EndRequests, so AskLackingDetails can ask again in the next
// session.
void IcqAccount::NoteLackingDetails(const Contact& contact) {
    if (!LacksName(contact) || contact.HasFlag(kContactDetailsReceived)) {
        return;
    }
    const uint32_t uin = ParseDecimal(contact.Identifier());
    // An identifier that gives 0 is no UIN that could be asked for.
    if (uin == 0) {
        return;
    }
    {
        std::lock_guard lock(detailsMutex_);
        // insert reports false for a UIN noted before, so a contact seen repeatedly is queued from
        // here only once.
        if (!lackingDetails_.insert(uin).second) {
            return;
        }
    }
    // Before the session is online the list is asked for as a whole by AskLackingDetails.
    if (isOnline()) {
        QueueShortDetails(uin, false);
    }
}

void IcqAccount::AskLackingDetails() {
    std::vector<uint32_t> listed;
    {
        std::lock_guard lock(detailsMutex_);
        // Copied out because QueueShortDetails takes detailsMutex_ itself and may add to other
        // lists while this loop runs.
        listed.assign(lackingDetails_.begin(), lackingDetails_.end());
    }
    for (const uint32_t uin : listed) {
        QueueShortDetails(uin, false);
    }
}

// Puts a UIN in line for SendPacedDetails. queuedDetails_ mirrors detailsQueue_ so that duplicates
// are found without a walk through the queue; the two must change together under the lock.
void IcqAccount::QueueShortDetails(uint32_t uin, bool urgent) {
    {
        std::lock_guard lock(detailsMutex_);
        const bool out =
            std::any_of(detailsRequests_.begin(), detailsRequests_.end(),
                        [uin](const DetailsRequest& entry) { return entry.uin == uin; });
        // A UIN already asked for or already queued is left alone. An urgent call does not move an
        // entry that is waiting further back.
        if (out || !queuedDetails_.insert(uin).second) {
            return;
        }
        if (urgent) {
            detailsQueue_.push_front(uin);
        } else {
            detailsQueue_.push_back(uin);
        }
    }
    ticker_.Wake();
}

// Sends queued requests from a budget counted in milliseconds: each request costs
// kDetailsIntervalMs, and passing time pays in one for one, up to kDetailsBurst intervals. With
// 2.5 intervals saved, two requests go out and half an interval stays. Returns true while UINs are
// still queued.
bool IcqAccount::SendPacedDetails(uint64_t nowMs) {
    if (!isOnline()) {
        return false;  // GoOnline queues and wakes the ticker again
    }
    std::vector<uint32_t> due;
    bool more = false;
    {
        std::lock_guard lock(detailsMutex_);
        // A whole roster without names must not go out as one burst: real servers
        // rate-limit and then disconnect.
        constexpr uint64_t kBudgetLimit = uint64_t{kDetailsBurst} * kDetailsIntervalMs;
        // The first call of a session starts with a full burst; EndRequests clears pacingStarted_
        // to bring that about.
        if (!pacingStarted_) {
            pacingStarted_ = true;
            detailsBudgetMs_ = kBudgetLimit;
        } else if (nowMs > detailsBudgetTime_) {
            // Reached only when the clock has moved forward, since the unsigned difference would
            // otherwise wrap and fill the budget at once.
            detailsBudgetMs_ =
                std::min(kBudgetLimit, detailsBudgetMs_ + (nowMs - detailsBudgetTime_));
        }
        detailsBudgetTime_ = nowMs;
        if (ratePauseUntil_ != 0 && nowMs >= ratePauseUntil_) {
            ratePauseUntil_ = 0;  // the server never said it cleared
        }
        // A pause holds back the queue but not the budget, which has been topped up above; when
        // the pause ends, at most one burst can follow.
        while (ratePauseUntil_ == 0 && !detailsQueue_.empty() &&
               detailsBudgetMs_ >= kDetailsIntervalMs) {
            const uint32_t uin = detailsQueue_.front();
            detailsQueue_.pop_front();
            queuedDetails_.erase(uin);
            detailsBudgetMs_ -= kDetailsIntervalMs;
            due.push_back(uin);
        }
        more = !detailsQueue_.empty();
    }
    // Sent after the lock is released, because SendDetailsRequest locks detailsMutex_ to list the
    // request.
    for (const uint32_t uin : due) {
        // The first failed send ends the batch. These UINs have left the queue, but those still in
        // lackingDetails_ are queued again by AskLackingDetails.
        if (!SendDetailsRequest(uin, false)) {
            break;
        }
    }
    return more;
}

void IcqAccount::OnRateChange(PacketReader& reader, const SnacHeader&) {
    // Code 2 (warning) and 3 (limit reached) ask to slow down, 4 says the class cleared.
    // Which SNACs a class covers is not asked for, so any class holds back the details,
    // the one bulk sender of this engine.
    uint16_t code = 0;
    if (!reader.ReadU16(code)) {
        return;
    }
    {
        std::lock_guard lock(detailsMutex_);
        if (code == 2 || code == 3) {
            // Each further warning starts the pause anew from the present moment. Codes other than
            // 2, 3 and 4 leave it as it was.
            ratePauseUntil_ = GetClock().TickMs() + kRatePauseMs;
        } else if (code == 4) {
            ratePauseUntil_ = 0;
        }
    }
    ticker_.Wake();
}

bool IcqAccount::SendDetailsRequest(uint32_t uin, bool full) {
    // The wire field has 16 bits, so the counter is cut to fit; the same number is the key in
    // PendingRequests and in detailsRequests_.
    const auto sequence = static_cast<uint16_t>(requests_.Next() & 0xFFFF);
    GetPendingRequests().RegisterCurrent(sequence);
    {
        std::lock_guard lock(detailsMutex_);
        // Listed and registered before the packet goes out, so that even an immediate reply finds
        // its UIN in TakeDetailsRequest and its receiver in PendingRequests.
        detailsRequests_.push_back({sequence, uin, GetClock().TickMs()});
    }
    ticker_.Wake();
    PacketBuilder rest;
    rest.AppendU16Le(full ? kFullDetails : kShortDetails);
    rest.AppendU32Le(uin);
    return SendMetaRequest(kMetaDetailsRequest, sequence, rest);
}

// Gives up on details and search requests that have waited kAnswerTimeoutMs or longer. Keys are
// gathered under the lock and closed after it, so the registry is never called with detailsMutex_
// held. Returns true while requests remain to be watched.
bool IcqAccount::ExpireRequests(uint64_t nowMs) {
    std::vector<uint32_t> expired;
    bool waiting = false;
    {
        std::lock_guard lock(detailsMutex_);
        const auto late = [nowMs](uint64_t sentMs) { return nowMs - sentMs >= kAnswerTimeoutMs; };
        std::erase_if(detailsRequests_, [&](const DetailsRequest& entry) {
            // nowMs may have been read before the request was added. With nowMs 1000 and sentMs
            // 1005 the unsigned difference would wrap to a huge number and expire a fresh request.
            if (nowMs < entry.sentMs || !late(entry.sentMs)) {
                return false;
            }
            expired.push_back(entry.sequence);
            return true;
        });
        std::erase_if(searchRequests_, [&](const SearchRequest& entry) {
            if (nowMs < entry.sentMs || !late(entry.sentMs)) {
                return false;
            }
            expired.push_back(entry.requestId);
            return true;
        });
        waiting = !detailsRequests_.empty() || !searchRequests_.empty();
    }
    for (const uint32_t key : expired) {
        Log("no answer to request 0x%x", key);
        // An empty delivery marked as last tells the receiver that nothing more will come.
        GetPendingRequests().Deliver(key, {}, true);
    }
    return waiting;
}

void IcqAccount::EndRequests() {
    std::vector<uint32_t> keys;
    {
        std::lock_guard lock(detailsMutex_);
        // The account's list keeps its entries (a late reply still finds its UIN); only
        // the windows stop waiting.
        for (const DetailsRequest& entry : detailsRequests_) {
            keys.push_back(entry.sequence);
        }
        for (const SearchRequest& entry : searchRequests_) {
            keys.push_back(entry.requestId);
        }
        searchRequests_.clear();
        // The queue belongs to the session, lackingDetails_ does not: the next session can build
        // the queue again from that set.
        detailsQueue_.clear();
        queuedDetails_.clear();
        pacingStarted_ = false;
        ratePauseUntil_ = 0;
    }
    for (const uint32_t key : keys) {
        GetPendingRequests().Deliver(key, {}, true);
    }
}

bool IcqAccount::SendMetaRequest(uint16_t type, uint16_t sequence, const PacketBuilder& rest) {
    PacketBuilder request;
    // The 8 counts the own UIN (4), the type (2) and the sequence (2), but not this length field.
    // A details request adds a subtype and a UIN, 6 bytes, so the field holds 14.
    request.AppendU16Le(static_cast<uint16_t>(8 + rest.Length()));  // the rest of the request
    request.AppendU32Le(ParseDecimal(Uin()));
    request.AppendU16Le(type);
    request.AppendU16Le(sequence);
    request.Append(rest);
    PacketBuilder payload;
    payload.AppendTlv(0x0001, request);
    return SendSnac(0x15, 0x02, 0x00010002, payload, 0);
}

// Finds the UIN a reply belongs to; `uin` is written only when the result is true. The entry stays
// until the last part, since one request may be answered by several SNACs with the same sequence.
bool IcqAccount::TakeDetailsRequest(uint16_t sequence, bool last, uint32_t& uin) {
    std::lock_guard lock(detailsMutex_);
    const auto found = std::find_if(
        detailsRequests_.begin(), detailsRequests_.end(),
        [sequence](const DetailsRequest& entry) { return entry.sequence == sequence; });
    if (found == detailsRequests_.end()) {
        return false;
    }
    uin = found->uin;
    if (last) {
        detailsRequests_.erase(found);
    }
    return true;
}

void IcqAccount::OnMetaReply(PacketReader& reader, const SnacHeader& snac) {
    // Everything after the TLV is somebody else's business.
    TlvHeader tlv;
    PacketReader record(nullptr, 0);
    if (!reader.ReadTlv(tlv, record)) {
        return;
    }
    uint16_t length = 0;
    uint32_t ownUin = 0;
    uint16_t type = 0;
    uint16_t sequence = 0;
    if (!record.ReadU16Le(length) || !record.ReadU32Le(ownUin) || !record.ReadU16Le(type) ||
        !record.ReadU16Le(sequence)) {
        return;
    }
    if (type == kMetaOfflineDone) {
        OnOfflineMessagesDone(record, snac);
    } else if (type == kMetaDetailsReply) {
        // A clear kMoreReplies flag marks the last SNAC of the reply, which is what closes the
        // request further down.
        OnDetailsReply(record, sequence, (snac.flags & SnacHeader::kMoreReplies) == 0);
    }
}

void IcqAccount::OnDetailsReply(PacketReader& reader, uint16_t sequence, bool last) {
    uint16_t subtype = 0;
    uint32_t uin = 0;
    // The subtype is read first, so a reply too short to hold one does not use up the request. The
    // UIN comes from our own list, not from the reply.
    if (!reader.ReadU16Le(subtype) || !TakeDetailsRequest(sequence, last, uin)) {
        Log("meta reply dropped, sequence 0x%x", sequence);
        return;
    }
    if (HasDetailsTable(subtype)) {
        while (!reader.AtEnd()) {
            DetailsPairs pairs;
            if (!DecodeDetailsRecord(subtype, reader, pairs)) {
                break;
            }
            ApplyDetails(uin, sequence, pairs, last);
        }
    }
    // The end markers close the request; so does the last SNAC of a reply that could not
    // be applied, so that a window never waits for a delivery that will not come.
    if (last) {
        GetPendingRequests().Deliver(sequence, {}, true);
    }
}

void IcqAccount::ApplyDetails(uint32_t uin, uint16_t sequence, const DetailsPairs& pairs,
                              bool last) {
    ContactStore& store = GetContactStore();
    Ref<Contact> contact = store.Find(AsciiToWide(std::to_string(uin)), this, true);
    if (contact == nullptr) {
        return;
    }
    // Set even when the reply brings no name, so that NoteLackingDetails does not add the contact
    // again.
    contact->SetFlags(kContactDetailsReceived);
    contact->ClearFlags(kContactDetailsRequested);
    {
        std::lock_guard lock(detailsMutex_);
        lackingDetails_.erase(uin);
    }
    ContactEvents().Post(kContactChanged, contact);
    // When Deliver returns true the contact's properties stay untouched; only a false result lets
    // the pairs be written into the contact below.
    if (GetPendingRequests().Deliver(sequence, pairs, last)) {
        return;
    }
    bool changed = false;
    for (const auto& [key, value] : pairs) {
        const WString old = contact->Property(key);
        // A name the user or the roster gave is kept.
        if ((key == u"name" && !old.empty()) || old == value) {
            continue;
        }
        // Reached only for a value that differs, so a reply that repeats known details neither
        // marks the store dirty nor posts a second event.
        contact->SetProperty(key, value);
        changed = true;
    }
    if (changed) {
        ContactStore::RefreshDisplayName(*contact);
        store.SetDirty();
        ContactEvents().Post(kContactChanged, contact);
    }
}

bool IcqAccount::offersSearchWindow() const {
    return isOnline();
}

int IcqAccount::search(const SearchFields& fields) {
    if (!isOnline()) {
        return 0;
    }
    // This id goes out as the SNAC request id and comes back in snac.requestId, which is how
    // OnDirectoryReply finds the search.
    const uint32_t requestId = requests_.Next() & 0xFFFF;
    GetPendingRequests().RegisterCurrent(requestId);
    {
        std::lock_guard lock(detailsMutex_);
        searchRequests_.push_back({requestId, GetClock().TickMs()});
    }
    ticker_.Wake();
    const PacketBuilder payload = DirectoryQuery(fields);
    // A query that overflowed or could not be sent is undone at once: the entry is removed and the
    // receiver closed here, instead of waiting for ExpireRequests.
    if (payload.Overflowed() || !SendSnac(0x25, 0x02, requestId, payload, 0)) {
        {
            std::lock_guard lock(detailsMutex_);
            std::erase_if(searchRequests_, [requestId](const SearchRequest& entry) {
                return entry.requestId == requestId;
            });
        }
        GetPendingRequests().Deliver(requestId, {}, true);
        return 0;
    }
    return 1;
}

void IcqAccount::OnDirectoryReply(PacketReader& reader, const SnacHeader& snac) {
    const uint32_t requestId = snac.requestId;
    AString dropped;
    uint32_t number = 0;
    uint32_t results = 0;
    // `number` is read twice only to step over two fields; the count of records follows them.
    if (!reader.Skip(4) || !reader.ReadString16(dropped) || !reader.ReadU32(number) ||
        !reader.ReadU32(number) || !reader.ReadU32(results)) {
        return;
    }
    PendingRequests& registry = GetPendingRequests();
    for (uint32_t i = 0; i < results; ++i) {
        AString uin;
        DetailsPairs pairs;
        // The count comes from the packet, so the loop relies on this check to stop at the first
        // record that does not decode. The request then stays open until ExpireRequests closes it.
        if (!DecodeDirectoryRecord(reader, uin, pairs)) {
            return;
        }
        // Asked anew for each record, because the receiver may be cancelled while the reply is
        // being worked through.
        if (registry.IsRegistered(requestId)) {
            // The decoder returns the UIN apart from the pairs; it is put in front so that the
            // receiver gets it as the first pair.
            pairs.insert(pairs.begin(), {u"uin", Utf8ToWide(uin)});
            registry.Deliver(requestId, pairs, false);
        }
    }
    // The end is delivered separately from the records, so a search with 0 results is closed as
    // well.
    registry.Deliver(requestId, {}, true);
    std::lock_guard lock(detailsMutex_);
    std::erase_if(searchRequests_,
                  [requestId](const SearchRequest& entry) { return entry.requestId == requestId; });
}

}  // namespace zavrik
