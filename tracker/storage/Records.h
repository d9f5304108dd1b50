#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tracker/storage/FormFields.h"

namespace tracker {

// One request as the tracker saw it: the raw log that tests and people debugging read.
struct RecordedRequest {
    // Milliseconds since the Unix epoch, when the request arrived.
    std::int64_t timeMs = 0;
    // The endpoint's name, or the path itself for a path the tracker does not serve.
    std::string endpoint;
    // The HTTP status the tracker answered with.
    int status = 0;
    FormFields fields;
    // Whether gameId and secretKey named an accepted game; empty when not checked.
    std::optional<bool> secretMatched;
    // The "ServerReturnCode" of the answer; empty when the answer carried none.
    std::optional<int> code;
    // Parallel to `fields` when the log keeps only part of some values (or none of them):
    // the length of each value as sent, -1 for a value kept whole. Empty when all are whole.
    std::vector<std::int64_t> sentLengths;
    // Fields left out of the log altogether, once it held its share of the request.
    std::int64_t fieldsDropped = 0;
};

// What an install was told at its handshake, kept with the device it came from.
struct DeviceRecord {
    std::int64_t playerId = 0;
    std::string platform;
    std::string deviceModel;
    std::string deviceOs;
    std::string lang;
    std::string clientVersion;
    std::string userAge;
    std::string advertiserId;
    std::optional<std::int32_t> abTestId;
    std::optional<std::int32_t> abTestGroup;
    // A digest of the remote settings text the device was sent; empty when none was sent.
    std::string settingsVersion;
    std::optional<std::int32_t> qualitySetting;
};

// One queued session report of the client, identified by the player and its key.
struct SessionEntry {
    std::string key;
    std::int64_t duration = 0;
    // The impression text as the client sent it (JSON inside a string).
    std::string impressions;

    bool operator==(const SessionEntry&) const = default;
};

struct SessionData {
    std::int64_t playerId = 0;
    std::vector<SessionEntry> entries;
};

struct LegacySession {
    std::int64_t playerId = 0;
    std::int64_t duration = 0;
    std::int64_t rewardedWatched = 0;
    std::int64_t interstitialWatched = 0;
    std::int64_t bannerWatched = 0;
};

// Keys of session entries the client says it saw accepted.
struct Confirmation {
    std::int64_t gameId = 0;
    std::vector<std::string> keys;
};

struct ProgressStep {
    std::string stepName;
    std::int64_t stepCount = 0;
    std::int64_t stepDuration = 0;
    std::int64_t status = 0;
};

struct ProgressReport {
    std::int64_t playerId = 0;
    std::vector<ProgressStep> steps;
};

struct PaymentRecord {
    std::int64_t playerId = 0;
    bool isSubscription = false;
    std::string receipt;
    // The decimal text exactly as sent, so no price is rounded on its way in; empty when the
    // client sent none.
    std::string price;
    std::optional<std::string> currency;
    bool userInitiated = false;
};

struct PushAttributes {
    std::int64_t playerId = 0;
    std::string pushToken;
};

struct AbAttributes {
    std::int64_t playerId = 0;
    std::int32_t abTestId = 0;
    std::int32_t abTestGroup = 0;
};

struct AdvertiserIdRecord {
    std::int64_t playerId = 0;
    std::string advertiserId;
};

struct PerformanceRecord {
    std::int64_t gameId = 0;
    std::string deviceModel;
    std::string deviceOs;
    std::int32_t qualitySetting = 0;
    std::int32_t initialFps = 0;
    std::int32_t finalFps = 0;
};

// What one request reports, stored in the table made for it together with the raw request.
using Report = std::variant<std::monostate, DeviceRecord, SessionData, LegacySession, Confirmation,
                            ProgressReport, PaymentRecord, PushAttributes, AbAttributes,
                            AdvertiserIdRecord, PerformanceRecord>;

// A stored session entry, as the load generator's end check and the dashboard read them.
struct StoredSessionEntry {
    std::int64_t playerId = 0;
    SessionEntry entry;
};

}  // namespace tracker
