#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "engine/linux/LinuxAppFacts.h"
#include "platform/ScopedServices.h"
#include "tests/services/progress_tracker/TrackerRun.h"

namespace tests {
namespace {

// The Linux device facts against the real tracker: every user of a computer is a device of
// its own, as every profile of a phone is, and the same user is the same device again.
class DeviceIdTrackerTest : public TrackerRun {
protected:
    DeviceIdTrackerTest() {
        std::ofstream(dir.File("machine-id")) << "0123456789abcdef0123456789abcdef\n";
    }

    // A first start of the game by the user, with a new save of its own; the player id the
    // tracker gave it and the device id it was sent.
    std::pair<std::int64_t, std::string> FirstStart(unsigned userId) {
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(dir.File(std::string("prefs.sqlite3") + suffix));
        Launch();
        engine::LinuxAppFacts machine({.machineId = dir.File("machine-id"),
                                       .dbusMachineId = dir.File("no-dbus-id"),
                                       .productName = dir.File("no-product-name")},
                                      userId);
        platform::Services services = platform::Platform::Current();
        services.appFacts = &machine;
        const platform::ScopedServices withMachine(services);
        Start();
        const std::int64_t player = KesGm::PlayerId();
        const std::string device = prefs->GetString("gmDeviceId");
        // The client's state goes with the engine before the facts it read do.
        engine.reset();
        return {player, device};
    }
};

TEST_F(DeviceIdTrackerTest, TwoUsersOfOneComputerAreTwoPlayers) {
    const auto first = FirstStart(1000);
    const auto second = FirstStart(1001);
    const auto firstAgain = FirstStart(1000);
    EXPECT_NE(first.first, 0);
    EXPECT_NE(first.first, second.first);
    EXPECT_NE(first.second, second.second);
    EXPECT_EQ(firstAgain, first);

    const auto handshakes = tracker.Requests("initialize");
    ASSERT_EQ(handshakes.size(), 3u);
    EXPECT_EQ(LocalTracker::Field(handshakes[1], "deviceId"), second.second);
}

}  // namespace
}  // namespace tests
