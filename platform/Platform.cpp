/*
 * Keeps one process-wide, mutable set of services; resetting nulls every pointer.
 */
#include "platform/Platform.h"

namespace platform {
namespace {
Services current;
}

Services& Platform::Current() {
    return current;
}

void Platform::Reset() {
    current = Services{};
}

}  // namespace platform
