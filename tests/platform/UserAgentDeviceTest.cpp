#include "platform/UserAgentDevice.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UserAgentDeviceTest, NamesThePhonesAndComputersOfCommonUserAgents) {
    struct Case {
        const char* userAgent;
        const char* model;
        const char* operatingSystem;
    };
    const Case cases[] = {
        {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 "
         "(KHTML, like Gecko) Version/17.4 Mobile/15E148 Safari/604.1",
         "iPhone", "iOS 17.4"},
        {"Mozilla/5.0 (iPad; CPU OS 16_6_1 like Mac OS X) AppleWebKit/605.1.15", "iPad",
         "iOS 16.6.1"},
        {"Mozilla/5.0 (Linux; Android 14; Pixel 7) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/120.0.0.0 Mobile Safari/537.36",
         "Pixel 7", "Android 14"},
        {"Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36", "K", "Android 10"},
        {"Mozilla/5.0 (Linux; Android 9; SM-G960F Build/PPR1.180610.011) AppleWebKit/537.36",
         "SM-G960F", "Android 9"},
        {"Mozilla/5.0 (Linux; Android)", "Android phone", "Android"},
        {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36", "Windows PC",
         "Windows 10.0"},
        {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15", "Mac",
         "macOS 10.15.7"},
        {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
         "HeadlessChrome/120.0.0.0 Safari/537.36",
         "Linux PC", "Linux x86_64"},
        {"", "Browser", "Unknown"},
        {"curl/8.0", "Browser", "Unknown"},
    };
    for (const Case& c : cases) {
        const platform::UserAgentDevice device = platform::UserAgentDevice::From(c.userAgent);
        EXPECT_EQ(device.model, c.model) << c.userAgent;
        EXPECT_EQ(device.operatingSystem, c.operatingSystem) << c.userAgent;
    }
}

TEST(UserAgentDeviceTest, HostileTextsGiveShortPrintableFacts) {
    const std::string hostile[] = {
        "Mozilla/5.0 (Linux; Android 14; " + std::string(5000, 'A') + ")",
        std::string("Mozilla/5.0 (Linux; Android 14; Pix\x1b[31mel\n\xff\x01)"),
        "Mozilla/5.0 (iPhone; CPU iPhone OS " + std::string(300, '9'),
        "Android",
        "Android;",
        "Windows NT ",
        "Mac OS X ",
        "(Linux; Android 14; ",
    };
    for (const std::string& text : hostile) {
        const platform::UserAgentDevice device = platform::UserAgentDevice::From(text);
        for (const std::string* fact : {&device.model, &device.operatingSystem}) {
            EXPECT_FALSE(fact->empty()) << text.substr(0, 60);
            EXPECT_LE(fact->size(), 64u);
            for (char ch : *fact)
                EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << text.substr(0, 60);
        }
    }
}

}  // namespace
