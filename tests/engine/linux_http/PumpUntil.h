#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "platform/IHttpClient.h"

namespace tests {

// Pumps the client about once a millisecond, the way frames would, until done() holds or
// the time runs out; false on time-out.
inline bool PumpUntil(platform::IHttpClient& client, const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        client.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace tests
