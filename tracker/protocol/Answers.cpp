#include "tracker/protocol/Answers.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "foundation/utils/Json.h"
#include "tracker/protocol/Endpoints.h"
#include "tracker/protocol/JsonPathReader.h"
#include "tracker/protocol/TextFile.h"

namespace tracker {

namespace {

using Json = nlohmann::ordered_json;

// Collects the first problem found; every reader below returns false once it is set.
class Reader : public JsonPathReader {
public:
    using JsonPathReader::JsonPathReader;

    // On failure the output is left untouched, so callers must look at the result before they rely
    // on the value.
    bool Integer(const Json& value, const std::string& where, std::int64_t& out) {
        if (IsInt64(value)) {
            out = value.get<std::int64_t>();
            return true;
        }
        return Fail(where, "must be an integer");
    }

    bool Game(const Json& value, const std::string& where, Answers::Game& game) {
        if (!value.is_object())
            return Fail(where, "must be an object with gameId and secretKey");
        // Unknown names are looked for before the known ones are read, so a misspelt gameId is
        // reported under its own name and not as missing.
        for (const auto& [key, member] : value.items()) {
            if (key != "gameId" && key != "secretKey")
                return Fail(where + "." + key, "unknown member");
        }
        const auto id = value.find("gameId");
        if (id == value.end())
            return Fail(where, "gameId is missing");
        // The id ends as text in both cases: the number 1234 and the text "1234" give the same
        // game id. A text is kept as written, provided it is not empty.
        if (IsInt64(*id)) {
            game.gameId = std::to_string(id->get<std::int64_t>());
        } else if (id->is_string() && !id->get<std::string>().empty()) {
            game.gameId = id->get<std::string>();
        } else {
            return Fail(where + ".gameId", "must be an integer");
        }
        const auto secret = value.find("secretKey");
        // A secret that is absent, of another type or empty gets the same message, and the order
        // of the tests keeps get from running on a value that is not text.
        if (secret == value.end() || !secret->is_string() || secret->get<std::string>().empty())
            return Fail(where + ".secretKey", "must be a non-empty string");
        game.secretKey = secret->get<std::string>();
        return true;
    }

    // Both members are optional, and an empty object passes with neither set. A caller tells "not
    // given" from a given value by the optionals.
    bool Forced(const Json& value, const std::string& where, Answers::ForcedAnswer& forced) {
        if (!value.is_object())
            return Fail(where, "must be an object with status and/or body");
        for (const auto& [key, member] : value.items()) {
            if (key == "status") {
                // The range is tested on the 64-bit value, so the narrowing to int below cannot
                // change it.
                if (!IsInt64(member) || member.get<std::int64_t>() < 100 ||
                    member.get<std::int64_t>() > 599) {
                    return Fail(where + ".status", "must be an HTTP status from 100 to 599");
                }
                forced.status = static_cast<int>(member.get<std::int64_t>());
            } else if (key == "body") {
                // Text is sent as it stands (it need not be JSON); any other value is sent as
                // its JSON text, which saves escaping in the file.
                forced.body = member.is_string() ? member.get<std::string>() : member.dump();
            } else {
                return Fail(where + "." + key, "unknown member");
            }
        }
        return true;
    }
};

}  // namespace

std::optional<Answers> Answers::Parse(std::string_view text, std::string* error) {
    Reader reader(error);
    const auto root = reader.ParseObject(text, "answers");
    if (!root)
        return std::nullopt;

    Answers answers;
    for (const auto& [key, value] : root->items()) {
        bool ok = true;
        if (key == "games") {
            if (!value.is_array()) {
                ok = reader.Fail(key, "must be an array");
            }
            for (std::size_t i = 0; ok && i < value.size(); ++i) {
                Game game;
                ok = reader.Game(value[i], "games[" + std::to_string(i) + "]", game);
                if (ok)
                    answers.games.push_back(std::move(game));
            }
        } else if (key == "gameSettings") {
            ok = value.is_object() ? true : reader.Fail(key, "must be an object");
            answers.gameSettings = value;
        } else if (key == "settings") {
            ok = value.is_object() ? true : reader.Fail(key, "must be an object");
            answers.settings = value;
        } else if (key == "qualitySetting" || key == "abTestId" || key == "abTestGroup") {
            // The client reads these as 32-bit integers, and the device's row records what
            // it was answered; hostile numbers belong in initializeAnswer.
            std::int64_t number = 0;
            ok = reader.Integer(value, key, number);
            if (ok && (number < std::numeric_limits<std::int32_t>::min() ||
                       number > std::numeric_limits<std::int32_t>::max()))
                ok = reader.Fail(key, "must be a 32-bit integer");
            if (key == "qualitySetting") {
                answers.qualitySetting = number;
            } else if (key == "abTestId") {
                answers.abTestId = number;
            } else {
                answers.abTestGroup = number;
            }
        } else if (key == "endpoints") {
            if (!value.is_object())
                ok = reader.Fail(key, "must be an object keyed by endpoint name");
            for (auto it = value.begin(); ok && it != value.end(); ++it) {
                if (!IsEndpoint(it.key())) {
                    ok = reader.Fail("endpoints." + it.key(), "not an endpoint of the tracker");
                    break;
                }
                ForcedAnswer forced;
                ok = reader.Forced(it.value(), "endpoints." + it.key(), forced);
                answers.endpoints[it.key()] = forced;
            }
        } else if (key == "initializeAnswer") {
            ok = value.is_object() ? true : reader.Fail(key, "must be an object");
            answers.initializeAnswer = value;
        } else {
            ok = reader.Fail(key, "unknown member");
        }
        if (!ok)
            return std::nullopt;
    }
    // An answer that names a test must name the group in it too, or the client cannot take
    // the assignment; the group alone (for the configured test) is fine.
    if (answers.abTestId && !answers.abTestGroup) {
        reader.Fail("abTestId", "needs abTestGroup beside it");
        return std::nullopt;
    }
    return answers;
}

std::optional<Answers> Answers::Load(const std::string& path, std::string* error) {
    const auto text = TextFile::Read(path, "answers file", error);
    if (!text)
        return std::nullopt;
    // Parse gets a local text so that the file's path can be put before the reason, and so that it
    // can report even when the caller passed no error pointer.
    std::string reason;
    auto answers = Parse(*text, &reason);
    if (!answers && error != nullptr)
        *error = "answers file '" + path + "': " + reason;
    return answers;
}

}  // namespace tracker
