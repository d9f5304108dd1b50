#include "platform/ScopedServices.h"

namespace platform {

ScopedServices::ScopedServices(const Services& services) : _previous(Platform::Current()) {
    Platform::Current() = services;
}

ScopedServices::~ScopedServices() {
    Platform::Current() = _previous;
}

}  // namespace platform
