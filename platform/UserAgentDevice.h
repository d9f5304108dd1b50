#pragma once

#include <string>
#include <string_view>

namespace platform {

// The device model and operating system that a browser's user agent text names, for
// instance "iPhone" and "iOS 17.4" or "Pixel 7" and "Android 14"; a browser tells a page no
// other name of its device. The text comes from outside, so both facts are printable ASCII
// of at most 64 characters, and a text that names nothing known gives "Browser" and
// "Unknown".
struct UserAgentDevice {
    std::string model;
    std::string operatingSystem;

    static UserAgentDevice From(std::string_view userAgent);
};

}  // namespace platform
