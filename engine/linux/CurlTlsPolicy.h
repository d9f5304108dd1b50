#pragma once

#include <curl/curl.h>

#include <string>

#include "platform/IHttpClient.h"

struct x509_store_st;

namespace engine {

// Decides which servers the HTTP client trusts. Every TLS connection gets OpenSSL's
// standard validation of the chain and of the host name; on top of it the policy adds the
// trust anchors of a CA file next to the system's (for a local test server) and lets the
// certificate hook see the outcome and refuse the connection. Nothing here can make a
// connection trusted that the standard validation refuses.
//
// The trust store (the system's default paths plus the added anchors) is built once and
// shared by every connection. Left to itself, curl parses the system bundle again for each
// new connection, some 25 ms spent inside the frame's Pump.
//
// Used from the main thread: curl sets connections up inside curl_multi_perform, so the
// callbacks run there too.
class CurlTlsPolicy {
public:
    // What one transfer's TLS set-up needs: this policy and the host the transfer connects
    // to. Owned by the transfer, so it lives as long as curl may call back with it.
    struct Target {
        const CurlTlsPolicy* policy = nullptr;
        std::string host;
    };

    // Loads the system's trust store; a failure is logged, and then only added anchors
    // are trusted.
    CurlTlsPolicy();
    ~CurlTlsPolicy();
    CurlTlsPolicy(const CurlTlsPolicy&) = delete;
    CurlTlsPolicy& operator=(const CurlTlsPolicy&) = delete;

    // Adds the certificates of a PEM file as trust anchors on top of the system store. A
    // file that cannot be read or holds no certificate is reported in the error (naming the
    // path) and changes nothing.
    bool AddTrustAnchors(const std::string& path, std::string& error);

    void SetCheck(platform::CertificateCheck check) { _check = std::move(check); }

    // Routes the TLS set-up of the easy handle's connections through this policy, in place
    // of curl's own CA loading. False
    // when this libcurl cannot (it is not built on OpenSSL); such a transfer must not run,
    // since neither the hook nor the extra anchors would apply.
    static bool Install(CURL* easy, Target& target);

    // The host part of a URL as the certificate must name it (an IPv6 address without its
    // brackets); empty when the URL has none.
    static std::string HostOf(const std::string& url);

private:
    static CURLcode SetUpContext(CURL* easy, void* sslContext, void* target);
    CURLcode Configure(void* sslContext, const std::string& host) const;

    x509_store_st* _store = nullptr;
    platform::CertificateCheck _check;
};

}  // namespace engine
