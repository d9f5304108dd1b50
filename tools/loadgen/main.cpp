#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/loadgen/EntryCheck.h"
#include "tools/loadgen/LoadOptions.h"
#include "tools/loadgen/LoadRunner.h"

namespace {

constexpr int UsageExit = 2;
// Also the exit code when the database cannot be read or the summary cannot be written.
constexpr int CheckFailedExit = 1;

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << loadgen::LoadOptions::Usage();
        return 0;
    }
    std::string error;
    const auto options = loadgen::LoadOptions::Parse(args, &error);
    if (!options) {
        std::cerr << "error: " << error << '\n' << loadgen::LoadOptions::Usage();
        return UsageExit;
    }

    loadgen::LoadRunner runner(*options);
    auto result = runner.Run();
    const double perSecond =
        result.steadySeconds > 0 ? double(result.steadyRequests) / result.steadySeconds : 0;
    const std::int64_t errors = result.transportErrors + result.httpErrors + result.refused;

    nlohmann::ordered_json summary = {
        {"devices", options->devices},
        {"trackers", options->urls.size()},
        {"requests", result.requests},
        {"seconds", result.seconds},
        {"requestsPerSecond", perSecond},
        {"p50Ms", result.latency.PercentileMs(50)},
        {"p90Ms", result.latency.PercentileMs(90)},
        {"p99Ms", result.latency.PercentileMs(99)},
        {"maxMs", result.latency.MaxMs()},
        {"errors", errors},
        {"transportErrors", result.transportErrors},
        {"httpErrors", result.httpErrors},
        {"refused", result.refused},
        {"entriesAccepted", result.accepted.size()},
    };
    nlohmann::ordered_json byKind;
    for (int kind = 0; kind < 6; ++kind)
        byKind[loadgen::DeviceSession::KindName(static_cast<loadgen::DeviceSession::Kind>(kind))] =
            result.requestsByKind[static_cast<std::size_t>(kind)];
    summary["requestsByEndpoint"] = byKind;

    std::printf(
        "loadgen: %lld requests in %.1f s from %d devices to %zu tracker(s): %.0f per "
        "second\n",
        static_cast<long long>(result.requests), result.seconds, options->devices,
        options->urls.size(), perSecond);
    std::printf("loadgen: latency p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                result.latency.PercentileMs(50), result.latency.PercentileMs(90),
                result.latency.PercentileMs(99), result.latency.MaxMs());
    std::printf("loadgen: errors %lld (no answer %lld, HTTP status %lld, refused %lld)\n",
                static_cast<long long>(errors), static_cast<long long>(result.transportErrors),
                static_cast<long long>(result.httpErrors), static_cast<long long>(result.refused));
    if (!result.firstError.empty())
        std::printf("loadgen: first error: %s\n", result.firstError.c_str());

    // A failed request is a failed run unless the caller allowed a share of them; a run
    // that sent nothing has not shown anything either.
    int exitCode = 0;
    const double allowed = options->allowedFailures * static_cast<double>(result.requests);
    if (result.requests == 0) {
        std::printf("loadgen: no request was sent\n");
        exitCode = CheckFailedExit;
    } else if (static_cast<double>(errors) > allowed) {
        std::printf("loadgen: %lld of %lld requests failed, more than the %g allowed\n",
                    static_cast<long long>(errors), static_cast<long long>(result.requests),
                    allowed);
        exitCode = CheckFailedExit;
    }
    summary["allowedFailures"] = options->allowedFailures;
    if (!options->db.empty()) {
        const auto check = loadgen::EntryCheck::Run(options->db, result.accepted, &error);
        if (!check) {
            std::cerr << "error: the end-of-run check could not read " << options->db << ": "
                      << error << '\n';
            return CheckFailedExit;
        }
        summary["entriesChecked"] = check->checked;
        summary["lost"] = check->lost;
        summary["duplicated"] = check->duplicated;
        std::printf("loadgen: %lld session entries answered 200: %lld lost, %lld duplicated\n",
                    static_cast<long long>(check->checked), static_cast<long long>(check->lost),
                    static_cast<long long>(check->duplicated));
        if (check->lost != 0 || check->duplicated != 0)
            exitCode = CheckFailedExit;
    }
    std::fflush(stdout);
    if (!options->summaryPath.empty()) {
        std::ofstream file(options->summaryPath, std::ios::trunc);
        file << summary.dump() << '\n';
        if (!file) {
            std::cerr << "error: cannot write " << options->summaryPath << '\n';
            return CheckFailedExit;
        }
    }
    return exitCode;
}
