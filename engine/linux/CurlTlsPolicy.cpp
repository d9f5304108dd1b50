#include "engine/linux/CurlTlsPolicy.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/Log.h"

namespace engine {
namespace {

// What one connection is checked against. The connection's SSL_CTX owns it, so it lives
// exactly as long as OpenSSL may verify for that connection, however long curl keeps the
// connection after the transfer that opened it is gone.
struct ConnectionCheck {
    std::string host;
    std::shared_ptr<const platform::CertificateCheck> check;
};

// What the standard validation found during one verification, over the whole chain.
struct Findings {
    int firstError = X509_V_OK;
    bool chainErrors = false;
    bool nameMismatch = false;

    void Record(int error) {
        if (error == X509_V_OK)
            error = X509_V_ERR_UNSPECIFIED;
        if (firstError == X509_V_OK)
            firstError = error;
        if (error == X509_V_ERR_HOSTNAME_MISMATCH || error == X509_V_ERR_IP_ADDRESS_MISMATCH)
            nameMismatch = true;
        else
            chainErrors = true;
    }
};

void FreeConnectionCheck(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<ConnectionCheck*>(pointer);
}

int ConnectionCheckIndex() {
    static const int index =
        SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, &FreeConnectionCheck);
    return index;
}

int FindingsIndex() {
    static const int index = X509_STORE_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

std::string NameText(const X509_NAME* name) {
    std::string text;
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr)
        return text;
    if (X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253) >= 0) {
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        if (data != nullptr && size > 0)
            text.assign(data, static_cast<std::size_t>(size));
    }
    BIO_free(bio);
    return text;
}

bool IsIpAddress(const std::string& host) {
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), address) == 1 ||
           inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// OpenSSL calls this for every certificate of the chain and for every problem it finds.
// It records the problems and lets the validation go on, so that VerifyChain sees
// everything the standard validation found before it decides, once, for the connection.
// Outside VerifyChain it leaves OpenSSL's verdict as it is.
int CollectFinding(int preverifyOk, X509_STORE_CTX* store) {
    auto* findings = static_cast<Findings*>(X509_STORE_CTX_get_ex_data(store, FindingsIndex()));
    if (findings == nullptr)
        return preverifyOk;
    if (preverifyOk == 0)
        findings->Record(X509_STORE_CTX_get_error(store));
    return 1;
}

// Runs the standard validation of the server's chain (trust, validity, host name), then
// shows its outcome to the certificate hook. The connection goes ahead only when the
// standard validation found nothing and the hook agrees.
int VerifyChainUnguarded(X509_STORE_CTX* store, void* argument) {
    const auto* connection = static_cast<const ConnectionCheck*>(argument);
    Findings findings;
    X509_STORE_CTX_set_ex_data(store, FindingsIndex(), &findings);
    const int verified = X509_verify_cert(store);
    X509_STORE_CTX_set_ex_data(store, FindingsIndex(), nullptr);
    // A verification that stopped without reporting a problem (out of memory, a broken
    // chain object) is still a refusal.
    if (verified <= 0 && findings.firstError == X509_V_OK)
        findings.Record(X509_STORE_CTX_get_error(store));

    platform::CertificateValidation validation;
    if (connection != nullptr)
        validation.host = connection->host;
    if (X509* leaf = X509_STORE_CTX_get0_cert(store); leaf != nullptr)
        validation.subject = NameText(X509_get_subject_name(leaf));
    else
        validation.notAvailable = true;
    if (STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(store); chain != nullptr)
        validation.chainLength = sk_X509_num(chain);
    validation.chainErrors = findings.chainErrors;
    validation.nameMismatch = findings.nameMismatch;
    if (findings.firstError != X509_V_OK)
        validation.errorText = X509_verify_cert_error_string(findings.firstError);

    const bool standardAccepts = !validation.HasErrors();
    bool accepted = standardAccepts;
    if (connection != nullptr && connection->check != nullptr && *connection->check) {
        // The hook is the game's code called from inside OpenSSL: nothing may unwind
        // through the C frames, and a hook that fails refuses.
        bool hookAccepts = false;
        try {
            hookAccepts = (*connection->check)(validation);
        } catch (...) {
            hookAccepts = false;
        }
        accepted = accepted && hookAccepts;
    }
    if (accepted) {
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return 1;
    }
    // The error stays on the connection and becomes curl's "SSL certificate problem" text.
    X509_STORE_CTX_set_error(store, findings.firstError != X509_V_OK
                                        ? findings.firstError
                                        : X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

// OpenSSL's C frames lie between this callback and the network thread: a failure here (an
// allocation, say) refuses the connection instead of unwinding through them.
int VerifyChain(X509_STORE_CTX* store, void* argument) noexcept {
    try {
        return VerifyChainUnguarded(store, argument);
    } catch (...) {
        X509_STORE_CTX_set_error(store, X509_V_ERR_OUT_OF_MEM);
        return 0;
    }
}

std::string OpenSslReason(unsigned long code) {
    const char* reason = ERR_reason_error_string(code);
    return reason != nullptr ? reason : "unknown error";
}

// A trust store with the system's default paths and the given anchors; nullptr with the
// reason in error when it cannot be made. A system store that fails to load leaves only
// the anchors, as the first store did.
X509_STORE* BuildStore(const std::vector<X509*>& anchors, const std::string& path,
                       std::string& error) {
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) {
        error = "cannot make a trust store for " + path;
        ERR_clear_error();
        return nullptr;
    }
    X509_STORE_set_default_paths(store);
    ERR_clear_error();
    for (X509* anchor : anchors) {
        if (X509_STORE_add_cert(store, anchor) != 1) {
            error = "cannot trust the certificates of " + path + ": " +
                    OpenSslReason(ERR_peek_last_error());
            ERR_clear_error();
            X509_STORE_free(store);
            return nullptr;
        }
    }
    return store;
}

}  // namespace

CurlTlsPolicy::CurlTlsPolicy() : _store(X509_STORE_new()) {
    if (_store == nullptr || X509_STORE_set_default_paths(_store) != 1) {
        platform::Log::Error(
            "http: cannot load the system's trusted certificates; only a --ca-file is trusted");
    }
    ERR_clear_error();
}

CurlTlsPolicy::~CurlTlsPolicy() {
    X509_STORE_free(_store);
    for (X509* anchor : _anchors)
        X509_free(anchor);
}

bool CurlTlsPolicy::AddTrustAnchors(const std::string& path, std::string& error) {
    ERR_clear_error();
    BIO* bio = BIO_new_file(path.c_str(), "r");
    if (bio == nullptr) {
        error = "cannot read the CA file " + path + ": " + OpenSslReason(ERR_peek_last_error());
        ERR_clear_error();
        return false;
    }
    std::vector<std::unique_ptr<X509, decltype(&X509_free)>> loaded;
    while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr))
        loaded.emplace_back(certificate, &X509_free);
    BIO_free(bio);
    // Reading stops at the end of the file with "no start line"; anything else is a
    // certificate that is there but broken.
    const unsigned long last = ERR_peek_last_error();
    const bool endOfFile =
        ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE;
    ERR_clear_error();
    if (last != 0 && !endOfFile) {
        error = "the CA file " + path + " holds a broken certificate: " + OpenSslReason(last);
        return false;
    }
    if (loaded.empty()) {
        error = "the CA file " + path + " holds no PEM certificate";
        return false;
    }

    // Connections being set up on the network thread read the current store, so the new
    // anchors go into a new store that replaces it whole.
    std::vector<X509*> anchors = _anchors;
    for (const auto& certificate : loaded) {
        const bool known = std::any_of(anchors.begin(), anchors.end(), [&](X509* anchor) {
            return X509_cmp(anchor, certificate.get()) == 0;
        });
        if (!known)
            anchors.push_back(certificate.get());
    }
    X509_STORE* store = BuildStore(anchors, path, error);
    if (store == nullptr)
        return false;
    {
        std::lock_guard lock(_mutex);
        std::swap(_store, store);
    }
    X509_STORE_free(store);
    // The list now owns the new anchors.
    for (auto& certificate : loaded) {
        if (std::find(anchors.begin(), anchors.end(), certificate.get()) != anchors.end())
            _anchors.push_back(certificate.release());
    }
    return true;
}

void CurlTlsPolicy::SetCheck(platform::CertificateCheck check) {
    std::shared_ptr<const platform::CertificateCheck> replacement;
    if (check)
        replacement = std::make_shared<const platform::CertificateCheck>(std::move(check));
    // The previous hook is released outside the lock, after the swap.
    std::lock_guard lock(_mutex);
    _check.swap(replacement);
}

bool CurlTlsPolicy::Install(CURL* easy, Target& target) {
    // Left on, curl's own store cache keeps the first connection's store and puts it on
    // later connections in place of the one this policy sets, so a store replaced by
    // SetCaFile would never be used. The policy's store already saves the reloading that
    // cache is for.
    return curl_easy_setopt(easy, CURLOPT_CAINFO, static_cast<char*>(nullptr)) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr)) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L) == CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &CurlTlsPolicy::SetUpContext) ==
               CURLE_OK &&
           curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &target) == CURLE_OK;
}

std::string CurlTlsPolicy::HostOf(const std::string& url) {
    std::string host;
    CURLU* parsed = curl_url();
    if (parsed == nullptr)
        return host;
    char* part = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part != nullptr) {
        host = part;
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
    }
    curl_free(part);
    curl_url_cleanup(parsed);
    return host;
}

CURLcode CurlTlsPolicy::SetUpContext(CURL*, void* sslContext, void* target) noexcept {
    const auto* transfer = static_cast<const Target*>(target);
    if (transfer == nullptr || transfer->policy == nullptr)
        return CURLE_SSL_CONNECT_ERROR;
    // Called from inside curl: a failure refuses the connection rather than unwinding.
    try {
        return transfer->policy->Configure(sslContext, transfer->host);
    } catch (...) {
        return CURLE_OUT_OF_MEMORY;
    }
}

CURLcode CurlTlsPolicy::Configure(void* sslContext, const std::string& host) const {
    auto* context = static_cast<SSL_CTX*>(sslContext);
    // A connection whose certificate cannot be matched to a host is never trusted.
    if (context == nullptr || host.empty())
        return CURLE_SSL_CONNECT_ERROR;

    std::shared_ptr<const platform::CertificateCheck> check;
    {
        // The context takes its own reference to the store, so the store stays whole for
        // this connection whatever the main thread replaces later.
        std::lock_guard lock(_mutex);
        if (_store == nullptr)
            return CURLE_SSL_CACERT_BADFILE;
        SSL_CTX_set1_cert_store(context, _store);
        check = _check;
    }

    // The name check is OpenSSL's own, part of the standard validation, so the hook learns
    // its result; curl checks the name again after the handshake.
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(context);
    const int named = IsIpAddress(host)
                          ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                          : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    if (named != 1) {
        ERR_clear_error();
        return CURLE_SSL_CONNECT_ERROR;
    }

    auto connection = std::make_unique<ConnectionCheck>(ConnectionCheck{host, std::move(check)});
    auto* previous =
        static_cast<ConnectionCheck*>(SSL_CTX_get_ex_data(context, ConnectionCheckIndex()));
    if (SSL_CTX_set_ex_data(context, ConnectionCheckIndex(), connection.get()) != 1) {
        ERR_clear_error();
        return CURLE_OUT_OF_MEMORY;
    }
    delete previous;
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, &CollectFinding);
    SSL_CTX_set_cert_verify_callback(context, &VerifyChain, connection.release());
    return CURLE_OK;
}

}  // namespace engine
