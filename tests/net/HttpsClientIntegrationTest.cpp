/*
 * Runs HttpsClient against a local TLS server whose certificate comes from a CA made for the test.
 * Each test hands the server a callback into the fixture's endpoint, which records the request and
 * sends a canned answer. The client trusts that CA only after SetCaFile, so leaving the call out
 * gives the untrusted case. Checks cover the bytes sent, the response limit and refused
 * connections.
 */
#include "net/HttpsClient.h"

#include <gtest/gtest.h>

#include <mutex>

#include "tests/net/TlsTestSupport.h"

namespace zavrik {
namespace {

// Reads one request (headers and a Content-Length body) and answers with `reply`'s body.
struct FakeHttpsEndpoint {
    // Guards `request` only; `body` is read without the lock, so a test changes it before starting
    // its server.
    std::mutex mutex;
    std::string request;
    std::string body = "SID=1\nLSID=2\n";

    void Serve(SSL* ssl) {
        std::string got;
        char c = 0;
        // One byte at a time, so the loop stops exactly at the blank line and leaves the body for
        // the counted read below.
        while (got.find("\r\n\r\n") == std::string::npos && SSL_read(ssl, &c, 1) == 1) {
            got.push_back(c);
        }
        const size_t at = got.find("Content-Length: ");
        // 16 is the length of "Content-Length: "; for the form "Email=a%40b" stoul yields 11.
        // Without the header no body is read.
        size_t length = at == std::string::npos ? 0 : std::stoul(got.substr(at + 16));
        while (length > 0 && SSL_read(ssl, &c, 1) == 1) {
            got.push_back(c);
            --length;
        }
        {
            std::lock_guard lock(mutex);
            request = got;
        }
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
    }
    std::string Request() {
        std::lock_guard lock(mutex);
        return request;
    }
};

class HttpsClientIntegration : public testing::Test {
protected:
    void SetUp() override { test::WritePem(caFile_, ca_.cert.get()); }
    std::string Url(uint16_t port) const {
        return "https://localhost:" + std::to_string(port) + "/accounts/ClientAuth";
    }

    // Members initialise in declaration order: caFile_ needs folder_, and leaf_ needs ca_.
    test::ScratchFolder folder_;
    std::string caFile_ = folder_.File("ca.pem");
    test::Authority ca_{"Zavrik Test CA"};
    test::Authority::Leaf leaf_ = ca_.Issue({"localhost", "DNS:localhost"});
    FakeHttpsEndpoint endpoint_;
};

TEST_F(HttpsClientIntegration, PostsTheFormAndReadsTheAnswer) {
    test::TlsServer server(leaf_, [this](SSL* ssl) { endpoint_.Serve(ssl); });
    HttpsClient client("Google Talk");
    client.SetCaFile(caFile_);
    HttpsResponse response;
    AString error;
    ASSERT_TRUE(client.Post(Url(server.port()), {"Content-Type: application/x-www-form-urlencoded"},
                            "Email=a%40b", response, &error))
        << error;
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "SID=1\nLSID=2\n");
    const std::string request = endpoint_.Request();
    EXPECT_EQ(request.rfind("POST /accounts/ClientAuth HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(request.find("User-Agent: Google Talk\r\n"), std::string::npos);
    EXPECT_NE(request.find("Content-Type: application/x-www-form-urlencoded\r\n"),
              std::string::npos);
    // The form must directly follow the blank line, with its %40 not encoded again.
    EXPECT_TRUE(request.ends_with("\r\n\r\nEmail=a%40b"));
}

TEST_F(HttpsClientIntegration, KeepsOnlyTheResponseLimit) {
    endpoint_.body = std::string(100000, 'z');
    test::TlsServer server(leaf_, [this](SSL* ssl) { endpoint_.Serve(ssl); });
    HttpsClient client("Google Talk");
    client.SetCaFile(caFile_);
    client.SetResponseLimit(24576);
    HttpsResponse response;
    ASSERT_TRUE(client.Post(Url(server.port()), {}, "x", response));
    // An answer over the limit still counts as success: of 100000 bytes the first 24576 are kept.
    EXPECT_EQ(response.body, std::string(24576, 'z'));
}

TEST_F(HttpsClientIntegration, RefusesUnverifiedServersAndPlainHttp) {
    test::TlsServer server(leaf_, [this](SSL* ssl) { endpoint_.Serve(ssl); });
    HttpsClient client("Google Talk");  // the test CA is not trusted here
    HttpsResponse response;
    AString error;
    EXPECT_FALSE(client.Post(Url(server.port()), {}, "x", response, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(endpoint_.Request().empty());

    // With the CA set, a missing CA can no longer explain the refusal of the http URL.
    client.SetCaFile(caFile_);
    EXPECT_FALSE(
        client.Post("http://localhost:" + std::to_string(server.port()) + "/", {}, "x", response));
}

}  // namespace
}  // namespace zavrik
