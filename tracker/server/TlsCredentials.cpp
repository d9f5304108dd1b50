#include "tracker/server/TlsCredentials.h"

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

namespace tracker {

namespace {

bool Fail(std::string* error, std::string reason) {
    if (error != nullptr)
        *error = std::move(reason);
    return false;
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open())
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad() || text.empty())
        return std::nullopt;
    return text;
}

// GnuTLS only says that a file did not import; OpenSSL names the fault and checks that the
// key is the certificate's.
bool UsablePair(const std::string& certPath, const std::string& keyPath) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    const bool ok = context != nullptr &&
                    SSL_CTX_use_certificate_chain_file(context, certPath.c_str()) == 1 &&
                    SSL_CTX_use_PrivateKey_file(context, keyPath.c_str(), SSL_FILETYPE_PEM) == 1 &&
                    SSL_CTX_check_private_key(context) == 1;
    SSL_CTX_free(context);
    return ok;
}

constexpr unsigned MaxChain = 16;

}  // namespace

struct TlsCredentials::Pair {
    std::vector<gnutls_pcert_st> chain;
    gnutls_privkey_t key = nullptr;
    std::chrono::system_clock::time_point notAfter;
};

namespace {

std::mutex g_mutex;
std::shared_ptr<const TlsCredentials::Pair> g_current;
// Every pair ever presented, kept for the sessions that may still use it.
std::vector<std::shared_ptr<const TlsCredentials::Pair>> g_presented;

int Retrieve(gnutls_session_t, const gnutls_datum_t*, int, const gnutls_pk_algorithm_t*, int,
             gnutls_pcert_st** chain, unsigned int* length, gnutls_privkey_t* key) {
    std::lock_guard lock(g_mutex);
    if (!g_current)
        return -1;
    *chain = const_cast<gnutls_pcert_st*>(g_current->chain.data());
    *length = static_cast<unsigned>(g_current->chain.size());
    *key = g_current->key;
    return 0;
}

}  // namespace

std::shared_ptr<const TlsCredentials::Pair> TlsCredentials::Load(const std::string& certPath,
                                                                 const std::string& keyPath,
                                                                 std::string* error) {
    const auto cert = ReadFile(certPath);
    if (!cert) {
        Fail(error, "cannot read certificate file '" + certPath + "'");
        return nullptr;
    }
    const auto keyText = ReadFile(keyPath);
    if (!keyText) {
        Fail(error, "cannot read key file '" + keyPath + "'");
        return nullptr;
    }
    const std::string unusable = "certificate '" + certPath + "' and key '" + keyPath +
                                 "' are not a usable PEM certificate chain and matching key";
    if (!UsablePair(certPath, keyPath)) {
        Fail(error, unusable);
        return nullptr;
    }
    auto pair = std::shared_ptr<Pair>(new Pair, [](Pair* p) {
        for (auto& c : p->chain)
            gnutls_pcert_deinit(&c);
        if (p->key != nullptr)
            gnutls_privkey_deinit(p->key);
        delete p;
    });
    std::vector<gnutls_pcert_st> chain(MaxChain);
    unsigned count = MaxChain;
    const gnutls_datum_t certData{reinterpret_cast<unsigned char*>(const_cast<char*>(cert->data())),
                                  static_cast<unsigned>(cert->size())};
    if (gnutls_pcert_list_import_x509_raw(chain.data(), &count, &certData, GNUTLS_X509_FMT_PEM, 0) <
        0) {
        Fail(error, unusable);
        return nullptr;
    }
    chain.resize(count);
    pair->chain = std::move(chain);
    const gnutls_datum_t keyData{
        reinterpret_cast<unsigned char*>(const_cast<char*>(keyText->data())),
        static_cast<unsigned>(keyText->size())};
    if (gnutls_privkey_init(&pair->key) < 0 ||
        gnutls_privkey_import_x509_raw(pair->key, &keyData, GNUTLS_X509_FMT_PEM, nullptr, 0) < 0) {
        Fail(error, unusable);
        return nullptr;
    }
    // The end of validity of the server's own certificate, the chain's first.
    BIO* bio = BIO_new_mem_buf(cert->data(), static_cast<int>(cert->size()));
    X509* x509 = bio != nullptr ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    std::tm end{};
    const bool dated = x509 != nullptr && ASN1_TIME_to_tm(X509_get0_notAfter(x509), &end) == 1;
    X509_free(x509);
    BIO_free(bio);
    if (!dated) {
        Fail(error, unusable);
        return nullptr;
    }
    pair->notAfter = std::chrono::system_clock::from_time_t(timegm(&end));
    return pair;
}

void TlsCredentials::Use(std::shared_ptr<const Pair> pair) {
    std::lock_guard lock(g_mutex);
    g_presented.push_back(pair);
    g_current = std::move(pair);
}

std::chrono::system_clock::time_point TlsCredentials::NotAfter(const Pair& pair) {
    return pair.notAfter;
}

void* TlsCredentials::RetrieveFunction() {
    return reinterpret_cast<void*>(&Retrieve);
}

}  // namespace tracker
