#pragma once

#include "foundation/routines/CoroutineController.h"
#include "foundation/utils/Clock.h"
#include "foundation/utils/InternetConnectionController.h"
#include "platform/Platform.h"
#include "services/core/KesGm.h"
#include "services/core/KesGmHelper.h"

namespace tests {

// Puts back every process-wide part the services client's core keeps between tests: the
// facade, its helper, the connection monitor, the keyed routines, the device clock and the
// platform services. Fixtures of the parts built on the core reset those parts as well.
inline void ResetClient() {
    KestrelGM::KesGm::ResetForTests();
    KestrelGM::KesGmHelper::ResetForTests();
    KestrelUtils::InternetConnectionController::ResetForTests();
    KestrelCoroutine::CoroutineController::ResetForTests();
    KestrelUtils::Clock::ResetForTests();
    platform::Platform::Reset();
}

}  // namespace tests
