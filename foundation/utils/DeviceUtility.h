#pragma once

#include <string>

namespace KestrelUtils {

// The device facts the services client reports, taken from the application facts the
// process runs with. Before any are installed every fact is the empty text, so code that
// asks too early gets an answer it can send or skip, never a crash.
class DeviceUtility {
public:
    DeviceUtility() = delete;

    static std::string GetDeviceOs();
    static std::string GetDeviceModel();
    // A stable identifier of this device: the same text on every call.
    static std::string GetDeviceUniqueId();
};

}  // namespace KestrelUtils
