#pragma once

#include "game/CameraController.h"
#include "game/GameController.h"
#include "game/PlayerController.h"
#include "game/UIController.h"
#include "game/WayPointer.h"
#include "services/core/KesGm.h"
#include "services/host/KesGmControllerBase.h"

namespace tests {

// The registry's start-of-play hook, back to none, for the next test's scene. (The scene
// singletons themselves are weak references that expire with their engine.)
inline void ResetGameStatics() {
    GameController::ResetForTests();
}

// The whole farm scene: the game's singletons and the services client's host and facade
// that the scene's services object starts, all process-wide.
inline void ResetFarmStatics() {
    ResetGameStatics();
    KestrelGM::KesGmControllerBase::ResetForTests();
    KestrelGM::KesGm::ResetForTests();
}

}  // namespace tests
