#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "tests/tracker/server/TrackerProcess.h"
#include "tracker/server/CertificateWatch.h"

namespace tracker::process {
namespace {

using std::chrono::hours;
using std::chrono::system_clock;

// Writes a self-signed certificate for 127.0.0.1, valid from `from` to `to` hours from now,
// and its key.
void MakeCertificate(const std::string& certPath, const std::string& keyPath, long serial,
                     long from, long to) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), from * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), to * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* san =
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
    X509_sign(cert, key, EVP_sha256());
    FILE* out = std::fopen(certPath.c_str(), "w");
    PEM_write_X509(out, cert);
    std::fclose(out);
    out = std::fopen(keyPath.c_str(), "w");
    PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
    X509_free(cert);
    EVP_PKEY_free(key);
}

// The serial number of the certificate a new TLS connection to the port is shown; -1 when
// no handshake completed.
long ServedSerial(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    long serial = -1;
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(context);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        SSL_set_fd(ssl, fd) == 1 && SSL_connect(ssl) == 1) {
        X509* peer = SSL_get1_peer_certificate(ssl);
        if (peer != nullptr)
            serial = ASN1_INTEGER_get(X509_get0_serialNumber(peer));
        X509_free(peer);
    }
    SSL_free(ssl);
    SSL_CTX_free(context);
    close(fd);
    return serial;
}

TEST(CertificateWatch, WarnsWithinTwoWeeksOfTheEndAndAfterIt) {
    const auto now = system_clock::now();
    const struct {
        hours left;
        const char* says;
    } cases[] = {
        {hours(15 * 24), nullptr},
        {hours(13 * 24 + 1), "expires in 13 days"},
        {hours(3), "expires within a day"},
        {hours(-24), "expired on"},
    };
    for (const auto& c : cases) {
        const auto warning = CertificateWatch::Warning("server.pem", now + c.left, now);
        if (c.says == nullptr) {
            EXPECT_FALSE(warning) << *warning;
            continue;
        }
        ASSERT_TRUE(warning) << c.says;
        EXPECT_NE(warning->find(c.says), std::string::npos) << *warning;
        EXPECT_NE(warning->find("server.pem"), std::string::npos) << *warning;
    }
}

class CertificateProcessTest : public ::testing::Test {
protected:
    std::unique_ptr<RunningTracker> Start() {
        return std::make_unique<RunningTracker>(
            std::vector<std::string>{"--port", "0", "--cert", _dir.File("server.pem"), "--key",
                                     _dir.File("server.key")},
            _dir.File("tracker.err"));
    }
    tests::TempDir _dir;
};

// An expired certificate still serves (clients decide), but its operator is told at start.
TEST_F(CertificateProcessTest, AnExpiredOrExpiringCertificateIsToldAtStart) {
    MakeCertificate(_dir.File("server.pem"), _dir.File("server.key"), 1, -240, -24);
    auto expired = Start();
    EXPECT_EQ(ServedSerial(expired->port), 1);
    EXPECT_EQ(expired->Stop(), 0);
    EXPECT_NE(expired->Errors().find("expired on"), std::string::npos) << expired->Errors();

    MakeCertificate(_dir.File("server.pem"), _dir.File("server.key"), 2, -1, 3 * 24 + 1);
    auto expiring = Start();
    EXPECT_EQ(expiring->Stop(), 0);
    EXPECT_NE(expiring->Errors().find("expires in 3 days"), std::string::npos)
        << expiring->Errors();

    MakeCertificate(_dir.File("server.pem"), _dir.File("server.key"), 3, -1, 365 * 24);
    auto fresh = Start();
    EXPECT_EQ(fresh->Stop(), 0);
    EXPECT_EQ(fresh->Errors().find("certificate '"), std::string::npos) << fresh->Errors();
}

// SIGHUP reads the certificate and key again: new connections get the renewed one; a pair
// that does not read keeps the one in use.
TEST_F(CertificateProcessTest, SighupTakesARenewedCertificateAndKeepsTheOldOneOverABadOne) {
    MakeCertificate(_dir.File("server.pem"), _dir.File("server.key"), 10, -1, 2 * 24);
    auto tracker = Start();
    ASSERT_EQ(ServedSerial(tracker->port), 10);

    MakeCertificate(_dir.File("server.pem"), _dir.File("server.key"), 11, -1, 365 * 24);
    tracker->Signal(SIGHUP);
    long serial = 10;
    for (int i = 0; i < 100 && serial != 11; ++i) {
        std::this_thread::sleep_for(50ms);
        serial = ServedSerial(tracker->port);
    }
    EXPECT_EQ(serial, 11);

    // A key that is not the certificate's.
    MakeCertificate(_dir.File("other.pem"), _dir.File("server.key"), 12, -1, 365 * 24);
    tracker->Signal(SIGHUP);
    for (int i = 0;
         i < 100 && tracker->Errors().find("certificate not reloaded") == std::string::npos; ++i) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(ServedSerial(tracker->port), 11);
    EXPECT_EQ(tracker->Stop(), 0);
    EXPECT_NE(tracker->Errors().find("certificate not reloaded"), std::string::npos)
        << tracker->Errors();
}

}  // namespace
}  // namespace tracker::process
