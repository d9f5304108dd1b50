#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace tracker {

// The certificate chain and key the HTTPS server presents, swappable while it serves: each
// TLS handshake takes the pair in use at that moment, so a renewed certificate is read with
// SIGHUP and no connection is dropped. Pairs once presented stay in memory until the process
// ends, since a session that began with one may still refer to it.
class TlsCredentials {
public:
    struct Pair;

    // Reads and checks a PEM chain and matching key; null with a reason when they are not.
    static std::shared_ptr<const Pair> Load(const std::string& certPath, const std::string& keyPath,
                                            std::string* error);
    // Makes `pair` the one every new handshake gets.
    static void Use(std::shared_ptr<const Pair> pair);
    // When the first certificate of the chain stops being valid.
    static std::chrono::system_clock::time_point NotAfter(const Pair& pair);

    // The server library's callback (a gnutls_certificate_retrieve_function2).
    static void* RetrieveFunction();
};

}  // namespace tracker
