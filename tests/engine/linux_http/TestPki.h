/*
 * Generates keys and signed certificates in memory, then stores them as PEM files that a test
 * server and client load by path. The constructor does all the work: it creates the directory, and
 * Build makes the keys, has Make sign the certificates with the authority first, and writes the
 * results out. Failures don't throw but leave Ok() false, so callers check it before using a path.
 * The files exist only as long as the object, which therefore has to outlive whatever still needs
 * to read them.
 */
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace tests {

// A throw-away certificate authority and server certificates, made with OpenSSL in a
// fresh temporary directory that goes away with the object:
// - ca.pem: the authority, to be trusted with SetCaFile;
// - server.pem: a server certificate for localhost and 127.0.0.1, signed by the authority;
// - server-chain.pem: the same followed by the authority, as servers usually send it;
// - localhost.pem: a certificate naming only localhost (not 127.0.0.1);
// - server.key: the key of both server certificates.
class TestPki {
public:
    TestPki() {
        // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable string that
        // ends with it.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "slimefarm-pki-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        // Set before Build runs, so the destructor also removes a directory that Build filled only
        // partly.
        _dir = pattern;
        _ok = Build();
    }
    ~TestPki() {
        // The error_code overload keeps a failed removal from throwing out of the destructor; an
        // empty _dir means no directory was created.
        std::error_code ec;
        if (!_dir.empty())
            std::filesystem::remove_all(_dir, ec);
    }
    // A copy would remove the same directory a second time, while the other object still hands out
    // its paths.
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;

    bool Ok() const { return _ok; }
    std::string CaFile() const { return File("ca.pem"); }
    std::string ServerCert() const { return File("server.pem"); }
    std::string ServerChain() const { return File("server-chain.pem"); }
    std::string LocalhostOnlyCert() const { return File("localhost.pem"); }
    std::string KeyFile() const { return File("server.key"); }
    // When no directory could be made, _dir is empty and this gives a bare relative name, so it is
    // meaningful only while Ok() holds.
    std::string File(const std::string& name) const { return (_dir / name).string(); }

    static constexpr const char* kServerName = "slimefarm test server";

private:
    // These deleters let every early return in Make and Build release the OpenSSL objects already
    // created.
    struct KeyFree {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    struct CertFree {
        void operator()(X509* cert) const { X509_free(cert); }
    };
    using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
    using Cert = std::unique_ptr<X509, CertFree>;

    // The value uses OpenSSL's configuration syntax, such as "critical,CA:TRUE". The context gives
    // it the issuer and subject certificates, from which the key identifiers are worked out.
    static bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        if (extension == nullptr)
            return false;
        // X509_add_ext stores a copy, so the extension is freed here whether or not adding it
        // worked; -1 appends it at the end.
        const bool added = X509_add_ext(cert, extension, -1) == 1;
        X509_EXTENSION_free(extension);
        return added;
    }

    // A certificate for the key, signed by the issuer (itself when issuer is null).
    static Cert Make(EVP_PKEY* key, const char* commonName, long serial, X509* issuer,
                     EVP_PKEY* issuerKey, const char* altNames) {
        Cert cert(X509_new());
        if (!cert)
            return nullptr;
        X509* self = cert.get();
        // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
        X509_set_version(self, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(self), serial);
        // Valid from an hour ago until a day from now, so a small clock difference doesn't make
        // the certificate not yet valid.
        X509_gmtime_adj(X509_getm_notBefore(self), -3600);
        X509_gmtime_adj(X509_getm_notAfter(self), 24 * 3600);
        X509_set_pubkey(self, key);
        // This name belongs to the certificate, so the entries added below change it directly and
        // it must not be freed.
        X509_NAME* name = X509_get_subject_name(self);
        X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Slime Farm tests"), -1,
                                   -1, 0);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
        X509* signer = issuer != nullptr ? issuer : self;
        // Follows the subject entries because a self-signed certificate copies its own subject
        // here.
        X509_set_issuer_name(self, X509_get_subject_name(signer));
        // The order matters: the authority identifier is taken from the signer's subject
        // identifier, and for the authority the signer is this same certificate. The hash also
        // needs the public key set above.
        bool ok = AddExtension(self, signer, NID_subject_key_identifier, "hash") &&
                  AddExtension(self, signer, NID_authority_key_identifier, "keyid:always");
        if (issuer == nullptr) {
            ok = ok && AddExtension(self, signer, NID_basic_constraints, "critical,CA:TRUE") &&
                 AddExtension(self, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        } else {
            // An issued certificate can't sign others and serves only for server authentication.
            // The names it is valid for come from altNames, which must not be null on this branch.
            ok = ok && AddExtension(self, signer, NID_basic_constraints, "critical,CA:FALSE") &&
                 AddExtension(self, signer, NID_ext_key_usage, "serverAuth") &&
                 AddExtension(self, signer, NID_subject_alt_name, altNames);
        }
        // Signing comes last because the signature covers everything set above. X509_sign returns
        // the signature size, or 0 on failure.
        if (!ok || X509_sign(self, issuerKey != nullptr ? issuerKey : key, EVP_sha256()) == 0)
            return nullptr;
        return cert;
    }

    bool WriteCerts(const std::string& name, std::initializer_list<X509*> certs) const {
        BIO* bio = BIO_new_file(File(name).c_str(), "w");
        if (bio == nullptr)
            return false;
        bool ok = true;
        // Certificates land in the file in list order, which is how the chain file gets the server
        // certificate first.
        for (X509* cert : certs)
            ok = ok && PEM_write_bio_X509(bio, cert) == 1;
        BIO_free(bio);
        return ok;
    }

    bool WriteKey(const std::string& name, EVP_PKEY* key) const {
        BIO* bio = BIO_new_file(File(name).c_str(), "w");
        if (bio == nullptr)
            return false;
        // No cipher and no passphrase: the key is stored unencrypted, so a server can load it
        // without a prompt.
        const bool ok =
            PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        BIO_free(bio);
        return ok;
    }

    bool Build() {
        // P-256 keys: quick to make and to use, so each test can afford its own servers.
        Key caKey(EVP_EC_gen("P-256"));
        Key serverKey(EVP_EC_gen("P-256"));
        if (!caKey || !serverKey)
            return false;
        Cert ca = Make(caKey.get(), "Slime Farm test CA", 1, nullptr, nullptr, nullptr);
        if (!ca)
            return false;
        // The serials 1, 2 and 3 differ because an issuer must not use the same one twice.
        Cert server = Make(serverKey.get(), kServerName, 2, ca.get(), caKey.get(),
                           "DNS:localhost,IP:127.0.0.1");
        Cert localhost =
            Make(serverKey.get(), "localhost", 3, ca.get(), caKey.get(), "DNS:localhost");
        // The chain stops at the first failure and Build returns false; files written before that
        // go away with the directory.
        return server && localhost && WriteCerts("ca.pem", {ca.get()}) &&
               WriteCerts("server.pem", {server.get()}) &&
               WriteCerts("server-chain.pem", {server.get(), ca.get()}) &&
               WriteCerts("localhost.pem", {localhost.get()}) &&
               WriteKey("server.key", serverKey.get());
    }

    std::filesystem::path _dir;
    bool _ok = false;
};

}  // namespace tests
