#pragma once
// What one connection run of an XmppAccount knows: the credentials taken from the
// profile, the stream reader and the progress of the log-in. Private to the engine's
// files; it belongs to the connection thread.

#include <memory>
#include <vector>

#include "core/Text.h"
#include "xml/XmlStream.h"
#include "xmpp/SaslDigestMd5.h"
#include "xmpp/SaslMechanisms.h"
#include "xmpp/ScramClient.h"
#include "xmpp/XmppAccount.h"
#include "xmpp/XmppLoginGuard.h"
#include "xmpp/XmppTexts.h"

namespace zavrik {

// Feeds the traffic counter, the keep-alive check and the log-in guard from the reader.
class XmppReaderEvents final : public XmlStreamEvents {
public:
    XmppReaderEvents(Account& account, XmppLoginGuard& guard) : account_(account), guard_(guard) {}
    void OnBytesIn(size_t count) override {
        account_.AddBytesIn(static_cast<uint32_t>(count));
        guard_.Heard();
    }
    void OnActivity() override { account_.NoteActivity(); }

private:
    Account& account_;
    XmppLoginGuard& guard_;
};

struct XmppAccount::Run {
    Run(XmppAccount& account, ByteSource& source)
        : guard([&account] {
              account.EndWithNote(kTextNoAnswer);
              account.dropConnection();
          }),
          events(account, guard),
          reader(source, &events) {}

    // Declared first: it stops (and its thread ends) after everything else is gone.
    XmppLoginGuard guard;

    AString user;      // the JID's local part, UTF-8
    AString password;  // UTF-8
    AString domain;    // without a ":port"
    bool insecureAllowed = false;
    AString caFile;

    XmppReaderEvents events;
    XmlStreamReader reader;
    bool serverDeclaration = false;
    Negotiated negotiated = Negotiated::No;

    SaslMechanism mechanism = SaslMechanism::None;
    uint32_t digestStep = 0;
    std::unique_ptr<DigestMd5Client> digest;
    std::unique_ptr<ScramClient> scram;
    uint32_t scramStep = 0;
    // The server proved it knows the password (DIGEST-MD5 rspauth, SCRAM signature).
    bool serverVerified = false;

    // Stream management: offered in the bound stream's features; a resumption asked for.
    bool smOffered = false;
    bool resuming = false;
    // The stanza being handled brought a record that is now in the history file.
    bool storedRecord = false;
    // Chat messages a session that could not be resumed never acknowledged.
    std::vector<AString> resendAfterBind;
};

}  // namespace zavrik
