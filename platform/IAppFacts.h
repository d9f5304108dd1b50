#pragma once

#include <string>

namespace platform {

// The platform the application runs on. Linux is what we ship; tests simulate the phone
// platforms to exercise the branches the services client has for them.
enum class RuntimePlatform { LinuxPlayer, Android, IPhonePlayer, WindowsEditor };

// Facts about the running application and device.
class IAppFacts {
public:
    virtual ~IAppFacts() = default;

    virtual RuntimePlatform Platform() const = 0;
    // The application's identifier (its package name on Android).
    virtual std::string ApplicationIdentifier() const = 0;
    // The version text, a plain decimal such as "1.4".
    virtual std::string Version() const = 0;
    // The system language as the platform names it: "English", "German", ..., "Unknown".
    virtual std::string SystemLanguage() const = 0;
    virtual std::string DeviceModel() const = 0;
    virtual std::string OperatingSystem() const = 0;
    // A stable identifier of this device; the same text on every call.
    virtual std::string DeviceUniqueId() const = 0;
};

}  // namespace platform
