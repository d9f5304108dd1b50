#pragma once

#include <string>
#include <string_view>

#include "platform/IAppFacts.h"

namespace engine {

// The application and device facts of a browser, read once at construction. A phone's
// browser tells no hardware name, so the device model and the operating system come from
// the user agent (platform::UserAgentDevice), and the device id is a random id made on the first
// visit and kept in the page's local storage (a phone's own install id plays the same part). A
// browser that refuses the storage (private mode) gets a fresh id for this page's life, with a
// warning.
class WebAppFacts final : public platform::IAppFacts {
public:
    WebAppFacts();

    platform::RuntimePlatform Platform() const override {
        return platform::RuntimePlatform::LinuxPlayer;
    }
    std::string ApplicationIdentifier() const override { return "com.slimefarm.game"; }
    std::string Version() const override { return "1.0"; }
    std::string SystemLanguage() const override { return _systemLanguage; }
    std::string DeviceModel() const override { return _deviceModel; }
    std::string OperatingSystem() const override { return _operatingSystem; }
    std::string DeviceUniqueId() const override { return _deviceUniqueId; }

private:
    std::string _systemLanguage;
    std::string _deviceModel;
    std::string _operatingSystem;
    std::string _deviceUniqueId;
};

}  // namespace engine
