/*
 * Runs the tracker's dump command, splits what it printed into lines and keeps the JSON requests
 * that match the endpoint; FormField() then looks up values in one of them.
 */
#include "tests/support/TrackerDump.h"

#include "tests/support/ChildProcess.h"

namespace tests {

std::vector<nlohmann::json> ReadTrackerDump(const std::string& trackerBinary,
                                            const std::string& database,
                                            const std::string& errorFile,
                                            const std::string& endpoint) {
    std::string out;
    ChildProcess::Run({trackerBinary, "dump", "--db", database}, errorFile, &out);
    std::vector<nlohmann::json> requests;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        // A last line without a newline still counts. For "a\n\nb" the ranges are 0-1, 2-2, which
        // is skipped as empty, and 3-4.
        if (end == std::string::npos)
            end = out.size();
        if (end > start) {
            nlohmann::json request =
                nlohmann::json::parse(out.substr(start, end - start), nullptr, false);
            // With exceptions off, a line that is not JSON parses to a discarded value and is left
            // out.
            if (!request.is_discarded() && (endpoint.empty() || request["endpoint"] == endpoint))
                requests.push_back(std::move(request));
        }
        start = end + 1;
    }
    return requests;
}

std::optional<std::string> FormField(const nlohmann::json& request, const std::string& name) {
    // Fields are name and value pairs in an array, so a repeated name gives its first value.
    for (const auto& field : request["fields"]) {
        if (field[0] == name)
            return field[1].get<std::string>();
    }
    return std::nullopt;
}

}  // namespace tests
