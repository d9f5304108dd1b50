#include "tracker/protocol/TrackerService.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <array>

#include "platform/MutexLock.h"
#include "platform/RepeatLimiter.h"
#include "tracker/protocol/Endpoints.h"
#include "tracker/protocol/FieldReader.h"
#include "tracker/protocol/FormBody.h"
#include "tracker/protocol/Handshake.h"
#include "tracker/protocol/RawLogTrim.h"
#include "tracker/protocol/ReportParser.h"
#include "tracker/storage/TrackerStore.h"

namespace tracker {

namespace {

std::array<unsigned char, SHA256_DIGEST_LENGTH> Digest(std::string_view text) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
    return digest;
}

// Comparing fixed-size digests instead of the texts hides the secret's length as well as the
// position of the first difference.
bool SameSecret(std::string_view given, std::string_view expected) {
    // Both digests have the same fixed length whatever the texts were, so a.size() fits both
    // buffers.
    const auto a = Digest(given);
    const auto b = Digest(expected);
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The client's API version is a decimal number of major version 1 ("1.2").
bool IsClientApiVersion(const std::string& text) {
    // "12" and "2.1" fail here: they are neither "1" nor begin with "1.".
    if (text != "1" && !text.starts_with("1."))
        return false;
    // "1.2" leaves "2". For "1" the minimum keeps the offset at 1, so substr gives an empty view.
    // "1." is refused for its empty fraction and "1.2.3" for its second dot.
    const std::string_view fraction =
        std::string_view(text).substr(std::min<std::size_t>(2, text.size()));
    return text == "1" || (!fraction.empty() &&
                           fraction.find_first_not_of("0123456789") == std::string_view::npos);
}

// An outage of the database fails every request, and hostile clients can send bad forms as
// fast as they like: each kind of error is told once, then once per ten seconds.
platform::RepeatLimiter& Log() {
    return platform::RepeatLimiter::Shared();
}

constexpr std::size_t MaxFormFields = 1000;

// The ids of the answers file are compared as text, so one may be no number; it then becomes 0.
std::int64_t GameIdNumber(const std::string& text) {
    return FieldReader::ParseInt(text).value_or(0);
}

}  // namespace

// The store is held by reference and must outlive the service.
TrackerService::TrackerService(TrackerConfig config, Answers answers, TrackerStore& store,
                               int failFirst)
    : _store(store),
      _failFirst(failFirst),
      _setup(std::make_shared<const Setup>(Setup{std::move(config), std::move(answers)})) {}

std::shared_ptr<const TrackerService::Setup> TrackerService::Current() const {
    platform::MutexLock lock(_mutex);
    return _setup;
}

void TrackerService::Reload(TrackerConfig config, Answers answers) {
    auto fresh = std::make_shared<const Setup>(Setup{std::move(config), std::move(answers)});
    platform::MutexLock lock(_mutex);
    _setup = std::move(fresh);
}

Outcome TrackerService::Handle(std::string_view method, std::string_view path,
                               std::string_view body, std::int64_t nowMs) {
    const auto setup = Current();
    RecordedRequest record;
    record.timeMs = nowMs;
    // No form of the protocol has more than a few dozen fields; reading a body of millions
    // of tiny ones whole would take some forty bytes of memory for each byte sent.
    std::size_t extraFields = 0;
    record.fields = FormBody::Parse(body, MaxFormFields, &extraFields);

    std::string_view endpoint;
    if (method == "POST" && path.size() > BasePath.size() + 1 && path.starts_with(BasePath) &&
        path[BasePath.size()] == '/') {
        endpoint = path.substr(BasePath.size() + 1);
    }

    Outcome outcome;
    if (!IsEndpoint(endpoint)) {
        record.endpoint = std::string(path);
        outcome = {404, "not found", "text/plain"};
    } else if (extraFields > 0) {
        record.endpoint = std::string(endpoint);
        record.fieldsDropped = static_cast<std::int64_t>(extraFields);
        outcome = Outcome::Code(ReturnCode::Malformed);
    } else {
        record.endpoint = std::string(endpoint);
        outcome = Serve(*setup, endpoint, record.fields, nowMs, record.secretMatched);
    }

    record.status = outcome.status;
    record.code = outcome.code;
    // What the tracker itself refused (an unknown path, a wrong secret, a bad form) keeps no
    // values: anyone may send those, and they must not fill the disk. A status that the
    // answers file of a test forced keeps everything, as the test will read it.
    const bool refused =
        !IsEndpoint(endpoint) || (outcome.status >= 400 && outcome.status < 500 && outcome.code &&
                                  *outcome.code != ReturnCode::Success);
    RawLogTrim::Apply(record, refused);
    std::string error;
    // What a refused request carried is not taken; only the raw log keeps it.
    const Report& report = outcome.status == 200 ? outcome.report : Report{};
    // Items of a served report that were left out are noted after the fields as sent, so
    // the raw log tells which of them the tables lack and why.
    if (outcome.status == 200) {
        for (const std::string& note : outcome.skipped)
            record.fields.emplace_back(std::string(SkippedField), note);
    }
    if (!_store.Record(record, report, &error)) {
        // A request the database does not hold must not look served to the sender either.
        Log().Error("record", error);
        Outcome failed = Outcome::Code(ReturnCode::ServerError);
        return failed;
    }
    return outcome;
}

Outcome TrackerService::Serve(const Setup& setup, std::string_view endpoint,
                              const FormFields& fields, std::int64_t nowMs,
                              std::optional<bool>& secretMatched) {
    FieldReader head(fields);
    const std::string* version = head.Find("clientApiVersion");
    const std::string* gameId = head.Find("gameId");
    const std::string* secretKey = head.Find("secretKey");

    // A game of the configuration, or one the answers file of a test accepts.
    const TrackerConfig::Game* game = nullptr;
    TrackerConfig::Game answered;
    bool matched = false;
    if (gameId != nullptr && secretKey != nullptr) {
        game = setup.config.FindGame(*gameId);
        if (game != nullptr) {
            matched = SameSecret(*secretKey, game->secretKey);
        } else {
            for (const auto& accepted : setup.answers.games) {
                if (accepted.gameId == *gameId && SameSecret(*secretKey, accepted.secretKey)) {
                    matched = true;
                    answered.gameId = GameIdNumber(*gameId);
                    game = &answered;
                }
            }
        }
    }
    secretMatched = matched;

    if (_endpointRequests.fetch_add(1) < _failFirst)
        return {500, std::string(InjectedFailureBody), "text/plain"};
    if (version == nullptr || !IsClientApiVersion(*version))
        return Outcome::Code(ReturnCode::Malformed);
    if (!matched)
        return Outcome::Code(ReturnCode::Refused);

    Outcome outcome;
    if (endpoint == "initialize") {
        outcome = Handshake::Answer(*game, setup.answers, fields, _store, nowMs);
    } else {
        std::string reason;
        std::vector<std::string> skipped;
        auto report = ReportParser::Parse(endpoint, game->gameId, fields, &reason, &skipped);
        if (!report) {
            Log().Warning(endpoint, std::string(endpoint) + " refused: " + reason);
            return Outcome::Code(ReturnCode::Malformed);
        }
        if (const auto player = ReportParser::PlayerOf(*report)) {
            const auto known = _store.HasPlayer(game->gameId, *player, &reason);
            if (!known) {
                Log().Error("player lookup", reason);
                return Outcome::Code(ReturnCode::ServerError);
            }
            if (!*known)
                return Outcome::Code(ReturnCode::UnknownPlayer);
        }
        outcome = Outcome::Code(ReturnCode::Success);
        outcome.report = std::move(*report);
        if (!skipped.empty())
            platform::Log::Warning(std::string(endpoint) + " taken without " +
                                   std::to_string(skipped.size()) + " item(s): " + skipped.front());
        outcome.skipped = std::move(skipped);
    }

    // A failure of the tracker itself stays visible; a forced answer replaces only service.
    if (outcome.status != 200)
        return outcome;
    const auto forced = setup.answers.endpoints.find(endpoint);
    if (forced != setup.answers.endpoints.end()) {
        if (forced->second.status)
            outcome.status = *forced->second.status;
        if (forced->second.body) {
            outcome.body = *forced->second.body;
            outcome.code.reset();
        }
    }
    return outcome;
}

void TrackerService::RecordRefusal(std::string_view path, int status, std::int64_t nowMs) {
    RecordedRequest record;
    record.timeMs = nowMs;
    record.status = status;
    std::string_view endpoint;
    if (path.size() > BasePath.size() + 1 && path.starts_with(BasePath))
        endpoint = path.substr(BasePath.size() + 1);
    record.endpoint = IsEndpoint(endpoint) ? std::string(endpoint) : std::string(path);
    RawLogTrim::Apply(record, true);
    std::string error;
    if (!_store.Record(record, Report{}, &error))
        Log().Error("record", error);
}

}  // namespace tracker
