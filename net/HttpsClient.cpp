#include "net/HttpsClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace zavrik {
namespace {

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    AString* body;
    size_t limit;
    std::atomic<bool>* aborted;
    bool full = false;
};

size_t OnData(char* data, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const size_t length = size * count;
    const size_t room = transfer->limit - std::min(transfer->limit, transfer->body->size());
    transfer->body->append(data, std::min(room, length));
    if (length > room) {
        transfer->full = true;
        return 0;  // enough: stop the transfer
    }
    return length;
}

int OnProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(context)->aborted->load() ? 1 : 0;
}

}  // namespace

struct HttpsClient::Handle {
    CURL* curl = nullptr;
    ~Handle() { curl_easy_cleanup(curl); }
};

HttpsClient::HttpsClient(AString userAgent) : userAgent_(std::move(userAgent)) {
    GlobalInit();
}

HttpsClient::~HttpsClient() = default;

bool HttpsClient::Post(const AString& url, const std::vector<AString>& headers, const AString& body,
                       HttpsResponse& response, AString* error) {
    response = {};
    auto fail = [error](const char* reason) {
        if (error != nullptr) {
            *error = reason;
        }
        return false;
    };
    if (!handle_) {
        handle_ = std::make_unique<Handle>();
        handle_->curl = curl_easy_init();
    }
    CURL* curl = handle_->curl;
    if (curl == nullptr) {
        return fail("curl_easy_init failed");
    }
    if (aborted_.load()) {
        return fail("aborted");
    }
    curl_easy_reset(curl);

    curl_slist* list = nullptr;
    for (const AString& line : headers) {
        list = curl_slist_append(list, line.c_str());
    }
    Transfer transfer{&response.body, limit_, &aborted_};
    char reason[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Only HTTPS, never a redirect, always verified.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile_.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent_.c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, reason);

    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(list);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    // Drop the pointers into this call's locals before they go away.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.full)) {
        return true;
    }
    return fail(reason[0] != 0 ? reason : curl_easy_strerror(code));
}

}  // namespace zavrik
