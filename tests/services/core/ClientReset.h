#pragma once

#include "foundation/utils/Clock.h"
#include "platform/Platform.h"
#include "services/core/KesGm.h"
#include "services/core/KesGmHelper.h"

namespace tests {

// Puts back the process-wide parts of the services client's core that do not yet go with
// the engine: the facade, its helper, the device clock and the platform services. (The
// connection monitor and the keyed routines belong to the engine and start clean with the
// next one.) Fixtures of the parts built on the core reset those parts as well.
inline void ResetClient() {
    KestrelGM::KesGm::ResetForTests();
    KestrelGM::KesGmHelper::ResetForTests();
    KestrelUtils::Clock::ResetForTests();
    platform::Platform::Reset();
}

}  // namespace tests
