#include "tools/loadgen/LoadOptions.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace loadgen {
namespace {

// from_chars takes no leading space or plus sign, and its end pointer must reach the end of the
// text: "12" passes, "12x" and "" do not. The output is written only on success.
bool ParseInt(const std::string& text, long long min, long long max, long long* out) {
    long long value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || value < min || value > max)
        return false;
    *out = value;
    return true;
}

bool ParseDouble(const std::string& text, double min, double max, double* out) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Both range tests are negated so that NaN, which strtod accepts and which fails both
    // comparisons, is refused. An empty text needs its own test, because strtod then stops at the
    // start, which is also the end.
    if (text.empty() || end != text.c_str() + text.size() || !(value >= min) || !(value <= max))
        return false;
    *out = value;
    return true;
}

// Empty pieces are dropped, so "a,,b" gives two addresses and "," gives none, which Parse then
// reports as a missing --url.
std::vector<std::string> SplitUrls(const std::string& text) {
    std::vector<std::string> urls;
    std::stringstream stream(text);
    std::string url;
    while (std::getline(stream, url, ','))
        if (!url.empty())
            urls.push_back(url);
    return urls;
}

// The game's identity comes from the same kind of file the game takes with --config; the
// secret may stay out of the file and come from the environment instead.
bool ReadConfig(LoadOptions& options, std::string* error) {
    std::ifstream file(options.configPath);
    if (!file) {
        *error = "cannot read the config file " + options.configPath;
        return false;
    }
    // With exceptions turned off, malformed JSON gives a discarded value, which is not an object,
    // so the one test below covers it too.
    const auto json = nlohmann::json::parse(file, nullptr, false);
    if (!json.is_object() || !json.contains("gameId") || !json["gameId"].is_number_integer()) {
        *error = "the config file " + options.configPath +
                 " must be a JSON object with an integer \"gameId\"";
        return false;
    }
    // Read as a wide number first: 3000000000 could no longer be recognised as out of range once
    // cast to 32 bits.
    const auto gameId = json["gameId"].get<long long>();
    if (gameId < INT32_MIN || gameId > INT32_MAX) {
        *error = "\"gameId\" in " + options.configPath + " is out of range";
        return false;
    }
    options.gameId = static_cast<std::int32_t>(gameId);
    // A member in the file wins; the environment is read only when the file has none.
    if (json.contains("secretKey")) {
        if (!json["secretKey"].is_string()) {
            *error = "\"secretKey\" in " + options.configPath + " must be a string";
            return false;
        }
        options.secretKey = json["secretKey"].get<std::string>();
    } else if (const char* secret = std::getenv("SLIMEFARM_SECRET_KEY")) {
        options.secretKey = secret;
    }
    if (options.secretKey.empty()) {
        *error = "no secret key: give \"secretKey\" in " + options.configPath +
                 " or set SLIMEFARM_SECRET_KEY";
        return false;
    }
    return true;
}

}  // namespace

const char* LoadOptions::Usage() {
    return "usage: slimefarm-loadgen --url URL[,URL...] --ca-file F --config FILE --devices N\n"
           "                         [--seconds S] [--rate R] [--payment-every K]\n"
           "                         [--resend-every K] [--seed N] [--threads N]\n"
           "                         [--db PATH|URI] [--summary FILE] [--allow-failures SHARE]\n";
}

std::optional<LoadOptions> LoadOptions::Parse(const std::vector<std::string>& args,
                                              std::string* error) {
    LoadOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (i + 1 >= args.size()) {
            *error = name + " needs a value";
            return std::nullopt;
        }
        const std::string& value = args[++i];
        long long number = 0;
        if (name == "--url") {
            options.urls = SplitUrls(value);
        } else if (name == "--ca-file") {
            options.caFile = value;
        } else if (name == "--config") {
            options.configPath = value;
        } else if (name == "--devices") {
            if (!ParseInt(value, 1, 100000, &number)) {
                *error = "--devices takes a whole number from 1 to 100000";
                return std::nullopt;
            }
            options.devices = static_cast<int>(number);
        } else if (name == "--seconds") {
            if (!ParseDouble(value, 0.1, 86400.0, &options.seconds)) {
                *error = "--seconds takes a number from 0.1 to 86400";
                return std::nullopt;
            }
        } else if (name == "--rate") {
            if (!ParseDouble(value, 0.0, 10000.0, &options.rate)) {
                *error = "--rate takes requests per second per device, from 0 to 10000";
                return std::nullopt;
            }
        } else if (name == "--payment-every" || name == "--resend-every") {
            if (!ParseInt(value, 0, 1000000, &number)) {
                *error = name + " takes a whole number (0 turns it off)";
                return std::nullopt;
            }
            (name == "--payment-every" ? options.paymentEvery : options.resendEvery) =
                static_cast<int>(number);
        } else if (name == "--threads") {
            if (!ParseInt(value, 1, 64, &number)) {
                *error = "--threads takes a whole number from 1 to 64";
                return std::nullopt;
            }
            options.threads = static_cast<int>(number);
        } else if (name == "--seed") {
            if (!ParseInt(value, 0, INT64_MAX, &number)) {
                *error = "--seed takes a whole number";
                return std::nullopt;
            }
            options.seed = static_cast<std::uint64_t>(number);
        } else if (name == "--db") {
            options.db = value;
        } else if (name == "--summary") {
            options.summaryPath = value;
        } else if (name == "--allow-failures") {
            if (!ParseDouble(value, 0.0, 1.0, &options.allowedFailures)) {
                *error = "--allow-failures takes the share of requests that may fail, 0 to 1";
                return std::nullopt;
            }
        } else {
            *error = "unknown option " + name;
            return std::nullopt;
        }
    }
    if (options.urls.empty() || options.caFile.empty() || options.configPath.empty()) {
        *error = "--url, --ca-file and --config are required";
        return std::nullopt;
    }
    for (const auto& url : options.urls) {
        if (url.rfind("https://", 0) != 0) {
            *error = "--url takes https addresses only: " + url;
            return std::nullopt;
        }
    }
    if (!ReadConfig(options, error))
        return std::nullopt;
    return options;
}

}  // namespace loadgen
