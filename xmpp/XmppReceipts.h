#pragma once
// Delivery receipts and bounces of outgoing chat messages. Each message we send carries an
// id and asks for a receipt; the id names its record here until the peer's receipt or the
// server's error answer comes. A peer counts as sending receipts once one of its receipts
// arrived: until then a message is delivered when it leaves (servers and old clients never
// answer), afterwards only when the receipt says so.
// Threads: any (sending on the user-interface thread, answers on the connection thread);
// mutex_ guards the table and the set of peers.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/RefCounted.h"
#include "core/Text.h"
#include "history/MessageRecord.h"

namespace zavrik {

inline constexpr std::string_view kReceiptsNamespace = "urn:xmpp:receipts";

class XmppReceipts {
public:
    // Answers that never come must not make the table grow: the oldest ids go first.
    static constexpr size_t kCapacity = 1024;

    struct Sent {
        WString contact;
        Ref<MessageRecord> record;
    };

    // A fresh id for an outgoing message.
    AString NextId();
    void Remember(const AString& id, WString contact, Ref<MessageRecord> record);
    // The record sent under `id` to `contact`, taken out of the table; nothing when the id
    // is unknown or was sent to someone else (an answer must come from the addressee).
    std::optional<Sent> Take(std::string_view id, WStringView contact);

    // Right after the message left: `markDelivered` runs (under the table's lock, so an
    // answer that comes at once cannot overtake it) when the message is still waiting and
    // its peer is not known to send receipts.
    void SettleSent(const AString& id, const std::function<void()>& markDelivered);

    void NoteReceiptsFrom(const WString& contact);
    bool SendsReceipts(const WString& contact) const;

private:
    mutable std::mutex mutex_;
    uint32_t next_ = 0;
    std::unordered_map<AString, Sent> sent_;
    std::deque<AString> order_;
    std::unordered_set<WString> answering_;
};

}  // namespace zavrik
