#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tracker {

// Says on stderr, when the server starts, when its certificate is read again and then once a
// day, that the certificate in use expires within Notice or has expired: an expired one
// starts and serves, and only the clients, which refuse it, would tell.
class CertificateWatch {
public:
    static constexpr std::chrono::hours Notice{14 * 24};
    static constexpr std::chrono::hours Every{24};

    CertificateWatch() = default;
    ~CertificateWatch();
    CertificateWatch(const CertificateWatch&) = delete;
    CertificateWatch& operator=(const CertificateWatch&) = delete;

    // The certificate now in use; checked at once, then daily from a thread of its own.
    void Watch(const std::string& path, std::chrono::system_clock::time_point notAfter);

    // The warning due at `now`, if any.
    static std::optional<std::string> Warning(const std::string& path,
                                              std::chrono::system_clock::time_point notAfter,
                                              std::chrono::system_clock::time_point now);

private:
    void Check();
    void Loop();

    std::mutex _mutex;
    std::condition_variable _wake;
    std::string _path;
    std::chrono::system_clock::time_point _notAfter{};
    bool _stopping = false;
    std::thread _thread;
};

}  // namespace tracker
