// The whole handshake on one answer body: the result check, the answer reader (player id,
// A/B test, game settings, server time) and the remote settings the answer carries, read
// back through every getter.

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/utils/Json.h"
#include "services/core/KesGm.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/ServicesHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so the sink is installed with the first input and stays for the later ones.
    static fuzz::SilentLogSink silence;
    using KestrelGM::KesGm;
    // The input has no terminating zero and may contain zero bytes, so the length is passed
    // explicitly.
    const std::string body(reinterpret_cast<const char*>(data), size);

    fuzz::ServicesHarness harness;
    harness.RunHandshake(body);

    const KesGm::InitializationStatus status = KesGm::Status();
    fuzz::Require(status == KesGm::InitializationStatus::Initialized ||
                      status == KesGm::InitializationStatus::Failed,
                  "an answered handshake ends in success or failure");
    // Equality checks both directions: a failed handshake must not count as initialized either.
    fuzz::Require(KesGm::IsInitialized() == (status == KesGm::InitializationStatus::Initialized),
                  "success exactly when a player id was taken");

    const KestrelGM::KesRemoteSettingsProvider* store = KesGm::RemoteSettings();
    fuzz::Require(store != nullptr, "the store exists");
    // Parses the body independently to learn which keys to ask for. The settings field is a string
    // that itself holds JSON, hence the second parse: an inner text of {"a":1} yields the key a.
    if (const auto answer = KestrelUtils::Json::Parse(body); answer && answer->is_object()) {
        const auto settings = answer->find("settings");
        if (settings != answer->end() && settings->is_string()) {
            if (const auto set = KestrelUtils::Json::Parse(settings->get_ref<const std::string&>());
                set && set->is_object()) {
                // The parsed set is held by the enclosing condition, so the keys stay valid
                // throughout the loop.
                for (const auto& [key, value] : set->items())
                    fuzz::ServicesHarness::ReadEverything(*store, key);
            }
        }
    }
    // Runs for failed handshakes too, so the getters are also exercised on a store that received
    // nothing.
    fuzz::ServicesHarness::ReadEverything(*store, "absent");
    return 0;
}
