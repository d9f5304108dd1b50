#include "platform/UserAgentDevice.h"

#include <algorithm>
#include <string>

namespace platform {
namespace {

// A fact taken from outside text is kept short and printable: it travels in every report.
constexpr std::size_t MaxFactLength = 64;

std::string Printable(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (out.size() >= MaxFactLength)
            break;
        if (c >= 0x20 && c < 0x7f)
            out.push_back(c);
    }
    return out;
}

// The text between `from` (after it) and the first of `ends`, or the empty text.
std::string_view After(std::string_view text, std::string_view from, std::string_view ends) {
    const std::size_t start = text.find(from);
    if (start == std::string_view::npos)
        return {};
    std::string_view rest = text.substr(start + from.size());
    return rest.substr(0, rest.find_first_of(ends));
}

std::string Dotted(std::string_view version) {
    std::string out(version);
    std::replace(out.begin(), out.end(), '_', '.');
    return out;
}

}  // namespace

UserAgentDevice UserAgentDevice::From(std::string_view ua) {
    UserAgentDevice device;
    if (ua.find("iPhone") != std::string_view::npos || ua.find("iPad") != std::string_view::npos) {
        device.model = ua.find("iPad") != std::string_view::npos ? "iPad" : "iPhone";
        const std::string_view version = After(ua, " OS ", " ;)");
        device.operatingSystem = version.empty() ? "iOS" : "iOS " + Dotted(version);
    } else if (const std::string_view android = After(ua, "Android", ";)");
               ua.find("Android") != std::string_view::npos) {
        std::string_view version = android;
        while (!version.empty() && version.front() == ' ')
            version.remove_prefix(1);
        device.operatingSystem = version.empty() ? "Android" : "Android " + std::string(version);
        // "(Linux; Android 14; Pixel 7)": the model follows the version.
        std::string_view model = After(ua, "Android" + std::string(android) + "; ", ";)");
        if (const std::size_t build = model.find(" Build/"); build != std::string_view::npos)
            model = model.substr(0, build);
        device.model = model.empty() ? "Android phone" : std::string(model);
    } else if (const std::string_view windows = After(ua, "Windows NT ", ";)"); !windows.empty()) {
        device.model = "Windows PC";
        device.operatingSystem = "Windows " + std::string(windows);
    } else if (const std::string_view mac = After(ua, "Mac OS X ", ";)"); !mac.empty()) {
        device.model = "Mac";
        device.operatingSystem = "macOS " + Dotted(mac);
    } else if (ua.find("Linux") != std::string_view::npos) {
        device.model = "Linux PC";
        const std::string_view machine = After(ua, "Linux ", ";)");
        device.operatingSystem = machine.empty() ? "Linux" : "Linux " + std::string(machine);
    } else {
        device.model = "Browser";
        device.operatingSystem = "Unknown";
    }
    device.model = Printable(device.model);
    device.operatingSystem = Printable(device.operatingSystem);
    return device;
}

}  // namespace platform
