// X-GOOGLE-TOKEN: the two form posts to the accounts service that turn the password into
// the token of the initial response. Runs on the connection thread.

#include "core/Format.h"
#include "core/Strings.h"
#include "net/HttpsClient.h"
#include "xmpp/SaslEncoding.h"
#include "xmpp/XmppRun.h"
#include "xmpp/XmppTexts.h"

namespace zavrik {

namespace {

// The response's "name=value" lines as one form string.
AString FormOfLines(std::string_view response) {
    AString trimmed = TrimLeft(TrimRight(response));
    AString out;
    out.reserve(trimmed.size());
    for (const char c : trimmed) {
        if (c == '\r') {
            continue;
        }
        out += c == '\n' ? '&' : c;
    }
    return out;
}

}  // namespace

// Makes the client reachable by dropConnection for the duration of the fetch. A drop that
// came before the client was there has cleared the keep-connecting flag (disconnect), so
// such a fetch ends at once too.
class XmppAccount::FetchRegistration {
public:
    FetchRegistration(XmppAccount& account, HttpsClient& client) : account_(account) {
        std::lock_guard lock(account_.fetchMutex_);
        account_.fetching_ = &client;
        if (account_.isConnectWanted() == 0) {
            client.Abort();
        }
    }
    ~FetchRegistration() {
        std::lock_guard lock(account_.fetchMutex_);
        account_.fetching_ = nullptr;
    }
    FetchRegistration(const FetchRegistration&) = delete;
    FetchRegistration& operator=(const FetchRegistration&) = delete;

private:
    XmppAccount& account_;
};

AString XmppAccount::FetchGoogleToken() {
    const Run& run = *run_;

    WString host = ProfileText(kProfileTokenHost);
    if (host.empty()) {
        host = kDefaultTokenHost;
    }
    const AString host8 = WideToUtf8(host);
    const AString hostLine = host8.find(':') == AString::npos ? host8 + ":443" : host8;
    const AString email = Format("%s@%s", run.user, run.domain);
    const std::vector<AString> headers = {"Content-Type: application/x-www-form-urlencoded",
                                          "Host: " + hostLine};

    StatusNote fetching;
    fetching.PutFormat(GetStringView(kStringConnectingServer), host);

    HttpsClient client("Google Talk");
    client.SetResponseLimit(kMaxTokenResponse);
    if (!run.caFile.empty()) {
        client.SetCaFile(run.caFile);
    }
    FetchRegistration registration(*this, client);
    const AString base = "https://" + hostLine;
    HttpsResponse first;
    const AString body = Format("Email=%s&Passwd=%s&PersistentCookie=false&source=googletalk",
                                FormEncode(email), FormEncode(run.password));
    if (!client.Post(base + "/accounts/ClientAuth", headers, body, first) ||
        first.body.find("SID=") == AString::npos || first.body.find("LSID=") == AString::npos) {
        fetching.Remove();
        return {};
    }
    HttpsResponse second;
    const AString secondBody = FormOfLines(first.body) + "&service=mail&Session=true\r\n";
    if (!client.Post(base + "/accounts/IssueAuthToken", headers, secondBody, second)) {
        fetching.Remove();
        return {};
    }
    fetching.Remove();

    AString message;
    message += '\0';
    message += email;
    message += '\0';
    message += second.body;
    return Base64Encode(message, true);
}

}  // namespace zavrik
