#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace loadgen {

// What one load run does: which trackers it speaks to, as which game, with how many
// simulated devices, for how long and how fast.
struct LoadOptions {
    std::vector<std::string> urls;  // tracker base addresses, "/tracker" included
    std::string caFile;
    std::string configPath;
    std::int32_t gameId = 0;
    std::string secretKey;
    int devices = 100;
    double seconds = 10.0;
    // Requests per second of each device; 0 sends the next request as soon as an answer came.
    double rate = 2.0;
    // Every this many session reports a device also sends one payment.
    int paymentEvery = 20;
    // Every this many session reports a device sends an entry it already had accepted once
    // more, as a client does that quit before it saw the answer.
    int resendEvery = 10;
    std::uint64_t seed = 1;
    // Worker threads of the load generator, each driving its share of the devices.
    int threads = 4;
    // The tracker's database, for the end-of-run check; empty skips the check.
    std::string db;
    // Where the run's figures go as one JSON object; empty writes none.
    std::string summaryPath;
    // The share of requests (0 to 1) that may fail before the run counts as failed; a fault
    // test that kills a tracker on purpose allows some.
    double allowedFailures = 0.0;

    // Reads the command line; on a mistake gives std::nullopt and a one-line reason.
    [[nodiscard]] static std::optional<LoadOptions> Parse(const std::vector<std::string>& args,
                                                          std::string* error);
    static const char* Usage();
};

}  // namespace loadgen
