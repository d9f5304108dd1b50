/*
 * Fakes of the platform interfaces that a test steers and inspects through public members. The
 * facts and the reachability are read from their fields at each call, so a test can change a value
 * between two calls and see the client follow. Opened addresses are recorded, and requests for the
 * advertising id wait until the test answers them.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/IAdvertisingId.h"
#include "platform/IAppFacts.h"
#include "platform/INetworkReachability.h"
#include "platform/IUrlOpener.h"

namespace tests {

class FakeAppFacts final : public platform::IAppFacts {
public:
    platform::RuntimePlatform Platform() const override { return platform; }
    std::string ApplicationIdentifier() const override { return identifier; }
    std::string Version() const override { return version; }
    std::string SystemLanguage() const override { return language; }
    std::string DeviceModel() const override { return model; }
    std::string OperatingSystem() const override { return os; }
    std::string DeviceUniqueId() const override { return deviceId; }

    platform::RuntimePlatform platform = platform::RuntimePlatform::LinuxPlayer;
    std::string identifier = "com.example.slimefarm";
    std::string version = "1.4";
    std::string language = "English";
    std::string model = "Test Model";
    std::string os = "Linux 6.1";
    std::string deviceId = "device-1";
};

class FakeReachability final : public platform::INetworkReachability {
public:
    int Reachability() const override { return value; }
    // Starts with a network present; a test sets NotReachable to go offline.
    int value = ReachableViaLocalAreaNetwork;
};

// Keeps the requests; the test answers them when it likes, as the platform would on the
// main thread.
class FakeAdvertisingId final : public platform::IAdvertisingId {
public:
    void RequestAdvertisingId(Callback callback) override {
        _callbacks.push_back(std::move(callback));
    }
    void Pump() override {}

    std::size_t Requests() const { return _callbacks.size(); }
    void Answer(const std::string& id, bool trackingEnabled = true, const std::string& error = {}) {
        // The list is emptied before the first callback runs, so a callback that asks again is
        // kept for the next Answer and cannot disturb the loop. The clear is needed because a
        // moved-from vector has no promised content.
        auto callbacks = std::move(_callbacks);
        _callbacks.clear();
        for (auto& callback : callbacks)
            callback(id, trackingEnabled, error);
    }

private:
    std::vector<Callback> _callbacks;
};

class FakeUrlOpener final : public platform::IUrlOpener {
public:
    bool OpenUrl(const std::string& url) override {
        opened.push_back(url);
        // Reports success for any address, so only the list shows what was asked.
        return true;
    }
    std::vector<std::string> opened;
};

}  // namespace tests
