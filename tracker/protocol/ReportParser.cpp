#include "tracker/protocol/ReportParser.h"

#include <limits>

#include "foundation/utils/Json.h"
#include "tracker/protocol/FieldReader.h"

namespace tracker {

namespace {

using Json = nlohmann::ordered_json;
// Both limits are held as 64-bit values, so comparisons with the wide numbers read from a form
// need no narrowing.
constexpr std::int64_t Int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t Int32Min = std::numeric_limits<std::int32_t>::min();

// Both bounds are inclusive. An unsigned value is refused before it is read as int64, and so is a
// number held as a float, even a whole one.
bool IsInt(const Json& value, std::int64_t low, std::int64_t high) {
    return value.is_number_integer() && !value.is_number_unsigned() &&
           value.get<std::int64_t>() >= low && value.get<std::int64_t>() <= high;
}

// The kind is tested first because get<std::string>() throws on a value that is not a string.
bool IsText(const Json& value) {
    return value.is_string() && FieldReader::IsCleanText(value.get<std::string>());
}

// Whenever this gives nothing, the reader already holds a reason: Text records a missing or
// unclean field, and broken JSON is recorded here.
std::optional<Json> ReadJson(FieldReader& reader, std::string_view name) {
    const auto text = reader.Text(name);
    if (!text)
        return std::nullopt;
    auto parsed = KestrelUtils::Json::Parse(*text);
    if (!parsed)
        reader.Fail(name, "is not JSON");
    return parsed;
}

std::optional<Report> SessionDataReport(FieldReader& reader, std::vector<std::string>& skipped) {
    SessionData data;
    const auto player = reader.PlayerId();
    const auto queue = ReadJson(reader, "sessionData");
    if (!player || !queue)
        return std::nullopt;
    data.playerId = *player;
    const auto list = queue->is_object() ? queue->find("impressionDataList") : queue->end();
    if (!queue->is_object() || list == queue->end() || !list->is_array()) {
        reader.Fail("sessionData", "must be an object whose impressionDataList is an array");
        return std::nullopt;
    }
    for (std::size_t i = 0; i < list->size(); ++i) {
        const Json& entry = (*list)[i];
        const bool ok = entry.is_object() && entry.contains("k") && IsText(entry["k"]) &&
                        !entry["k"].get<std::string>().empty() && entry.contains("d") &&
                        IsInt(entry["d"], 0, Int32Max) && entry.contains("i") && IsText(entry["i"]);
        if (!ok) {
            skipped.push_back("sessionData entry " + std::to_string(i) +
                              " needs a key k, a duration d from 0 and a text i");
            continue;
        }
        data.entries.push_back({entry["k"].get<std::string>(), entry["d"].get<std::int64_t>(),
                                entry["i"].get<std::string>()});
    }
    return data;
}

// Works like SessionDataReport, except that the root itself is the list. An empty list gives a
// report without steps.
std::optional<Report> ProgressReportOf(FieldReader& reader) {
    ProgressReport report;
    const auto player = reader.PlayerId();
    const auto steps = ReadJson(reader, "progress");
    if (!player || !steps)
        return std::nullopt;
    report.playerId = *player;
    if (!steps->is_array()) {
        reader.Fail("progress", "must be a list of steps");
        return std::nullopt;
    }
    for (std::size_t i = 0; i < steps->size(); ++i) {
        const Json& step = (*steps)[i];
        // Each contains() guards the lookups after it, as above. The count and the duration start
        // at 0, while status may be negative.
        const bool ok = step.is_object() && step.contains("stepName") && IsText(step["stepName"]) &&
                        !step["stepName"].get<std::string>().empty() &&
                        step.contains("stepCount") && IsInt(step["stepCount"], 0, Int32Max) &&
                        step.contains("stepDuration") && IsInt(step["stepDuration"], 0, Int32Max) &&
                        step.contains("status") && IsInt(step["status"], Int32Min, Int32Max);
        if (!ok) {
            reader.Fail("progress", "step " + std::to_string(i) +
                                        " needs stepName, stepCount, stepDuration and status");
            return std::nullopt;
        }
        report.steps.push_back(
            {step["stepName"].get<std::string>(), step["stepCount"].get<std::int64_t>(),
             step["stepDuration"].get<std::int64_t>(), step["status"].get<std::int64_t>()});
    }
    return report;
}

std::optional<Report> ConfirmationOf(FieldReader& reader, std::int64_t gameId,
                                     std::vector<std::string>& skipped) {
    const auto keys = reader.Text("keys");
    if (!keys)
        return std::nullopt;
    Confirmation confirmation{gameId, {}};
    std::size_t item = 0;
    std::size_t start = 0;
    while (start <= keys->size()) {
        std::size_t end = keys->find(',', start);
        if (end == std::string::npos)
            end = keys->size();
        if (end == start) {
            skipped.push_back("keys item " + std::to_string(item) + " is empty");
        } else {
            confirmation.keys.push_back(keys->substr(start, end - start));
        }
        ++item;
        start = end + 1;
    }
    return confirmation;
}

}  // namespace

std::optional<Report> ReportParser::Parse(std::string_view endpoint, std::int64_t gameId,
                                          const FormFields& fields, std::string* error,
                                          std::vector<std::string>* skipped) {
    FieldReader reader(fields);
    std::vector<std::string> left;
    std::optional<Report> report;
    if (endpoint == "updateSessionData") {
        report = SessionDataReport(reader, left);
    } else if (endpoint == "updatePlayerProgress") {
        report = ProgressReportOf(reader);
    } else if (endpoint == "updateSessionDataSuccess") {
        report = ConfirmationOf(reader, gameId, left);
    } else if (endpoint == "updateSession") {
        const auto player = reader.PlayerId();
        const auto duration = reader.Int("duration", 0, Int32Max);
        const auto rewarded = reader.Int("rewardedWatched", 0, Int32Max);
        const auto interstitial = reader.Int("interstitialWatched", 0, Int32Max);
        const auto banner = reader.Int("bannerWatched", 0, Int32Max);
        if (!reader.Failed())
            report = LegacySession{*player, *duration, *rewarded, *interstitial, *banner};
    } else if (endpoint == "payment") {
        const auto player = reader.PlayerId();
        const auto subscription = reader.Flag("isSubscription");
        const auto receipt = reader.Text("receipt");
        // The client leaves the price out when the store gave none; such a payment is still a
        // payment, stored with an empty price, and only a price that is there must be a number.
        const auto price = reader.Decimal("price", false);
        const auto currency = reader.Text("currency", false);
        const auto userInitiated = reader.Flag("userInitiated");
        if (!reader.Failed())
            report =
                PaymentRecord{*player, *subscription, *receipt, *price, currency, *userInitiated};
    } else if (endpoint == "updatePlayerPushAttributes") {
        const auto player = reader.PlayerId();
        const auto token = reader.Text("pushToken");
        if (!reader.Failed())
            report = PushAttributes{*player, *token};
    } else if (endpoint == "updatePlayerAbTestAttributes") {
        const auto player = reader.PlayerId();
        const auto test = reader.Int("abTestId", Int32Min, Int32Max);
        const auto group = reader.Int("abTestGroup", Int32Min, Int32Max);
        if (!reader.Failed())
            report = AbAttributes{*player, static_cast<std::int32_t>(*test),
                                  static_cast<std::int32_t>(*group)};
    } else if (endpoint == "updatePlayerAdvertiserId") {
        const auto player = reader.PlayerId();
        const auto id = reader.Text("advertiserId");
        if (!reader.Failed())
            report = AdvertiserIdRecord{*player, *id};
    } else if (endpoint == "performance") {
        const auto model = reader.Text("deviceModel", false);
        const auto os = reader.Text("deviceOs", false);
        // The live tuning only ever settles on a level from 1 to 10.
        const auto quality = reader.Int("qualitySetting", 1, 10);
        const auto initial = reader.Int("initialFps", Int32Min, Int32Max);
        const auto final = reader.Int("finalFps", Int32Min, Int32Max);
        if (!reader.Failed())
            report = PerformanceRecord{gameId,
                                       model.value_or(""),
                                       os.value_or(""),
                                       static_cast<std::int32_t>(*quality),
                                       static_cast<std::int32_t>(*initial),
                                       static_cast<std::int32_t>(*final)};
    } else {
        reader.Fail(endpoint, "is not a report endpoint");
    }
    if (!report || reader.Failed()) {
        if (error != nullptr)
            *error = reader.Failed() ? reader.Error() : "malformed form";
        return std::nullopt;
    }
    if (skipped != nullptr)
        *skipped = std::move(left);
    return report;
}

std::optional<std::int64_t> ReportParser::PlayerOf(const Report& report) {
    return std::visit(
        [](const auto& r) -> std::optional<std::int64_t> {
            // Decided at compile time for each record type: one with a playerId member gives its
            // id, and the others give nothing. A new record type needs no change here as long as
            // its member has that name.
            if constexpr (requires { r.playerId; }) {
                return r.playerId;
            } else {
                return std::nullopt;
            }
        },
        report);
}

}  // namespace tracker
