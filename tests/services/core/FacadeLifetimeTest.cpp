#include <gtest/gtest.h>

#include "engine/core/Engine.h"
#include "services/core/KesGm.h"

namespace {

using KestrelGM::KesGm;
using Status = KesGm::InitializationStatus;

// The client of a game that ended leaves nothing to the next game made in the process.
TEST(FacadeLifetimeTest, AnEngineMadeAfterAnotherStartsWithAFreshFacade) {
    for (int game = 0; game < 2; ++game) {
        SCOPED_TRACE(game == 0 ? "first engine" : "second engine");
        engine::Engine engine;
        EXPECT_EQ(KesGm::Status(), Status::NotStarted);
        EXPECT_EQ(KesGm::StatusChanged().Count(), 0u);
        EXPECT_EQ(KesGm::Initialized().Count(), 0u);

        KesGm::StatusChanged().Subscribe([](Status) {});
        KesGm::DoAfterInitialized([] {});
        KesGm::SetStatus(Status::Failed);
    }
}

}  // namespace
