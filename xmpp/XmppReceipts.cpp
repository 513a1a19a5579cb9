/*
 * Ties answers from the network to outgoing chat messages and updates the delivery state of their
 * records. Sending takes an id from NextId, calls Remember before the stanza leaves and SettleSent
 * after it; OnReceipt or OnBounce later takes the entry out. sent_ holds the waiting entries,
 * while order_ lists ids by age for eviction and may still name entries that are gone. Peers are
 * added to answering_ and never removed.
 */
#include "xmpp/XmppReceipts.h"

#include "accounts/ContactStore.h"
#include "core/Format.h"
#include "core/Strings.h"
#include "history/MessagePipeline.h"
#include "xml/XmlText.h"
#include "xmpp/XmppAccount.h"
#include "xmpp/XmppErrors.h"
#include "xmpp/XmppFeatures.h"
#include "xmpp/XmppTexts.h"

namespace zavrik {

AString XmppReceipts::NextId() {
    std::lock_guard lock(mutex_);
    return Format("zm%u", ++next_);
}

void XmppReceipts::Remember(const AString& id, WString contact, Ref<MessageRecord> record) {
    std::lock_guard lock(mutex_);
    if (sent_.size() >= kCapacity) {
        // The loop drops names whose entries are gone and stops at the first erase that succeeds,
        // so one waiting message is given up; its name is popped below. With zm1 answered and zm2
        // waiting, zm1 is popped, then zm2 loses its entry.
        while (!order_.empty() && sent_.erase(order_.front()) == 0) {
            order_.pop_front();  // already answered
        }
        if (!order_.empty()) {
            order_.pop_front();
        }
    }
    sent_[id] = Sent{std::move(contact), std::move(record)};
    order_.push_back(id);
    // Answered ids leave their name in the order; keep that bounded too.
    if (order_.size() > 2 * kCapacity) {
        // sent_ holds at most 1024 entries, so a rebuild at 2049 names drops at least 1025 and
        // keeps the age order.
        std::deque<AString> live;
        for (AString& key : order_) {
            if (sent_.count(key) != 0) {
                live.push_back(std::move(key));
            }
        }
        order_.swap(live);
    }
}

std::optional<XmppReceipts::Sent> XmppReceipts::Take(std::string_view id, WStringView contact) {
    std::lock_guard lock(mutex_);
    const auto it = sent_.find(AString(id));
    // A wrong sender leaves the entry in place, so the addressee's own answer can still claim it.
    if (it == sent_.end() || it->second.contact != contact) {
        return std::nullopt;
    }
    Sent sent = std::move(it->second);
    sent_.erase(it);
    return sent;
}

void XmppReceipts::SettleSent(const AString& id, const std::function<void()>& markDelivered) {
    std::lock_guard lock(mutex_);
    const auto it = sent_.find(id);
    // The entry stays after settling, so a later bounce still finds the record. markDelivered must
    // not call back into this object: mutex_ is held and not recursive.
    if (it != sent_.end() && answering_.count(it->second.contact) == 0) {
        markDelivered();
    }
}

void XmppReceipts::NoteReceiptsFrom(const WString& contact) {
    std::lock_guard lock(mutex_);
    answering_.insert(contact);
}

bool XmppReceipts::SendsReceipts(const WString& contact) const {
    std::lock_guard lock(mutex_);
    return answering_.count(contact) != 0;
}

// The account's side of receipts and bounces; on the connection thread.

void XmppAccount::OnReceipt(XmlRef received, XmlRef message, const WString& sender) {
    // Early receipts named the message by the receipt message's own id.
    XmlSpan id = Attribute(received, "id");
    if (IsNull(id)) {
        id = Attribute(message, "id");
    }
    AString key(id.View());
    XmlUnescape(key);
    const std::optional<XmppReceipts::Sent> sent = receipts_.Take(key, sender);
    if (!sent) {
        return;  // not ours, or not from the addressee
    }
    receipts_.NoteReceiptsFrom(sender);
    const Ref<Contact> contact = GetContactStore().Find(sender, this, true);
    // A peer's first receipt can find the record already marked by SettleSent, since the peer was
    // not in answering_ then.
    if (contact && !sent->record->Delivered()) {
        MarkDelivered(*contact, sent->record.get());
    }
}

void XmppAccount::OnBounce(XmlRef message, const WString& sender) {
    AString key(Attribute(message, "id").View());
    XmlUnescape(key);
    const std::optional<XmppReceipts::Sent> sent = receipts_.Take(key, sender);
    const Ref<Contact> contact =
        sent ? Ref<Contact>(GetContactStore().Find(sender, this, true)) : Ref<Contact>();
    // contact is set only when Take succeeded, so testing it first keeps an empty sent from being
    // read.
    if (!contact || !MarkUndelivered(*contact, sent->record)) {
        return;
    }
    WString reason = ErrorReason(ChildByName(message, "error"));
    if (reason.empty()) {
        reason = u"error";
    }
    // Our own message coming back is no news to sound for.
    ReceiveIncoming(sender, Format(GetStringView(kStringNotDelivered), reason), kMessageService, 0,
                    false);
}

// The receipt's own id is not remembered, so an error answer to it finds no entry and OnBounce
// drops it.
void XmppAccount::SendReceipt(XmlRef message) {
    const XmlSpan id = Attribute(message, "id");
    if (IsNull(id)) {
        return;  // nothing to name the message by
    }
    SendStanza(
        Format("<message to='%s' id='%s'><received xmlns='urn:xmpp:receipts' id='%s'/>"
               "</message>",
               EchoAttribute(Attribute(message, "from")), receipts_.NextId(), EchoAttribute(id)));
}

}  // namespace zavrik
