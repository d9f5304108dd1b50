#include "tracker/protocol/TrackerService.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <array>

#include "platform/Log.h"
#include "tracker/protocol/Endpoints.h"
#include "tracker/storage/RequestStore.h"

namespace tracker {

namespace {

using Json = nlohmann::ordered_json;

std::string ToText(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string CodeAnswer(int code) {
    Json answer = Json::object();
    answer["ServerReturnCode"] = code;
    return ToText(answer);
}

const std::string* FindField(const FormFields& fields, std::string_view name) {
    for (const auto& [fieldName, value] : fields) {
        if (fieldName == name)
            return &value;
    }
    return nullptr;
}

std::array<unsigned char, SHA256_DIGEST_LENGTH> Digest(std::string_view text) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
    return digest;
}

}  // namespace

TrackerService::TrackerService(Answers answers, RequestStore& store, int failFirst)
    : _answers(std::move(answers)), _store(store), _failFirst(failFirst) {}

bool TrackerService::Accepts(std::string_view gameId, std::string_view secretKey) const {
    // Comparing fixed-size digests instead of the texts hides the secret's length as well as
    // the position of the first difference.
    const auto given = Digest(secretKey);
    bool accepted = false;
    for (const auto& game : _answers.games) {
        if (game.gameId != gameId)
            continue;
        const auto expected = Digest(game.secretKey);
        if (CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0)
            accepted = true;
    }
    return accepted;
}

TrackerReply TrackerService::Handle(std::string_view method, std::string_view path,
                                    std::string_view body, std::int64_t nowMs) {
    RecordedRequest record;
    record.timeMs = nowMs;
    record.fields = FormBody::Parse(body);

    std::string_view endpoint;
    if (method == "POST" && path.size() > BasePath.size() + 1 && path.starts_with(BasePath) &&
        path[BasePath.size()] == '/') {
        endpoint = path.substr(BasePath.size() + 1);
    }

    TrackerReply reply;
    if (!IsEndpoint(endpoint)) {
        record.endpoint = std::string(path);
        reply = {404, "not found", "text/plain"};
    } else {
        record.endpoint = std::string(endpoint);
        const std::string* gameId = FindField(record.fields, "gameId");
        const std::string* secretKey = FindField(record.fields, RequestStore::SecretField);
        record.secretMatched =
            gameId != nullptr && secretKey != nullptr && Accepts(*gameId, *secretKey);

        if (_endpointRequests.fetch_add(1) < _failFirst) {
            reply = {500, std::string(InjectedFailureBody), "text/plain"};
        } else if (!*record.secretMatched) {
            reply.body = CodeAnswer(RefusedCode);
        } else {
            reply = Answer(endpoint, record.fields, nowMs);
        }
    }

    record.status = reply.status;
    std::string error;
    if (!_store.Record(record, &error)) {
        // A request the database does not hold must not look served to the sender either.
        platform::Log::Error(error);
        return {500, "could not record the request", "text/plain"};
    }
    return reply;
}

TrackerReply TrackerService::Answer(std::string_view endpoint, const FormFields& fields,
                                    std::int64_t nowMs) {
    TrackerReply reply;
    if (endpoint == "initialize") {
        reply = InitializeAnswer(fields, nowMs);
    } else {
        reply.body = CodeAnswer(SuccessCode);
    }
    // A failure of the tracker itself stays visible; a forced answer replaces only service.
    if (reply.status != 200)
        return reply;
    const auto forced = _answers.endpoints.find(endpoint);
    if (forced != _answers.endpoints.end()) {
        if (forced->second.status)
            reply.status = *forced->second.status;
        if (forced->second.body)
            reply.body = *forced->second.body;
    }
    return reply;
}

TrackerReply TrackerService::InitializeAnswer(const FormFields& fields, std::int64_t nowMs) {
    const std::string* deviceId = FindField(fields, "deviceId");
    if (deviceId == nullptr || deviceId->empty()) {
        // Without a device id there is no one to give a stable player id to; handing out a
        // fresh or shared one would be a plainly wrong identity.
        return {200, CodeAnswer(MalformedCode)};
    }
    std::string error;
    const auto playerId = _store.PlayerIdFor(*deviceId, &error);
    if (!playerId) {
        platform::Log::Error(error);
        return {500, "could not give a player id", "text/plain"};
    }

    Json answer = Json::object();
    answer["ServerReturnCode"] = SuccessCode;
    answer["playerId"] = *playerId;
    if (_answers.abTestId)
        answer["abTestId"] = *_answers.abTestId;
    if (_answers.abTestGroup)
        answer["abTestGroup"] = *_answers.abTestGroup;
    // The client reads both settings objects from JSON text inside a string.
    answer["gameSettings"] = ToText(_answers.gameSettings);
    answer["serverTime"] = nowMs;
    if (_answers.settings)
        answer["settings"] = ToText(*_answers.settings);
    if (_answers.qualitySetting)
        answer["qualitySetting"] = *_answers.qualitySetting;
    for (const auto& [key, value] : _answers.initializeAnswer.items())
        answer[key] = value;
    return {200, ToText(answer)};
}

}  // namespace tracker
