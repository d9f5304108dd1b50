// The remote settings set as the store keeps it: the saved copy is read at an offline start,
// and then every key of it through every getter, single values and lists of each type.

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/utils/Json.h"
#include "services/core/KesGm.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/ServicesHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::SilentLogSink silence;
    const std::string text(reinterpret_cast<const char*>(data), size);

    fuzz::ServicesHarness harness;
    harness.prefs.SetString("settings", text);
    harness.StartOffline();

    const KestrelGM::KesRemoteSettingsProvider* store = KestrelGM::KesGm::RemoteSettings();
    fuzz::Require(store != nullptr, "the store exists");
    const auto set = KestrelUtils::Json::Parse(text);
    const bool usable = set && set->is_object();
    fuzz::Require(store->IsRemoteSettingsReceived() == usable,
                  "a saved copy is used exactly when it is a JSON object");
    if (usable) {
        for (const auto& [key, value] : set->items())
            fuzz::ServicesHarness::ReadEverything(*store, key);
    }
    fuzz::ServicesHarness::ReadEverything(*store, "absent");
    return 0;
}
