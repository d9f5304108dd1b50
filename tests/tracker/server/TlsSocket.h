/*
 * Opens a TLS connection from a chosen loopback address and moves raw bytes over it, so that a
 * test decides exactly what is sent and when. Connect must succeed before Write or Read is called,
 * since both use the session it creates. Read collects the answer until the peer closes or time
 * runs out, and StatusOf picks the status out of that text.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/tracker/server/TrackerProcess.h"

namespace tracker::process {

// A raw TLS connection for the tests that misbehave on purpose: half a request, a flood of
// headers, a body that never ends.
class TlsSocket {
public:
    TlsSocket() = default;
    // Handles whatever state Connect left behind, including a failure halfway. SSL_set_fd does not
    // pass ownership of the descriptor to the session, so it is closed separately.
    ~TlsSocket() {
        if (_ssl != nullptr)
            SSL_free(_ssl);
        if (_context != nullptr)
            SSL_CTX_free(_context);
        if (_fd >= 0)
            close(_fd);
    }
    // A copy would free the same session and close the same descriptor twice.
    TlsSocket(const TlsSocket&) = delete;
    TlsSocket& operator=(const TlsSocket&) = delete;

    // Connects from `source` (a loopback address) and completes the handshake.
    bool Connect(int port, const std::string& source) {
        _fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0, so the system picks a free one; binding fixes only the address the
        // server sees as the peer.
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        if (_fd < 0 || bind(_fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            connect(_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            return false;
        }
        _context = SSL_CTX_new(TLS_client_method());
        SSL_CTX_load_verify_locations(_context, Certificates().File("pki/ca.pem").c_str(), nullptr);
        SSL_CTX_set_verify(_context, SSL_VERIFY_PEER, nullptr);
        _ssl = SSL_new(_context);
        SSL_set_fd(_ssl, _fd);
        SSL_set1_host(_ssl, "127.0.0.1");
        return SSL_connect(_ssl) == 1;
    }

    // Returns false as soon as a write fails. SSL_write takes an int length, so data goes out in
    // pieces of at most 65536 bytes.
    bool Write(const std::string& data) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const int n =
                SSL_write(_ssl, data.data() + sent,
                          static_cast<int>(std::min<std::size_t>(data.size() - sent, 1 << 16)));
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // What the server sends until it closes the connection or `timeout` passes; `closed`
    // tells which.
    std::string Read(std::chrono::milliseconds timeout, bool* closed = nullptr) {
        std::string data;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Bytes already decrypted sit inside the session, where poll cannot see them, so they
            // are read before waiting on the socket.
            if (SSL_pending(_ssl) == 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                pollfd fd{_fd, POLLIN, 0};
                if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
                    if (closed != nullptr)
                        *closed = false;
                    return data;
                }
            }
            char chunk[4096];
            const int n = SSL_read(_ssl, chunk, sizeof chunk);
            // Errors count as closed too, not only an orderly shutdown.
            if (n <= 0) {
                if (closed != nullptr)
                    *closed = true;
                return data;
            }
            data.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // The status of the first answer in `data`, 0 when there is none.
    static int StatusOf(const std::string& data) {
        // The shortest text with a full status is 12 characters: in "HTTP/1.1 413" the code starts
        // at offset 9.
        if (data.size() < 12 || !data.starts_with("HTTP/1."))
            return 0;
        return std::atoi(data.substr(9, 3).c_str());
    }

private:
    int _fd = -1;
    SSL_CTX* _context = nullptr;
    SSL* _ssl = nullptr;
};

}  // namespace tracker::process
