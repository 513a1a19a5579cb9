#pragma once
// Every chat message, in either direction, passes through here: the incoming step with
// the listed-contacts filter and the antispam question, the notification step, the chat's
// send action, delivery marks, unread counters and the quotes. It lives beside the history
// store because it stores into it (and accounts/ must not depend on history/).
// Threads: ReceiveMessage and NotifyMessage on connection threads, SendFromChat on the
// user-interface thread, MarkDelivered on either; the observer mutex guards the observer,
// the reference table has its own mutex.

#include <cstdint>
#include <functional>

#include "core/RefCounted.h"
#include "core/Text.h"
#include "history/MessageRecord.h"

namespace zavrik {

class Account;
class Contact;

// What sendMessage and its acknowledgement carry: the Contact and the stored record.
struct MessageReference {
    Ref<Contact> contact;
    Ref<MessageRecord> record;
    explicit operator bool() const { return contact && record; }
};

// Told about every stored record (incoming or outgoing) and every delivery mark, on the
// thread that stored or marked it (the console prints `message` and `delivered` lines).
struct MessageObserver {
    std::function<void(Contact& contact, const MessageRecord& record)> stored{};
    std::function<void(Contact& contact, const MessageRecord& record)> delivered{};
};
void SetMessageObserver(MessageObserver observer);

// A text as its record keeps it: UTF-8 with CR LF line breaks.
AString RecordText(WStringView text);

// The incoming step; type 0, 2, 3 or 4. Empty when the message was filtered or dropped.
// `time` is the message's own time (a message kept for us while we were away); 0 stamps
// it with the time of arrival.
MessageReference ReceiveMessage(Account& account, WStringView sender, WStringView text,
                                uint32_t type = kMessageIncoming, double time = 0);
// The notification step that follows a stored incoming message.
void NotifyMessage(Account& account, const MessageReference& reference);
// The chat's send action with the editor's text; true when a message was stored and sent.
bool SendFromChat(Contact& contact, WStringView editorText);
// The console's send: the profile's Contact (added when missing), then what SendFromChat
// does, but with the text exactly as given (a script's blanks are its own; a text of
// nothing but blanks still counts as empty).
bool SendToContact(Account& account, WStringView identifier, WStringView text);

// Messages sent while their Account was offline or still connecting wait, undelivered, in
// an outbox. This sends the Account's waiting messages in order while it is online (the
// housekeeping pass calls it once an Account comes online); returns how many went out.
size_t SendQueuedMessages(Account& account);
// Waiting messages of the Account (null: of every Account).
size_t QueuedMessageCount(const Account* account = nullptr);
// Forgets the Contact's waiting messages (null: every one), which stay undelivered.
void DropQueuedMessages(const Contact* contact = nullptr);

// The server acknowledged an outgoing record. Changes nothing (and sounds nothing) when
// the Contact's history is not in memory or no longer holds the record.
bool MarkDelivered(Contact& contact, const MessageRecord* record);
// The same for the 32-bit reference that sendMessage carried.
bool MarkDelivered(uint32_t reference);
// The server answered an outgoing record with an error: it was not delivered after all
// (whatever an earlier mark said). False when the Contact's history does not hold it.
bool MarkUndelivered(Contact& contact, const Ref<MessageRecord>& record);

// The 32-bit value sendMessage carries for a record, and back. A reference names the
// Contact by Account and identifier, so a Contact removed meanwhile is never touched.
uint32_t RegisterReference(Contact& contact, const MessageRecord& record);
MessageReference ResolveReference(uint32_t reference);

// The Contact whose in-memory history holds the record, or null.
Ref<Contact> OwnerOf(const MessageRecord* record);

// The chat view was activated: clear the unread count. True when there was any.
bool ClearUnread(Contact& contact);
// Sum of every Contact's unread count (the status snapshot's word 3).
uint32_t TotalUnread();
bool AnyUnread();

// Markup escaping of the pop-up's texts.
WString EscapeMarkup(WStringView text);

// Quotes (the [quotes] list). The command 2124 + i inserts phrase i and a blank.
inline constexpr uint16_t kCommandFirstQuote = 2124;
bool QuoteExists(size_t index);
WString QuoteInsertion(size_t index);
// Adds the editor's text as a phrase (an empty text adds nothing).
bool AddQuote(WStringView text);
bool RemoveQuote(WStringView text);
// What quoting a message of the chat puts into the editor: ">> TEXT" and a line break.
WString QuoteOfMessage(const MessageRecord& record);

}  // namespace zavrik
