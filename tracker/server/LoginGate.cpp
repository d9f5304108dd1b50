#include "tracker/server/LoginGate.h"

#include <algorithm>

#include "platform/Log.h"
#include "platform/MutexLock.h"

namespace tracker {

void LoginGate::Fail(Record& record, int freeFailures, Ms firstDelay, Ms maxDelay,
                     Clock::time_point now) {
    ++record.failures;
    record.lastFailure = now;
    const int over = record.failures - freeFailures;
    if (over <= 0)
        return;
    // Doubling from the first delay; the shift is bounded long before it could overflow.
    Ms delay = firstDelay * (std::int64_t{1} << std::min(over - 1, 20));
    record.nextAllowed = now + std::min(delay, maxDelay);
}

void LoginGate::Forget(Clock::time_point now) {
    if (_addresses.size() < _rules.maxAddresses)
        return;
    std::erase_if(_addresses, [&](const auto& entry) {
        const Record& record = entry.second;
        return !record.checking && now >= record.nextAllowed;
    });
}

LoginGate::Ms LoginGate::Refuse(Clock::time_point until, Clock::time_point now) {
    ++_refusals;
    return std::max(Ms(1), std::chrono::ceil<Ms>(until - now));
}

LoginGate::Ms LoginGate::Begin(const std::string& address, Clock::time_point now) {
    platform::MutexLock lock(_mutex);
    if (now < _overall.nextAllowed)
        return Refuse(_overall.nextAllowed, now);
    if (_overall.failures > 0 && now - _overall.lastFailure > _rules.forgetAfter)
        _overall = Record();

    auto found = _addresses.find(address);
    if (found != _addresses.end()) {
        Record& record = found->second;
        if (record.checking)
            return Refuse(now + _rules.firstDelay, now);
        if (now < record.nextAllowed)
            return Refuse(record.nextAllowed, now);
        if (now - record.lastFailure > _rules.forgetAfter)
            record = Record();
    } else {
        Forget(now);
        // With every remembered address still backing off, a new one is not remembered:
        // the memory stays bounded, and the back-off of all addresses together still holds.
        if (_addresses.size() >= _rules.maxAddresses)
            return Ms(0);
        found = _addresses.emplace(address, Record()).first;
    }
    found->second.checking = true;
    return Ms(0);
}

void LoginGate::Finish(const std::string& address, bool matched, Clock::time_point now) {
    platform::MutexLock lock(_mutex);
    const auto found = _addresses.find(address);
    if (matched) {
        if (found != _addresses.end())
            _addresses.erase(found);
        return;
    }
    ++_failures;
    Fail(_overall, _rules.overallFreeFailures, _rules.overallFirstDelay, _rules.overallMaxDelay,
         now);
    if (found == _addresses.end())
        return;
    Record& record = found->second;
    record.checking = false;
    Fail(record, _rules.freeFailures, _rules.firstDelay, _rules.maxDelay, now);
    if (record.failures >= _rules.lockAfter) {
        record.nextAllowed = now + _rules.lockFor;
        if (!record.lockLogged) {
            record.lockLogged = true;
            platform::Log::Warning(
                "dashboard: sign-ins from " + address + " are refused for " +
                std::to_string(
                    std::chrono::duration_cast<std::chrono::seconds>(_rules.lockFor).count()) +
                " s after " + std::to_string(record.failures) + " wrong passwords");
        }
    }
}

void LoginGate::Cancel(const std::string& address) {
    platform::MutexLock lock(_mutex);
    const auto found = _addresses.find(address);
    if (found != _addresses.end())
        found->second.checking = false;
}

std::uint64_t LoginGate::Refusals() const {
    platform::MutexLock lock(_mutex);
    return _refusals;
}

std::uint64_t LoginGate::Failures() const {
    platform::MutexLock lock(_mutex);
    return _failures;
}

}  // namespace tracker
