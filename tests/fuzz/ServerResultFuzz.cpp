// The result check every tracker answer goes through.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "foundation/utils/InvariantText.h"
#include "services/core/KesGmHelper.h"
#include "tests/fuzz/FuzzSupport.h"

// Checks the result in two stages: what holds whenever an object is handed back, and what holds in
// addition once the answer is accepted.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::SilentLogSink silence;
    const std::string_view body(reinterpret_cast<const char*>(data), size);

    std::optional<nlohmann::ordered_json> result;
    const bool accepted = KestrelGM::KesGmHelper::GetServerResult(body, result);
    // Checked apart from acceptance, because a refused answer may hand back an object too.
    if (result)
        fuzz::Require(result->is_object(), "a kept result is an object");
    if (accepted) {
        fuzz::Require(result.has_value(), "an accepted answer keeps its object");
        // Dereferencing is valid here because the check above aborts on an empty result.
        const auto code = result->find("ServerReturnCode");
        fuzz::Require(code != result->end(), "an accepted answer has a code");
        // Starts at -1, so a parse that left it untouched could not pass for the expected 0.
        int read = -1;
        fuzz::Require(KestrelUtils::InvariantText::TryParseInt(
                          KestrelUtils::InvariantText::JsonValueText(*code), read) &&
                          read == 0,
                      "an accepted answer's code reads as 0");
    }
    return 0;
}
