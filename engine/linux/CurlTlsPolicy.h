#pragma once

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/IHttpClient.h"

struct x509_st;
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
// new connection, some 25 ms of work for every handshake.
//
// Connections are set up on the client's network thread, so the callbacks run there, while
// the main thread may add anchors or change the hook at any time. Both are replaced whole
// under a mutex (a new store, a new hook object) and each connection takes its own
// reference when it is set up, so a change applies to connections set up after it and
// never to one half-way through its handshake.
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
    // path) and changes nothing. For the main thread.
    [[nodiscard]] bool AddTrustAnchors(const std::string& path, std::string& error);

    // For the main thread; an empty check accepts what the standard validation accepts.
    void SetCheck(platform::CertificateCheck check);

    // Routes the TLS set-up of the easy handle's connections through this policy, in place
    // of curl's own CA loading. False
    // when this libcurl cannot (it is not built on OpenSSL); such a transfer must not run,
    // since neither the hook nor the extra anchors would apply.
    [[nodiscard]] static bool Install(CURL* easy, Target& target);

    // The host part of a URL as the certificate must name it (an IPv6 address without its
    // brackets); empty when the URL has none.
    static std::string HostOf(const std::string& url);

private:
    static CURLcode SetUpContext(CURL* easy, void* sslContext, void* target) noexcept;
    CURLcode Configure(void* sslContext, const std::string& host) const;

    mutable std::mutex _mutex;
    // Guarded by _mutex. The store is shared with the connections set up on it, which hold
    // their own references, so a replaced store lives on until its last connection closes.
    x509_store_st* _store = nullptr;
    std::shared_ptr<const platform::CertificateCheck> _check;
    // The anchors added so far, for the next store; only the main thread uses them.
    std::vector<x509_st*> _anchors;
};

}  // namespace engine
