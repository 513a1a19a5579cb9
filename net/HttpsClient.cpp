/*
 * Sends one blocking POST at a time through a libcurl that is loaded at run time. Post obtains the
 * shared function table, creates its easy handle on first use, sets every option anew and runs the
 * transfer. While it runs, libcurl calls back into OnData, which collects the body up to the
 * limit, and OnProgress, which watches the abort flag; both reach the call's state through a
 * Transfer on Post's stack.
 */
#include "net/HttpsClient.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <mutex>

namespace zavrik {
namespace {

// libcurl is loaded when the first exchange needs it, not when the program starts: it
// brings some thirty libraries of its own (TLS, Kerberos, LDAP, ...), and mapping them
// would slow every start of the window for a login only some XMPP profiles use.
struct CurlApi {
    CURLcode (*globalInit)(long flags) = nullptr;
    CURL* (*easyInit)() = nullptr;
    void (*easyCleanup)(CURL* curl) = nullptr;
    void (*easyReset)(CURL* curl) = nullptr;
    CURLcode (*easySetopt)(CURL* curl, CURLoption option, ...) = nullptr;
    CURLcode (*easyPerform)(CURL* curl) = nullptr;
    CURLcode (*easyGetinfo)(CURL* curl, CURLINFO info, ...) = nullptr;
    const char* (*easyStrerror)(CURLcode code) = nullptr;
    curl_slist* (*slistAppend)(curl_slist* list, const char* line) = nullptr;
    void (*slistFreeAll)(curl_slist* list) = nullptr;

    // Testing one pointer is enough: LoadCurl copies the table out only after every lookup has
    // succeeded, so the pointers are either all set or all null.
    bool Loaded() const { return slistFreeAll != nullptr; }
};

template <typename Function>
bool Find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

CurlApi LoadCurl() {
    CurlApi api;
    // The library stays loaded for the rest of the process.
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return api;
    }
    // Filled separately from api, so that a missing symbol halfway through leaves the returned
    // table empty rather than partly set.
    CurlApi found;
    if (Find(library, "curl_global_init", found.globalInit) &&
        Find(library, "curl_easy_init", found.easyInit) &&
        Find(library, "curl_easy_cleanup", found.easyCleanup) &&
        Find(library, "curl_easy_reset", found.easyReset) &&
        Find(library, "curl_easy_setopt", found.easySetopt) &&
        Find(library, "curl_easy_perform", found.easyPerform) &&
        Find(library, "curl_easy_getinfo", found.easyGetinfo) &&
        Find(library, "curl_easy_strerror", found.easyStrerror) &&
        Find(library, "curl_slist_append", found.slistAppend) &&
        Find(library, "curl_slist_free_all", found.slistFreeAll)) {
        found.globalInit(CURL_GLOBAL_DEFAULT);
        api = found;
    }
    return api;
}

// Loaded and initialised once, on the first use, from any thread.
const CurlApi& Curl() {
    // The initialisation of a local static runs once even when several threads arrive together. A
    // failed load is kept too: later calls see the empty table and do not try again.
    static const CurlApi api = LoadCurl();
    return api;
}

struct Transfer {
    AString* body;
    size_t limit;
    std::atomic<bool>* aborted;
    bool full = false;
};

// Appends what still fits below the limit. With a limit of 24576 and 24000 bytes held, a chunk of
// 1000 adds 576, sets full and returns 0, which makes libcurl end with CURLE_WRITE_ERROR. A body
// that fills the limit exactly does not set full.
size_t OnData(char* data, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const size_t length = size * count;
    // The min keeps the unsigned subtraction from wrapping if the body is ever larger than the
    // limit.
    const size_t room = transfer->limit - std::min(transfer->limit, transfer->body->size());
    transfer->body->append(data, std::min(room, length));
    if (length > room) {
        transfer->full = true;
        return 0;  // enough: stop the transfer
    }
    return length;
}

// A nonzero result makes libcurl give up the transfer, so Post returns false.
int OnProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(context)->aborted->load() ? 1 : 0;
}

}  // namespace

// Owns the easy handle between calls, which is what lets a later Post reuse an open connection.
struct HttpsClient::Handle {
    CURL* curl = nullptr;
    ~Handle() {
        if (curl != nullptr) {
            Curl().easyCleanup(curl);
        }
    }
};

HttpsClient::HttpsClient(AString userAgent) : userAgent_(std::move(userAgent)) {}

// Defined here because the unique_ptr needs the complete Handle to delete it.
HttpsClient::~HttpsClient() = default;

bool HttpsClient::Post(const AString& url, const std::vector<AString>& headers, const AString& body,
                       HttpsResponse& response, AString* error) {
    // Cleared first, so that no early failure leaves an earlier answer in it.
    response = {};
    auto fail = [error](const char* reason) {
        if (error != nullptr) {
            *error = reason;
        }
        return false;
    };
    const CurlApi& api = Curl();
    if (!api.Loaded()) {
        return fail("libcurl (libcurl.so.4) could not be loaded");
    }
    if (!handle_) {
        handle_ = std::make_unique<Handle>();
        handle_->curl = api.easyInit();
    }
    CURL* curl = handle_->curl;
    if (curl == nullptr) {
        return fail("curl_easy_init failed");
    }
    // Catches an Abort made before the transfer starts; during it OnProgress does.
    if (aborted_.load()) {
        return fail("aborted");
    }
    // Puts all options back to their defaults but keeps live connections, so nothing set for the
    // previous request carries over.
    api.easyReset(curl);

    curl_slist* list = nullptr;
    for (const AString& line : headers) {
        list = api.slistAppend(list, line.c_str());
    }
    Transfer transfer{&response.body, limit_, &aborted_};
    char reason[CURL_ERROR_SIZE] = {};

    api.easySetopt(curl, CURLOPT_URL, url.c_str());
    // Only HTTPS, never a redirect, always verified.
    api.easySetopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    api.easySetopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    api.easySetopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    api.easySetopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile_.empty()) {
        api.easySetopt(curl, CURLOPT_CAINFO, caFile_.c_str());
    }
    api.easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
    api.easySetopt(curl, CURLOPT_USERAGENT, userAgent_.c_str());
    api.easySetopt(curl, CURLOPT_POST, 1L);
    // libcurl does not copy the body, which must therefore stay alive until easyPerform returns.
    // The explicit size lets it contain zero bytes.
    api.easySetopt(curl, CURLOPT_POSTFIELDS, body.data());
    api.easySetopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    api.easySetopt(curl, CURLOPT_HTTPHEADER, list);
    api.easySetopt(curl, CURLOPT_WRITEFUNCTION, OnData);
    api.easySetopt(curl, CURLOPT_WRITEDATA, &transfer);
    // The progress callback is called only with this switched off; without it a running request
    // would not notice Abort.
    api.easySetopt(curl, CURLOPT_NOPROGRESS, 0L);
    api.easySetopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    api.easySetopt(curl, CURLOPT_XFERINFODATA, &transfer);
    api.easySetopt(curl, CURLOPT_ERRORBUFFER, reason);

    const CURLcode code = api.easyPerform(curl);
    api.slistFreeAll(list);
    api.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    // Drop the pointers into this call's locals before they go away.
    api.easySetopt(curl, CURLOPT_HTTPHEADER, nullptr);
    api.easySetopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    // Reaching the limit counts as success with a shortened body. The full flag tells this
    // deliberate stop from other write errors.
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.full)) {
        return true;
    }
    return fail(reason[0] != 0 ? reason : api.easyStrerror(code));
}

}  // namespace zavrik
