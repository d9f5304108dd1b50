/*
 * Keeps login sessions in memory as a table from the SHA-256 digest of a token to its expiry time,
 * guarded by one mutex. Open hands the token to the caller and stores just the digest; IsOpen and
 * Close hash the token they are given to find its entry. Callers supply the current time in
 * milliseconds.
 */
#include "tracker/dashboard/DashboardSessions.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/HexText.h"

namespace tracker {

namespace {}  // namespace

std::string DashboardSessions::Digest(std::string_view token) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    if (EVP_Digest(token.data(), token.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        return {};
    return platform::HexText(digest, size);
}

std::string DashboardSessions::Open(std::int64_t nowMs) {
    unsigned char bytes[32];
    // Without random bytes no session is made; the caller gets an empty token, which IsOpen
    // refuses.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return {};
    std::string token = platform::HexText(bytes, sizeof bytes);
    std::lock_guard lock(_mutex);
    std::erase_if(_expiry, [nowMs](const auto& entry) { return entry.second <= nowMs; });
    // A flood of logins must not grow the table without end; the oldest session goes first.
    while (_expiry.size() >= MaxSessions) {
        // Lifetimes are equal, so the earliest expiry marks the oldest session.
        auto oldest = _expiry.begin();
        for (auto it = _expiry.begin(); it != _expiry.end(); ++it) {
            if (it->second < oldest->second)
                oldest = it;
        }
        _expiry.erase(oldest);
    }
    _expiry[Digest(token)] = nowMs + LifetimeMs;
    return token;
}

bool DashboardSessions::IsOpen(std::string_view token, std::int64_t nowMs) {
    if (token.empty())
        return false;
    const std::string digest = Digest(token);
    std::lock_guard lock(_mutex);
    const auto it = _expiry.find(digest);
    if (it == _expiry.end())
        return false;
    // Expiry is exclusive: a session ending at 1000 is closed at 1000. Use does not extend it.
    if (it->second <= nowMs) {
        _expiry.erase(it);
        return false;
    }
    return true;
}

void DashboardSessions::Close(std::string_view token) {
    const std::string digest = Digest(token);
    std::lock_guard lock(_mutex);
    _expiry.erase(digest);
}

void DashboardSessions::CloseAll() {
    std::lock_guard lock(_mutex);
    _expiry.clear();
}

}  // namespace tracker
