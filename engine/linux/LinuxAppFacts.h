#pragma once

#include <string>
#include <string_view>

#include "platform/IAppFacts.h"

namespace engine {

// The application and device facts of a Linux desktop. The device facts are read once, at
// construction, like the locale, so every call gives the same text for the life of the
// object, and a missing or unreadable source never fails: each fact has a fallback.
//
// Sources:
// - device id: derived with a keyed hash (HMAC-SHA-256 under this application's key, as 32
//   hex digits) from /etc/machine-id, else /var/lib/dbus/machine-id (the same 32 hex digits
//   on systemd and D-Bus systems), which is confidential and never sent as it is, together
//   with the user id: like a phone's app id, which is per app and per user profile, two
//   users of one computer are two devices. When neither file holds a valid id, a random id
//   of the same form is made for this object and a warning is logged; it does not survive a
//   restart, but it never lets two machines share one id, which a fixed text would.
// - device model: the DMI product name, else "Linux PC" (virtual machines and containers
//   often have no DMI data).
// - operating system: uname, as "Linux 6.1.0-18-amd64 x86_64".
// - system language: the locale of LC_ALL, LC_MESSAGES or LANG, the first one set.
class LinuxAppFacts final : public platform::IAppFacts {
public:
    // Where the device facts come from; tests point these at temporary files.
    struct Paths {
        std::string machineId;
        std::string dbusMachineId;
        std::string productName;
    };
    static Paths DefaultPaths();

    LinuxAppFacts();
    // The facts of the user running the process.
    explicit LinuxAppFacts(const Paths& paths);
    // The facts as another user of the machine gets them.
    LinuxAppFacts(const Paths& paths, unsigned userId);

    platform::RuntimePlatform Platform() const override { return _platform; }
    std::string ApplicationIdentifier() const override { return _applicationIdentifier; }
    std::string Version() const override { return _version; }
    std::string SystemLanguage() const override { return _systemLanguage; }
    std::string DeviceModel() const override { return _deviceModel; }
    std::string OperatingSystem() const override { return _operatingSystem; }
    std::string DeviceUniqueId() const override { return _deviceUniqueId; }

    // Lets tests run the branches the services client has for the phone platforms.
    void SimulatePlatform(platform::RuntimePlatform platform) { _platform = platform; }
    void SetApplicationIdentifier(std::string_view identifier);
    void SetVersion(std::string_view version);

    // The platform's language name for a locale text such as "de_DE.UTF-8", "pt_BR" or
    // "en-US"; "Unknown" for "C", "POSIX", the empty text and languages without a name.
    static std::string LanguageFromLocale(std::string_view locale);
    // The locale that names the language of messages: LC_ALL, LC_MESSAGES, then LANG, the
    // first that is set and not empty; the empty text when none is.
    static std::string LocaleFromEnvironment();

private:
    platform::RuntimePlatform _platform = platform::RuntimePlatform::LinuxPlayer;
    std::string _applicationIdentifier = "com.slimefarm.game";
    std::string _version = "1.0";
    std::string _systemLanguage;
    std::string _deviceModel;
    std::string _operatingSystem;
    std::string _deviceUniqueId;
};

}  // namespace engine
