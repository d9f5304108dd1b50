#include "engine/web/WebAppFacts.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "platform/HexText.h"
#include "platform/LocaleLanguage.h"
#include "platform/Log.h"
#include "platform/UserAgentDevice.h"

namespace engine {
namespace {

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

}  // namespace

WebAppFacts::WebAppFacts() {
    const platform::UserAgentDevice device =
        platform::UserAgentDevice::From(Take(slimefarm_user_agent()));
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
