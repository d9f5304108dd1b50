#include "engine/web/WebAppFacts.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "platform/HexText.h"
#include "platform/LocaleLanguage.h"
#include "platform/Log.h"

namespace engine {
namespace {

// A fact taken from outside text is kept short and printable: it travels in every report.
constexpr std::size_t MaxFactLength = 64;

// clang-format off
EM_JS(char*, slimefarm_user_agent, (), {
    return stringToNewUTF8(navigator.userAgent || "");
});
EM_JS(char*, slimefarm_language, (), {
    return stringToNewUTF8(navigator.language || "");
});
// The stored id, or the empty text when there is none or the storage is refused.
EM_JS(char*, slimefarm_stored_device_id, (), {
    try {
        return stringToNewUTF8(window.localStorage.getItem("slimefarmDeviceId") || "");
    } catch (e) {
        return stringToNewUTF8("");
    }
});
EM_JS(int, slimefarm_store_device_id, (const char* id), {
    try {
        window.localStorage.setItem("slimefarmDeviceId", UTF8ToString(id));
        return 1;
    } catch (e) {
        return 0;
    }
});
// clang-format on

std::string Take(char* text) {
    std::string result = text != nullptr ? text : "";
    std::free(text);
    return result;
}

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

bool IsDeviceId(std::string_view text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string RandomDeviceId() {
    std::random_device source;
    unsigned char bytes[16];
    for (unsigned char& byte : bytes)
        byte = static_cast<unsigned char>(source() & 0xff);
    return platform::HexText(bytes, sizeof(bytes));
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

WebAppFacts::Device WebAppFacts::FromUserAgent(std::string_view ua) {
    Device device;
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

WebAppFacts::WebAppFacts() {
    const Device device = FromUserAgent(Take(slimefarm_user_agent()));
    _deviceModel = device.model;
    _operatingSystem = device.operatingSystem;
    _systemLanguage = platform::LocaleLanguage::Name(Take(slimefarm_language()));
    std::string id = Take(slimefarm_stored_device_id());
    if (!IsDeviceId(id)) {
        id = RandomDeviceId();
        if (slimefarm_store_device_id(id.c_str()) == 0)
            platform::Log::Warning(
                "The browser keeps no local storage for this page; this visit uses a random "
                "device id that will not survive a reload.");
    }
    _deviceUniqueId = std::move(id);
}

}  // namespace engine
