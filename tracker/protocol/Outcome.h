#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tracker/storage/Records.h"

namespace tracker {

// The tracker's "ServerReturnCode" values and the HTTP status each goes with. Every refusal
// has a status other than 200, so a sender that judges by the status alone keeps its data.
struct ReturnCode {
    static constexpr int Success = 0;
    // The tracker could not do its part (the database failed); the client's retry is right.
    // It is -1 because a progress report reads -1 as the refusal that it retries.
    static constexpr int ServerError = -1;
    // The form lacks a field of its endpoint or holds one of the wrong kind or range.
    static constexpr int Malformed = 2;
    // gameId and secretKey do not name an accepted game.
    static constexpr int Refused = 3;
    // The report names a player id this game never gave out.
    static constexpr int UnknownPlayer = 4;

    static int StatusOf(int code) {
        switch (code) {
            case Success:
                return 200;
            case Malformed:
            case UnknownPlayer:
                return 400;
            case Refused:
                return 403;
            default:
                return 500;
        }
    }
};

// What the tracker answers to one request and what the request reports.
struct Outcome {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::optional<int> code;
    // Stored with the raw request only when the answer is 200.
    Report report;
    // What the request carried and the tracker left out (session entries it can never
    // store), one note each; the raw log keeps them beside the request's fields.
    std::vector<std::string> skipped;

    static std::string ToText(const nlohmann::ordered_json& value) {
        return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }

    // {"ServerReturnCode": code} with the code's status.
    static Outcome Code(int code) {
        Outcome outcome;
        outcome.code = code;
        outcome.status = ReturnCode::StatusOf(code);
        nlohmann::ordered_json answer = nlohmann::ordered_json::object();
        answer["ServerReturnCode"] = code;
        outcome.body = ToText(answer);
        return outcome;
    }
};

}  // namespace tracker
