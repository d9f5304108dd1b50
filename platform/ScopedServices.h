#pragma once

#include "platform/Platform.h"

namespace platform {

// Installs a set of platform services for as long as it lives and puts back the set that was
// current before, however its scope ends: an exception or an early return never leaves the
// process pointing at implementations that no longer exist. Scopes nest; destroy them in the
// reverse order of their creation, as automatic variables are.
class ScopedServices {
public:
    explicit ScopedServices(const Services& services);
    ~ScopedServices();

    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;

private:
    Services _previous;
};

}  // namespace platform
