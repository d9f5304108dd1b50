/*
 * Checks that the device queries answer from the app facts installed in the process-wide platform
 * services, and that they give empty strings when none are installed. The fixture resets those
 * services after each test, so an installed fake does not carry over to the next one.
 */
#include "foundation/utils/DeviceUtility.h"

#include <gtest/gtest.h>

#include "platform/IAppFacts.h"
#include "platform/Platform.h"

namespace {

using KestrelUtils::DeviceUtility;

// The three device facts differ from one another, so a query that returned the wrong one would
// fail.
class FakeAppFacts final : public platform::IAppFacts {
public:
    platform::RuntimePlatform Platform() const override {
        return platform::RuntimePlatform::Android;
    }
    std::string ApplicationIdentifier() const override { return "com.example.test"; }
    std::string Version() const override { return "1.4"; }
    std::string SystemLanguage() const override { return "German"; }
    std::string DeviceModel() const override { return "Test Board 3000"; }
    std::string OperatingSystem() const override { return "Linux 6.1.0 x86_64"; }
    std::string DeviceUniqueId() const override { return "0123456789abcdef0123456789abcdef"; }
};

class DeviceUtilityTest : public ::testing::Test {
protected:
    // Runs after the test body's locals are gone, so it also drops the pointer to a fake that no
    // longer exists.
    void TearDown() override { platform::Platform::Reset(); }
};

TEST_F(DeviceUtilityTest, ReportsTheInstalledFacts) {
    FakeAppFacts facts;
    platform::Platform::Current().appFacts = &facts;

    EXPECT_EQ(DeviceUtility::GetDeviceOs(), "Linux 6.1.0 x86_64");
    EXPECT_EQ(DeviceUtility::GetDeviceModel(), "Test Board 3000");
    const std::string id = DeviceUtility::GetDeviceUniqueId();
    EXPECT_EQ(id, "0123456789abcdef0123456789abcdef");
    // Asking again must give the same id.
    EXPECT_EQ(DeviceUtility::GetDeviceUniqueId(), id);
}

TEST_F(DeviceUtilityTest, WithoutFactsEveryFactIsEmpty) {
    // Makes the starting state explicit, so the test does not depend on what ran before it.
    platform::Platform::Reset();

    EXPECT_EQ(DeviceUtility::GetDeviceOs(), "");
    EXPECT_EQ(DeviceUtility::GetDeviceModel(), "");
    EXPECT_EQ(DeviceUtility::GetDeviceUniqueId(), "");
}

}  // namespace
