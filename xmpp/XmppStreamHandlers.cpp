// Stream management on the bound stream: enabling it, resuming a session, the
// acknowledgements, and storing incoming records before their stanza counts as handled.
// Handlers run on the connection thread.

#include <algorithm>
#include <filesystem>

#include "accounts/ContactStore.h"
#include "core/Clock.h"
#include "core/Events.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/Paths.h"
#include "core/QuitSignal.h"
#include "core/Settings.h"
#include "history/HistoryFormat.h"
#include "history/HistoryStore.h"
#include "history/MessagePipeline.h"
#include "xml/XmlText.h"
#include "xmpp/XmppRun.h"

namespace zavrik {

namespace {

constexpr uint32_t kStoreRetryMs = 1000;

bool IsManagement(XmlRef element) {
    return SpanIs(Attribute(element, "xmlns"), kStreamManagementNamespace);
}

}  // namespace

bool XmppAccount::SendRaw(std::string_view text) {
    if (!transport_.Send(text)) {
        return false;
    }
    AddBytesOut(static_cast<uint32_t>(text.size()));
    return true;
}

bool XmppAccount::SendBind() {
    return SendStanza(
               Format("<iq type='set' id='%d'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
                      "<resource>%s</resource></bind></iq>",
                      NextId(), kResource)) != 0;
}

void XmppAccount::EnableStreamManagement() {
    if (!run_->smOffered) {
        return;
    }
    if (SendRaw(StreamManagement::EnableRequest())) {
        sm_.EnableSent();
    }
}

std::string XmppAccount::StreamStatePath() const {
    const AString folder = ProfileFolderName(ProfileName());
    std::error_code error;
    const std::filesystem::path path = DataFolder() + folder;
    if (std::filesystem::create_directory(path, error)) {
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, error);
    }
    return DataFolder() + folder + "/stream.txt";
}

bool XmppAccount::OnSmEnabled(XmlRef enabled) {
    if (!IsManagement(enabled)) {
        return true;
    }
    const XmlSpan resume = Attribute(enabled, "resume");
    const bool resumable = SpanIs(resume, "true") || SpanIs(resume, "1");
    const XmlSpan id = Attribute(enabled, "id");
    sm_.Enabled(resumable && !IsNull(id) ? id.View() : std::string_view(), OwnJid());
    return true;
}

bool XmppAccount::OnSmResumed(XmlRef resumed) {
    if (!IsManagement(resumed) || !run_->resuming) {
        return true;
    }
    run_->resuming = false;
    const std::vector<AString> again = sm_.Resumed(ParseDecimal(Attribute(resumed, "h").View()));
    {
        std::lock_guard lock(jidMutex_);
        ownJid_ = sm_.SessionJid();
    }
    // Online again: from here on the keep-alive check watches the server.
    run_->guard.Stop();
    setState(kStateOnline);
    ResetFailedAttempts();
    for (const AString& text : again) {
        SendRaw(text);
    }
    if (!again.empty()) {
        SendRaw("<r xmlns='urn:xmpp:sm:3'/>");
    }
    RestoreContactPresence();
    note.Remove();
    return true;
}

void XmppAccount::RestoreContactPresence() {
    // Going offline marked every contact offline, and a resumed session hears no presence
    // again. What this run saw is still known; a new run asks the server for the rest.
    // (Not an unavailable and a new available presence: in between, the server would
    // take messages for the bare JID as messages for nobody.)
    std::vector<WString> known, unknown;
    ContactStore& store = GetContactStore();
    store.ForEachContact(this, [&](Contact& contact) {
        XmppResources::Presence presence;
        if (resources_.Current(WideToUtf8(contact.Identifier()), presence)) {
            contact.SetStatus(presence.status);
            contact.SetStatusText(static_cast<uint16_t>(presence.status), presence.text);
            known.push_back(contact.Identifier());
        } else {
            unknown.push_back(contact.Identifier());
        }
    });
    // Events are posted outside the store's lock, as everywhere else.
    for (const WString& identifier : known) {
        if (Ref<Contact> contact = store.Find(identifier, this, true)) {
            ContactEvents().Post(kContactChanged, contact);
        }
    }
    for (const WString& identifier : unknown) {
        AString jid = WideToUtf8(identifier);
        XmlEscape(jid);
        SendStanza(Format("<presence to='%s' type='probe'/>", jid));
    }
}

bool XmppAccount::OnSmFailed(XmlRef failed) {
    if (!IsManagement(failed)) {
        return true;
    }
    std::vector<AString> messages = sm_.Failed();
    if (run_->resuming) {
        // The old session is gone (expired or unknown): a fresh one, and our chat messages
        // it never acknowledged go out again in it.
        run_->resuming = false;
        run_->resendAfterBind = std::move(messages);
        SendBind();
    }
    return true;
}

bool XmppAccount::OnAckRequest(XmlRef request) {
    if (IsManagement(request) && sm_.Counting()) {
        SendRaw(sm_.AckText());
    }
    return true;
}

bool XmppAccount::OnAck(XmlRef ack) {
    if (IsManagement(ack)) {
        sm_.Acknowledged(ParseDecimal(Attribute(ack, "h").View()));
    }
    return true;
}

bool XmppAccount::ReceiveIncoming(WStringView sender, WStringView text, uint32_t type, double time,
                                  bool notify) {
    if (time <= 0) {
        time = NowOle();
    }
    const bool durable =
        sm_.Counting() && GetSettings().IsOn(Setting::savehistory) && !text.empty();
    if (durable) {
        // The file the record will go to (as the history store names it) and its end now:
        // a later run finds the record after that offset if it was written.
        const std::string file = ProfileFolderName(ProfileName()) + "/msg_" +
                                 EncodeFileName(WideToUtf8(sender)) + ".txt";
        const int64_t from = std::max<int64_t>(0, FileSizeOf(DataFolder() + file));
        AString expected = FormatRecordHeader(type, time);
        expected += "\r\n";
        expected += EscapeRecordText(RecordText(text));
        expected += "\r\n";
        sm_.BeforeStore(file, from, expected);
    }
    const MessageReference reference = ReceiveMessage(*this, sender, text, type, time);
    if (!reference) {
        return false;
    }
    if (notify) {
        NotifyMessage(*this, reference);
    }
    if (!durable) {
        return true;
    }
    // Written now, not at the Watchdog's next pass; a disk that is full holds the stream
    // here (the server keeps what follows) until the record is written or we stop.
    for (;;) {
        Ref<Contact> owner = OwnerOf(reference.record.get());
        if (!owner) {
            return false;  // the contact went, and its history with it
        }
        HistoryStore& history = HistoryOf(*owner);
        history.BeginUse();
        const bool saved = history.Save(HistoryPath(*owner));
        history.EndUse();
        if (saved) {
            if (run_) {
                run_->storedRecord = true;
            }
            return true;
        }
        if (isConnectWanted() == 0 || !GetQuitSignal().Wait(kStoreRetryMs)) {
            return false;
        }
    }
}

}  // namespace zavrik
