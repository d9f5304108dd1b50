#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "foundation/log/KesLog.h"
#include "foundation/social/KesFacebookController.h"
#include "platform/Platform.h"
#include "tests/support/FakeSocialSdk.h"
#include "tests/support/LogCapture.h"

namespace tests {
namespace {

using KestrelFacebook::KesFacebookController;

class SocialFixture : public ::testing::Test {
protected:
    SocialFixture() {
        platform::Platform::Reset();
        platform::Platform::Current().socialSdk = &sdk;
        KestrelLog::KesLog::IsDebugModeOn = true;
        KesFacebookController::Register();
        KesFacebookController::Register();  // Once per engine, however often called.
    }
    // The body runs before the members are destroyed, so the platform is reset while the fake SDK
    // still exists.
    ~SocialFixture() override { platform::Platform::Reset(); }

    void LoadFirstScene() {
        std::vector<std::unique_ptr<engine::GameObject>> roots;
        roots.push_back(std::make_unique<engine::GameObject>("root"));
        EXPECT_TRUE(engine.LoadScene(std::move(roots)));
    }
    std::vector<std::string> Lines(platform::LogChannel channel) const {
        std::vector<std::string> lines;
        for (const auto& entry : log.entries) {
            if (entry.channel == channel)
                lines.push_back(entry.text);
        }
        return lines;
    }

    LogCapture log;
    FakeSocialSdk sdk;
    engine::Engine engine;
};

TEST_F(SocialFixture, SuccessfulStartUpIsNoError) {
    LoadFirstScene();
    // Init has been requested at this point, but its result is not logged until Pump delivers it.
    EXPECT_EQ(sdk.InitCount(), 1);
    sdk.Pump();
    EXPECT_TRUE(log.Contains(platform::LogChannel::Warning,
                             "[DEBUG] [KesFacebookController] : Facebook initialize result: True"));
    EXPECT_TRUE(log.Contains(platform::LogChannel::Warning, "Facebook SDK is initialized."));
    EXPECT_TRUE(Lines(platform::LogChannel::Error).empty());
}

TEST_F(SocialFixture, FailedStartUpIsAnErrorAndNotRetried) {
    sdk.SetFailInit(true);
    LoadFirstScene();
    sdk.Pump();
    EXPECT_TRUE(
        log.Contains(platform::LogChannel::Warning,
                     "[DEBUG] [KesFacebookController] : Facebook initialize result: False"));
    EXPECT_EQ(Lines(platform::LogChannel::Error),
              std::vector<std::string>{
                  "[KesFacebookController] : Failed to Initialize the Facebook SDK"});
    // A further frame gives the controller a chance to try again, and the count must stay at one.
    engine.Frame(0.1f);
    EXPECT_EQ(sdk.InitCount(), 1);
}

TEST_F(SocialFixture, AlreadyInitializedSdkIsNotInitializedAgain) {
    sdk.Init([] {}, [](bool) {});
    sdk.Pump();
    ASSERT_TRUE(sdk.IsInitialized());
    log.entries.clear();
    LoadFirstScene();
    // The one call counted is the test's own, made above with empty callbacks.
    EXPECT_EQ(sdk.InitCount(), 1);
    // A fatal check, because the lines below index both entries.
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_NE(log.entries[0].text.find("Facebook SDK is initialized."), std::string::npos);
    EXPECT_NE(log.entries[1].text.find("[Initialize]"), std::string::npos);
    EXPECT_NE(log.entries[1].text.find("Facebook SDK is already INITIALIZED!"), std::string::npos);
}

TEST_F(SocialFixture, CoveredGameStopsGameTimeOnly) {
    LoadFirstScene();
    sdk.Pump();
    sdk.HideGame();
    EXPECT_EQ(engine.GetTime().TimeScale(), 0.0f);
    // Taken while the scale is zero, as the baseline for both the held frame and the resumed one.
    const double gameTime = engine.GetTime().GameTime();
    engine.Frame(0.5f);
    EXPECT_EQ(engine.GetTime().GameTime(), gameTime);
    EXPECT_GT(engine.GetTime().RealTime(), 0.0);
    sdk.ShowGame();
    EXPECT_EQ(engine.GetTime().TimeScale(), 1.0f);
    engine.Frame(0.5f);
    EXPECT_GT(engine.GetTime().GameTime(), gameTime);
}

}  // namespace
}  // namespace tests
