#include "tools/loadgen/DeviceSession.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

namespace loadgen {
namespace {

std::string Join(const std::vector<std::string>& keys) {
    std::string text;
    for (const auto& key : keys) {
        if (!text.empty())
            text += ',';
        text += key;
    }
    return text;
}

bool ServerAccepted(const std::string& body) {
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object() || !json.contains("ServerReturnCode"))
        return false;
    const auto& code = json["ServerReturnCode"];
    return (code.is_number_integer() && code.get<long long>() == 0) ||
           (code.is_string() && code.get<std::string>() == "0");
}

std::string LevelName(int level) {
    std::string digits = std::to_string(level);
    while (digits.size() < 3)
        digits.insert(digits.begin(), '0');
    return "L" + digits;
}

}  // namespace

DeviceSession::DeviceSession(const LoadOptions& options, int index, std::int64_t startUnixSeconds)
    : _options(options),
      _index(index),
      _deviceId("loadgen-" + std::to_string(options.seed) + "-" + std::to_string(index)),
      _random(options.seed * 1000003u + static_cast<std::uint64_t>(index)),
      _nextEntryTime(startUnixSeconds) {}

const char* DeviceSession::KindName(Kind kind) {
    switch (kind) {
        case Kind::Initialize:
            return "initialize";
        case Kind::SessionData:
            return "updateSessionData";
        case Kind::Confirm:
            return "updateSessionDataSuccess";
        case Kind::Progress:
            return "updatePlayerProgress";
        case Kind::Payment:
            return "payment";
        case Kind::Performance:
            return "performance";
    }
    return "?";
}

platform::HttpForm DeviceSession::CreateForm() const {
    platform::HttpForm form;
    form.Add("clientApiVersion", "1.2");
    form.Add("secretKey", _options.secretKey);
    form.Add("gameId", std::to_string(_options.gameId));
    if (_playerId != 0)
        form.Add("playerId", std::to_string(_playerId));
    return form;
}

DeviceSession::Request DeviceSession::MakeSessionData() {
    // Each entry gets a time of its own, so keys never collide within one device.
    SessionEntry entry;
    entry.playerId = _playerId;
    entry.key = std::to_string(_playerId) + "_" + std::to_string(_nextEntryTime++);
    entry.duration = static_cast<std::int32_t>(1 + _random() % 300);
    _queue.push_back(entry);
    _inFlight = _queue;
    // Now and then an entry that was accepted once goes out again, as it does when the game
    // quit before it saw the answer; the tracker must keep it once.
    if (_options.resendEvery > 0 && !_accepted.empty() && _reports % _options.resendEvery == 0)
        _inFlight.insert(_inFlight.begin(), _accepted[_random() % _accepted.size()]);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& queued : _inFlight)
        list.push_back({{"k", queued.key}, {"d", queued.duration}, {"i", queued.impressions}});
    Request request{Kind::SessionData, "updateSessionData", CreateForm()};
    request.form.Add("sessionData", nlohmann::ordered_json{{"impressionDataList", list}}.dump());
    return request;
}

DeviceSession::Request DeviceSession::Next() {
    Request request;
    if (_playerId == 0) {
        request = {Kind::Initialize, "initialize", CreateForm()};
        request.form.Add("platform", "1");
        request.form.Add("environment", "0");
        request.form.Add("deviceId", _deviceId);
        request.form.Add("userAge", "0");
        request.form.Add("lang", "English");
        request.form.Add("deviceModel", "LoadModel " + std::to_string(_index % 5));
        request.form.Add("deviceOs", "Linux");
        request.form.Add("clientVersion", "1.4");
        request.form.Add("refSource", "NotIntegrated");
        request.form.Add("adjustId", "NotIntegrated");
    } else if (!_unconfirmedKeys.empty() && _last == Kind::SessionData) {
        _confirming = _unconfirmedKeys;
        request = {Kind::Confirm, "updateSessionDataSuccess", CreateForm()};
        request.form.Add("keys", Join(_confirming));
    } else if (!_performanceSent) {
        request = {Kind::Performance, "performance", CreateForm()};
        request.form.Add("deviceModel", "LoadModel " + std::to_string(_index % 5));
        request.form.Add("deviceOs", "Linux");
        request.form.Add("qualitySetting", std::to_string(1 + _index % 10));
        request.form.Add("initialFps", std::to_string(20 + _random() % 20));
        request.form.Add("finalFps", std::to_string(40 + _random() % 21));
    } else if (_last == Kind::Confirm || _last == Kind::Performance) {
        if (_options.paymentEvery > 0 && _reports > 0 && _reports % _options.paymentEvery == 0 &&
            _random() % 2 == 0) {
            request = {Kind::Payment, "payment", CreateForm()};
            request.form.Add("isSubscription", _random() % 4 == 0 ? "1" : "0");
            request.form.Add("receipt", "receipt-" + _deviceId + "-" + std::to_string(_reports));
            request.form.Add("price", "4.99");
            request.form.Add("currency", "EUR");
            request.form.Add("userInitiated", "1");
        } else {
            nlohmann::ordered_json step = {{"stepName", LevelName(_level)},
                                           {"stepCount", 1},
                                           {"stepDuration", 1 + _random() % 120},
                                           {"status", 1}};
            request = {Kind::Progress, "updatePlayerProgress", CreateForm()};
            request.form.Add("progress", nlohmann::ordered_json::array({step}).dump());
        }
    } else {
        request = MakeSessionData();
    }
    _last = request.kind;
    return request;
}

bool DeviceSession::OnAnswer(long status, const std::string& body) {
    const bool ok = status == 200 && ServerAccepted(body);
    switch (_last) {
        case Kind::Initialize:
            if (ok) {
                const auto json = nlohmann::json::parse(body, nullptr, false);
                const auto& id = json.contains("playerId") ? json["playerId"] : nlohmann::json();
                if (id.is_number_integer())
                    _playerId = id.get<std::int64_t>();
                else if (id.is_string())
                    _playerId = std::strtoll(id.get<std::string>().c_str(), nullptr, 10);
                if (_playerId == 0)
                    return false;
            }
            break;
        case Kind::SessionData:
            // The client reads nothing but the status here; 200 means every entry sent was
            // taken, so they leave the queue.
            ++_reports;
            if (status == 200) {
                for (const auto& entry : _queue) {
                    _accepted.push_back(entry);
                    _unconfirmedKeys.push_back(entry.key);
                }
                _queue.clear();
            }
            _inFlight.clear();
            break;
        case Kind::Confirm:
            if (status == 200)
                _unconfirmedKeys.erase(
                    _unconfirmedKeys.begin(),
                    _unconfirmedKeys.begin() + static_cast<std::ptrdiff_t>(_confirming.size()));
            _confirming.clear();
            break;
        case Kind::Progress:
            if (ok)
                ++_level;
            break;
        case Kind::Performance:
            _performanceSent = true;
            break;
        case Kind::Payment:
            break;
    }
    return ok;
}

}  // namespace loadgen
