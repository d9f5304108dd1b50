#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Engine.h"
#include "foundation/utils/DateTime.h"
#include "platform/ScopedServices.h"
#include "services/remote_settings/KesRemoteSettingsProvider.h"
#include "tests/services/core/Fakes.h"
#include "tests/support/FakeHttpClient.h"
#include "tests/support/MemoryPreferences.h"

namespace fuzz {

// The services client on the test fakes (scripted HTTP, in-memory store, manual clock) in an
// engine of its own, which takes the client's process-wide state with it, so every fuzz input
// starts from a fresh install exactly as a unit test does.
class ServicesHarness {
public:
    ServicesHarness();
    ~ServicesHarness();
    ServicesHarness(const ServicesHarness&) = delete;
    ServicesHarness& operator=(const ServicesHarness&) = delete;

    // Builds the facade with the remote settings store and starts the handshake, then answers
    // it with status 200 and the body and runs the frames that deliver the answer.
    void RunHandshake(std::string body);

    // Builds the facade with the remote settings store and lets the handshake fail, so the
    // store starts from the saved copy that the test put into `prefs`.
    void StartOffline();

    // Calls every getter of the store on the key, each value type of the list getter
    // included.
    static void ReadEverything(const KestrelGM::KesRemoteSettingsProvider& store,
                               std::string_view key);

    void Frames(int count);

    tests::MemoryPreferences prefs;

private:
    void Start();

    std::unique_ptr<engine::Engine> _engine = std::make_unique<engine::Engine>();
    tests::FakeAppFacts _facts;
    tests::FakeReachability _reachability;
    tests::FakeAdvertisingId _advertising;
    tests::FakeUrlOpener _urlOpener;
    tests::FakeHttpClient _http;
    KestrelUtils::DateTime _now;
    std::optional<platform::ScopedServices> _installed;
};

}  // namespace fuzz
