// The session on the BOS connection: the cookie hello, SNAC dispatch, the set-up after
// the family list, going online, and the service's channel-4 farewells.

#include "core/Strings.h"
#include "icq/FrameLoop.h"
#include "icq/IcqAccount.h"
#include "icq/LoginPackets.h"

namespace zavrik {
namespace {

constexpr uint16_t kStringConnecting = 75;
constexpr uint16_t kStringLoadingRoster = 136;
constexpr uint16_t kStringOtherClient = 138;
constexpr uint16_t kStringLoadingOffline = 139;

}  // namespace

// Connects the frame loop to the account for one BOS connection. RunBosLoop keeps it on the stack
// and reads End() after the loop, so end_ carries the result out of the callbacks; it stays Retry
// unless a sign-off frame changes it.
class BosFrames final : public FrameHandler {
public:
    explicit BosFrames(IcqAccount& account) : account_(account) {}

    void OnReceived(size_t bytes) override { account_.AddBytesIn(static_cast<uint32_t>(bytes)); }
    void OnFrame() override { account_.NoteActivity(); }

    FrameAction OnSignOn(PacketReader& reader) override {
        bool hasCookie = false;
        const AString cookie = account_.Cookie(&hasCookie);
        // Without a cookie or with a payload under four bytes nothing is sent and the loop reads
        // on; the deadline set by an earlier step is then left as it was.
        if (reader.Size() >= 4 && hasCookie) {
            // The deadline is renewed before the send, so the wait for the family list does not
            // run on what the previous step left over.
            account_.AwaitAnswer();  // the family list
            account_.SendFrame(kFlapSignOn, CookieFrame(cookie));
        }
        return FrameAction::Continue;
    }

    FrameAction OnSnac(PacketReader& reader, const SnacHeader& snac) override {
        account_.DispatchSnac(reader, snac);
        return FrameAction::Continue;
    }

    // Walks the TLVs of the farewell. A disconnect reason of 1 ends the walk at once and stops
    // reconnection, even after an error code; otherwise the last readable number of either type
    // wins. With TLVs of error code 5 and then reason 3, HandleLoginError gets 3; with none
    // readable it gets 0.
    FrameAction OnSignOff(PacketReader& reader) override {
        uint16_t code = 0;
        while (!reader.AtEnd()) {
            TlvHeader tlv;
            PacketReader value(nullptr, 0);
            if (!reader.ReadTlv(tlv, value)) {
                break;
            }
            uint16_t number = 0;
            // The type is tested first, so ReadU16 runs only on the two wanted types; a value too
            // short for a number is passed over like a foreign TLV.
            if ((tlv.type != kTlvErrorCode && tlv.type != kTlvDisconnectReason) ||
                !value.ReadU16(number)) {
                continue;
            }
            if (tlv.type == kTlvDisconnectReason && number == 1) {
                account_.Connection().Close();
                account_.note.Put(GetString(kStringOtherClient));
                end_ = IcqAccount::SessionEnd::FinalStop;
                // Stop keeps RunBosLoop from calling NoteLoopEnd, so the note just put stays.
                return FrameAction::Stop;
            }
            code = number;
        }
        end_ = account_.HandleLoginError(code);
        return FrameAction::Stop;
    }

    IcqAccount::SessionEnd End() const { return end_; }

private:
    IcqAccount& account_;
    IcqAccount::SessionEnd end_ = IcqAccount::SessionEnd::Retry;
};

// Maps each family and subtype to a private member function, which is why the account names this
// function a friend. A SNAC left out of the table is logged as unknown and dropped by
// DispatchSnac.
void RegisterSessionHandlers(SnacDispatcher& dispatcher) {
    dispatcher.Register(0x01, 0x03, &IcqAccount::OnFamilyList);
    dispatcher.Register(0x01, 0x0A, &IcqAccount::OnRateChange);
    dispatcher.Register(0x13, 0x0E, &IcqAccount::OnLoggedOnly);
    dispatcher.Register(0x13, 0x06, &IcqAccount::OnRosterReply);
    dispatcher.Register(0x13, 0x0F, &IcqAccount::OnRosterUnchanged);
    dispatcher.Register(0x13, 0x15, &IcqAccount::OnFutureAuthorization);
    dispatcher.Register(0x13, 0x19, &IcqAccount::OnAuthorizationRequest);
    dispatcher.Register(0x13, 0x1B, &IcqAccount::OnAuthorizationReply);
    dispatcher.Register(0x03, 0x0B, &IcqAccount::OnContactOnline);
    dispatcher.Register(0x03, 0x0C, &IcqAccount::OnContactOffline);
    dispatcher.Register(0x02, 0x06, &IcqAccount::OnLoggedOnly);  // location info: dropped
    dispatcher.Register(0x04, 0x07, &IcqAccount::OnMessage);
    dispatcher.Register(0x04, 0x0A, &IcqAccount::OnMissedMessages);
    dispatcher.Register(0x04, 0x0B, &IcqAccount::OnAutoResponse);
    dispatcher.Register(0x04, 0x0C, &IcqAccount::OnServerAcknowledgement);
    dispatcher.Register(0x04, 0x14, &IcqAccount::OnTyping);
    dispatcher.Register(0x04, 0x17, &IcqAccount::OnOfflineMessagesDone);
    dispatcher.Register(0x15, 0x03, &IcqAccount::OnMetaReply);
    dispatcher.Register(0x25, 0x03, &IcqAccount::OnDirectoryReply);
}

const SnacDispatcher& IcqAccount::Dispatcher() {
    // A function-local static is built once, even when several connection threads arrive together;
    // afterwards the table is const and needs no lock.
    static const SnacDispatcher table = [] {
        SnacDispatcher dispatcher;
        RegisterSessionHandlers(dispatcher);
        return dispatcher;
    }();
    return table;
}

IcqAccount::SessionEnd IcqAccount::RunBosLoop() {
    note.Put(GetString(kStringConnecting));
    // The counter must be seeded before the loop starts, because the first frame read can already
    // trigger the cookie hello.
    SeedSequence();
    BosFrames frames(*this);
    TcpConnection& connection = Connection();
    const FrameLoopEnd end = RunFrameLoop(
        [&connection](void* buffer, size_t length) {
            return connection.ReceiveExact(buffer, length);
        },
        frames);
    // After Stopped the handler has dealt with the ending itself; a failed read or a bad marker
    // still needs an explanation.
    if (end != FrameLoopEnd::Stopped) {
        NoteLoopEnd();
    }
    return frames.End();
}

void IcqAccount::DispatchSnac(PacketReader& reader, const SnacHeader& snac) {
    const SnacHandler handler = Dispatcher().Find(snac.family, snac.subtype);
    if (handler == nullptr) {
        Log("SNAC unknown 0x%x, 0x%x", snac.family, snac.subtype);
        return;
    }
    Log("SNAC 0x%x, 0x%x", snac.family, snac.subtype);
    (this->*handler)(reader, snac);
}

void IcqAccount::OnLoggedOnly(PacketReader&, const SnacHeader&) {}

// Begins the set-up once the server has listed its families. A known roster leads straight to
// GoOnline, otherwise the roster check goes out and RosterKnown continues from its answer.
void IcqAccount::OnFamilyList(PacketReader&, const SnacHeader&) {
    rotation_.store(0);
    // On a failed send the deadline from the cookie hello stays armed, so the ticker still ends an
    // attempt that gets no further.
    if (!SendCapabilities() || !SendMessageParameters()) {
        return;
    }
    rosterItemsReceived_.store(0);
    if (RosterLoaded()) {
        // Forced, because rosterLoaded_ survives from the earlier session while this new
        // connection still needs the whole set-up.
        GoOnline(true);
        return;
    }
    AwaitAnswer();
    SendRosterCheck();
    rosterNote_.Put(GetString(kStringLoadingRoster));
    note.Remove();
}

void IcqAccount::OnRosterUnchanged(PacketReader&, const SnacHeader&) {
    RosterKnown();
}

void IcqAccount::RosterKnown() {
    ResetFailedAttempts();
    // When the roster was already loaded, as after requestRoster in a running session, the set-up
    // is not sent a second time.
    if (!RosterLoaded()) {
        GoOnline(false);
    }
    rosterNote_.Remove();
    rosterLoaded_.store(1);
}

void IcqAccount::GoOnline(bool forced) {
    ResetFailedAttempts();
    // This must come before the set-up: a deadline left armed would let the ticker close a session
    // that is already through its login.
    AnswerStepsDone();
    if (!RosterLoaded() || forced) {
        // The sends run in this order and stop at the first failure, so the state becomes online
        // only after all three have gone out.
        if (!SendStatus(true) || !SendClientReady() || !SendEmptySnac(0x13, 0x07)) {
            return;
        }
        note.Remove();
        setState(kStateOnline);
        SendPrivacyItem();
        offlineNote_.Put(GetString(kStringLoadingOffline));
        if (!SendEmptySnac(0x04, 0x10)) {
            return;
        }
        // Comes after setState because it queues requests for a session that is online; the ticker
        // then sends them at its own pace.
        AskLackingDetails();
    }
    rosterNote_.Remove();
    rosterLoaded_.store(1);
}

}  // namespace zavrik
