/*
 * Picks the log-in mechanism from the server's offer, using one table of names and traits. A first
 * pass walks the table for preferred rows, a second walks the offer for the others, so the table's
 * order rules the first and the server's order the second. The table also gives the name for a
 * chosen mechanism.
 */
#include "xmpp/SaslMechanisms.h"

#include <algorithm>
#include <iterator>

namespace zavrik {

namespace {

struct MechanismRow {
    SaslMechanism mechanism;
    std::string_view name;
    bool preferred;    // chosen ahead of the server's order
    bool sendsSecret;  // the password or token travels inside the exchange
};

constexpr MechanismRow kMechanisms[] = {
    {SaslMechanism::ScramSha256, "SCRAM-SHA-256", true, false},
    {SaslMechanism::ScramSha1, "SCRAM-SHA-1", true, false},
    {SaslMechanism::DigestMd5, "DIGEST-MD5", false, false},
    {SaslMechanism::GoogleToken, "X-GOOGLE-TOKEN", false, true},
    {SaslMechanism::Plain, "PLAIN", false, true},
};

const MechanismRow* RowOf(std::string_view name) {
    const auto it = std::find_if(std::begin(kMechanisms), std::end(kMechanisms),
                                 [&](const MechanismRow& row) { return row.name == name; });
    return it == std::end(kMechanisms) ? nullptr : it;
}

}  // namespace

MechanismChoice ChooseMechanism(const std::vector<std::string_view>& offered, bool encrypted,
                                bool insecureAllowed) {
    MechanismChoice choice;
    for (const MechanismRow& row : kMechanisms) {
        if (row.preferred && std::find(offered.begin(), offered.end(), row.name) != offered.end()) {
            choice.mechanism = row.mechanism;
            return choice;
        }
    }
    for (const std::string_view name : offered) {
        const MechanismRow* row = RowOf(name);
        // Unknown names are skipped. A preferred row cannot turn up here, as the first loop would
        // have returned it.
        if (row == nullptr || row->preferred) {
            continue;
        }
        if (row->sendsSecret && !encrypted && !insecureAllowed) {
            // The flag stays set when a later name is accepted: PLAIN followed by DIGEST-MD5 on an
            // unencrypted stream, with insecureAllowed false, yields DigestMd5 and a true flag. It
            // means failure only together with None.
            choice.refusedWithoutTls = true;
            continue;
        }
        choice.mechanism = row->mechanism;
        return choice;
    }
    return choice;
}

std::string_view MechanismName(SaslMechanism mechanism) {
    for (const MechanismRow& row : kMechanisms) {
        if (row.mechanism == mechanism) {
            return row.name;
        }
    }
    return {};
}

}  // namespace zavrik
