#pragma once
// A blocking HTTPS client for short form POSTs (the XMPP token login), on libcurl, which is
// loaded at the first exchange. One object per exchange sequence, used by one thread
// (requests reuse the connection); Abort may be called from any thread and makes a running
// request fail soon.

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "core/Text.h"

namespace zavrik {

struct HttpsResponse {
    long status = 0;
    AString body;  // at most the client's response limit
};

class HttpsClient {
public:
    explicit HttpsClient(AString userAgent);
    ~HttpsClient();
    HttpsClient(const HttpsClient&) = delete;
    HttpsClient& operator=(const HttpsClient&) = delete;

    // A PEM file of certificates trusted besides the system's.
    void SetCaFile(AString path) { caFile_ = std::move(path); }
    // Bytes of the body kept; the transfer stops once they are there.
    void SetResponseLimit(size_t bytes) { limit_ = bytes; }

    // POSTs `body` to an https:// URL with the given header lines (without line ends).
    // The server's certificate and name are always verified; redirects are not followed
    // and no cookies are kept. False when the exchange failed (any status code counts
    // as an answer); `error` then holds libcurl's reason.
    bool Post(const AString& url, const std::vector<AString>& headers, const AString& body,
              HttpsResponse& response, AString* error = nullptr);

    void Abort() { aborted_.store(true); }

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    AString userAgent_;
    AString caFile_;
    size_t limit_ = 24576;
    std::atomic<bool> aborted_{false};
};

}  // namespace zavrik
