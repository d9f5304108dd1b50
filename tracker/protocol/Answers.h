#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tracker {

// What the tracker answers, read from the answers file (see tracker/README.md). Nothing
// here is compiled in: without a file no game is accepted, so no credential exists that a
// build would carry around.
struct Answers {
    struct Game {
        // The game id as the client's form field spells it (digits).
        std::string gameId;
        std::string secretKey;
    };

    // Replaces the normal answer of one endpoint: a status alone keeps the normal body, a body
    // alone is sent with status 200.
    struct ForcedAnswer {
        std::optional<int> status;
        std::optional<std::string> body;
    };

    std::vector<Game> games;
    std::optional<nlohmann::ordered_json> gameSettings;
    std::optional<nlohmann::ordered_json> settings;
    std::optional<std::int64_t> qualitySetting;
    std::optional<std::int64_t> abTestId;
    std::optional<std::int64_t> abTestGroup;
    std::map<std::string, ForcedAnswer, std::less<>> endpoints;
    // Members written over the normal initialize answer, as they stand (null included), so a
    // test can send hostile values such as a text player id.
    nlohmann::ordered_json initializeAnswer = nlohmann::ordered_json::object();

    // Both give std::nullopt and a reason naming the bad entry when the file is unreadable, not
    // JSON or not of the documented shape; unknown members are errors too, since a misspelt
    // one would otherwise be silently ignored.
    [[nodiscard]] static std::optional<Answers> Parse(std::string_view text, std::string* error);
    [[nodiscard]] static std::optional<Answers> Load(const std::string& path, std::string* error);
};

}  // namespace tracker
