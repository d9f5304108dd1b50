#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace tracker {

// The signed-in browsers of the dashboard: random tokens kept in this process only, so a
// logout ends a session for good and a restart ends them all. Only a digest of each token is
// held, and a lookup compares digests, so the table leaks nothing of a token by its timing.
class DashboardSessions {
public:
    static constexpr std::int64_t LifetimeMs = 12LL * 60 * 60 * 1000;
    static constexpr std::size_t MaxSessions = 1000;

    // A new session's token (64 hexadecimal digits); empty when no randomness was had.
    std::string Open(std::int64_t nowMs);
    bool IsOpen(std::string_view token, std::int64_t nowMs);
    void Close(std::string_view token);
    void CloseAll();

private:
    static std::string Digest(std::string_view token);

    std::mutex _mutex;
    // Digest of the token to the end of its life.
    std::map<std::string, std::int64_t, std::less<>> _expiry;
};

}  // namespace tracker
