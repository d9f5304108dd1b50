#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tests {

// The requests a local tracker recorded, as its `dump` command prints them (one JSON object
// a line, in the order received). An empty endpoint keeps every request.
std::vector<nlohmann::json> ReadTrackerDump(const std::string& trackerBinary,
                                            const std::string& database,
                                            const std::string& errorFile,
                                            const std::string& endpoint = {});

// The value of a recorded request's form field.
std::optional<std::string> FormField(const nlohmann::json& request, const std::string& name);

}  // namespace tests
