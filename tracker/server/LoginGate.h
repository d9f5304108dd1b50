#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/Mutex.h"
#include "platform/ThreadSafety.h"

namespace tracker {

// Decides whether a dashboard sign-in may be checked at all, so that guessing the password
// stays slow and a flood of wrong ones costs the server little. Each address may have one
// check under way at a time; after a few failures every further attempt must wait a delay
// that doubles with each failure, and after many the address is refused for a long while
// (said once in the log). All addresses together back off the same way, with a larger
// allowance, so that many addresses cannot guess fast either. A success clears its address.
// Safe to call from many threads.
class LoginGate {
public:
    using Clock = std::chrono::steady_clock;
    using Ms = std::chrono::milliseconds;

    struct Rules {
        // Failures of an address checked without delay.
        int freeFailures = 5;
        Ms firstDelay = Ms(1000);
        Ms maxDelay = Ms(30'000);
        // Failures after which the address is refused for `lockFor`.
        int lockAfter = 20;
        Ms lockFor = Ms(15 * 60'000);
        // All addresses together.
        int overallFreeFailures = 100;
        Ms overallFirstDelay = Ms(100);
        Ms overallMaxDelay = Ms(5'000);
        // An address silent this long starts afresh.
        Ms forgetAfter = Ms(15 * 60'000);
        // Addresses remembered at most; beyond it the oldest quiet ones are forgotten.
        std::size_t maxAddresses = 100'000;
    };

    LoginGate() : LoginGate(Rules()) {}
    explicit LoginGate(Rules rules) : _rules(rules) {}

    // Zero when a check may start now (it is then under way until Finish); otherwise how long
    // the caller must wait before trying again.
    Ms Begin(const std::string& address, Clock::time_point now);
    // Ends a check that Begin let start; `matched` tells whether the password was right.
    void Finish(const std::string& address, bool matched, Clock::time_point now);
    // Ends a check that Begin let start but that never ran (the checking pool was full).
    void Cancel(const std::string& address);

    // Attempts refused and failed since the start, for the operator's figures.
    std::uint64_t Refusals() const;
    std::uint64_t Failures() const;

private:
    struct Record {
        int failures = 0;
        bool checking = false;
        bool lockLogged = false;
        Clock::time_point nextAllowed{};
        Clock::time_point lastFailure{};
    };

    static void Fail(Record& record, int freeFailures, Ms firstDelay, Ms maxDelay,
                     Clock::time_point now);
    void Forget(Clock::time_point now) REQUIRES(_mutex);
    // Counts a refusal and says how long the address waits.
    Ms Refuse(Clock::time_point until, Clock::time_point now) REQUIRES(_mutex);

    const Rules _rules;
    mutable platform::Mutex _mutex;
    std::unordered_map<std::string, Record> _addresses GUARDED_BY(_mutex);
    Record _overall GUARDED_BY(_mutex);
    std::uint64_t _refusals GUARDED_BY(_mutex) = 0;
    std::uint64_t _failures GUARDED_BY(_mutex) = 0;
};

}  // namespace tracker
