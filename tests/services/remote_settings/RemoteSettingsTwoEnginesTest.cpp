#include <gtest/gtest.h>

#include <memory>

#include "engine/core/Engine.h"
#include "platform/Platform.h"
#include "services/core/KesGm.h"
#include "services/remote_settings/KesGmRemoteSettings.h"
#include "tests/support/MemoryPreferences.h"

namespace tests {
namespace {

using KestrelGM::KesGm;
using KestrelGM::KesGmRemoteSettings;
using Status = KestrelGM::KesGm::InitializationStatus;

// A game that ends and a new one made in the same process: the set the first one received
// goes with it, so the second works only from what it receives itself.
TEST(RemoteSettingsTwoEnginesTest, ASecondEngineSeesNoneOfTheFirstsSet) {
    MemoryPreferences prefs;
    platform::Platform::Current().preferences = &prefs;
    prefs.SetString("settings", R"({"level":1})");
    std::unique_ptr<KesGmRemoteSettings> first;
    {
        engine::Engine engine;
        first = std::make_unique<KesGmRemoteSettings>();
        KesGm::StatusChanged().Raise(Status::Failed);
        EXPECT_EQ(first->GetInt("level", 0), 1);
    }

    engine::Engine engine;
    EXPECT_FALSE(first->HasKey("level"));
    prefs.SetString("settings", R"({"coins":5})");
    KesGmRemoteSettings second;
    KesGm::StatusChanged().Raise(Status::Failed);
    EXPECT_EQ(second.GetInt("coins", 0), 5);
    EXPECT_FALSE(second.HasKey("level"));
    first.reset();
    platform::Platform::Reset();
}

}  // namespace
}  // namespace tests
