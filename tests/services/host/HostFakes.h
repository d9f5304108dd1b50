#pragma once

#include <string>
#include <vector>

#include "platform/IAppFacts.h"
#include "platform/IDisplay.h"
#include "platform/INetworkReachability.h"

namespace tests {

class HostAppFacts final : public platform::IAppFacts {
public:
    platform::RuntimePlatform Platform() const override { return platform; }
    std::string ApplicationIdentifier() const override { return identifier; }
    std::string Version() const override { return version; }
    std::string SystemLanguage() const override { return "English"; }
    std::string DeviceModel() const override { return "Test Model"; }
    std::string OperatingSystem() const override { return "Linux 6.1"; }
    std::string DeviceUniqueId() const override { return "device-1"; }

    // The fixture's `Relaunch` does not restore these fields, so a changed value carries over to
    // the next relaunch within the same test.
    platform::RuntimePlatform platform = platform::RuntimePlatform::LinuxPlayer;
    std::string identifier = "com.example.slimefarm";
    std::string version = "1.4";
};

class HostReachability final : public platform::INetworkReachability {
public:
    int Reachability() const override { return value; }
    int value = ReachableViaLocalAreaNetwork;
};

// A phone-sized screen that records every resolution it is asked for.
class FakeDisplay final : public platform::IDisplay {
public:
    struct Resolution {
        int width;
        int height;
        bool fullScreen;
        // Lets a test compare recorded requests as whole values.
        bool operator==(const Resolution&) const = default;
    };

    int Width() const override { return width; }
    int Height() const override { return height; }
    bool IsFullScreen() const override { return fullScreen; }
    void SetResolution(int w, int h, bool full) override {
        // Recorded before the size check, so a refused request still shows up: (0, 2340, true) is
        // added to `requests` while the screen stays 1080 by 2340 and windowed.
        requests.push_back({w, h, full});
        if (w <= 0 || h <= 0)
            return;
        width = w;
        height = h;
        fullScreen = full;
    }
    int TargetFrameRate() const override { return DefaultFrameRate; }
    // Discards the value, so `TargetFrameRate` keeps reporting the default after a set; the VSync
    // pair likewise stays at 0.
    void SetTargetFrameRate(int) override {}
    int VSyncCount() const override { return 0; }
    void SetVSyncCount(int) override {}

    int width = 1080;
    int height = 2340;
    bool fullScreen = false;
    std::vector<Resolution> requests;
};

}  // namespace tests
