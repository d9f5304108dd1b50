#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/Platform.h"
#include "platform/ScopedServices.h"
#include "tests/support/MemoryPreferences.h"

namespace {

// Only the addresses matter here: the scopes install and restore pointers.
tests::MemoryPreferences outerPrefs;
tests::MemoryPreferences innerPrefs;

platform::Services With(platform::IPreferences* prefs) {
    platform::Services services;
    services.preferences = prefs;
    return services;
}

TEST(ScopedServicesTest, AThrowInsideTheScopeFindsThePreviousServicesBack) {
    const platform::ScopedServices outer(With(&outerPrefs));
    try {
        const platform::ScopedServices inner(With(&innerPrefs));
        EXPECT_EQ(platform::Platform::Current().preferences, &innerPrefs);
        throw std::runtime_error("the run failed before its end");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(platform::Platform::Current().preferences, &outerPrefs);
}

}  // namespace
