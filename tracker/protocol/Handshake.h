#pragma once

#include <cstdint>
#include <string_view>

#include "tracker/protocol/Answers.h"
#include "tracker/protocol/Outcome.h"
#include "tracker/protocol/TrackerConfig.h"
#include "tracker/storage/FormFields.h"

namespace tracker {

class TrackerStore;

// The answer to "initialize": the device's player id, its A/B group, the game settings, the
// remote settings of its group, the server time and the quality setting its model gets.
// The answers file of a test may force any of these; what the device was told is kept with
// it (the outcome's report).
class Handshake {
public:
    static Outcome Answer(const TrackerConfig::Game& game, const Answers& answers,
                          const FormFields& fields, TrackerStore& store, std::int64_t nowMs);

    // The group a device falls in when it first meets the test: the same for the same game,
    // test and device in every process, and spread over the groups as their weights say.
    static std::int32_t PickGroup(const TrackerConfig::AbTest& test, std::int64_t gameId,
                                  std::string_view deviceId);
};

}  // namespace tracker
