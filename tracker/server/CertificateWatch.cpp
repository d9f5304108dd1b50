#include "tracker/server/CertificateWatch.h"

#include <ctime>

#include "platform/Log.h"

namespace tracker {

namespace {

std::string UtcText(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    return text;
}

}  // namespace

CertificateWatch::~CertificateWatch() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    if (_thread.joinable())
        _thread.join();
}

std::optional<std::string> CertificateWatch::Warning(const std::string& path,
                                                     std::chrono::system_clock::time_point notAfter,
                                                     std::chrono::system_clock::time_point now) {
    if (notAfter <= now) {
        return "certificate '" + path + "' expired on " + UtcText(notAfter) +
               "; clients refuse it: renew it and send SIGHUP";
    }
    if (notAfter - now > Notice)
        return std::nullopt;
    const auto days = std::chrono::duration_cast<std::chrono::hours>(notAfter - now).count() / 24;
    return "certificate '" + path + "' expires " +
           (days == 0 ? std::string("within a day") : "in " + std::to_string(days) + " days") +
           ", on " + UtcText(notAfter) + ": renew it and send SIGHUP";
}

void CertificateWatch::Watch(const std::string& path,
                             std::chrono::system_clock::time_point notAfter) {
    {
        std::lock_guard lock(_mutex);
        _path = path;
        _notAfter = notAfter;
        if (!_thread.joinable())
            _thread = std::thread([this] { Loop(); });
    }
    Check();
}

void CertificateWatch::Check() {
    std::optional<std::string> warning;
    {
        std::lock_guard lock(_mutex);
        warning = Warning(_path, _notAfter, std::chrono::system_clock::now());
    }
    if (warning)
        platform::Log::Warning(*warning);
}

void CertificateWatch::Loop() {
    std::unique_lock lock(_mutex);
    for (;;) {
        if (_wake.wait_for(lock, Every, [this] { return _stopping; }))
            return;
        lock.unlock();
        Check();
        lock.lock();
    }
}

}  // namespace tracker
