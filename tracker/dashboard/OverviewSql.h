#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tracker/dashboard/DayRange.h"
#include "tracker/storage/SqlConnection.h"

namespace tracker {

// The statements that give the overview its rows, each with the same columns whichever
// way they are made: from the pieces of play themselves, or from the rollups that every
// report keeps (see PlayRollups), which read a few rows a day instead of every piece.
struct OverviewSql {
    struct Statement {
        std::string sql;
        std::vector<SqlValue> params;
    };
    Statement installs;       // day, installs
    Statement activity;       // day, active players, play seconds
    Statement rangeActivity;  // distinct players, play seconds of the range
    Statement histogram;      // start day, session seconds, sessions; by day and seconds
    Statement trailing;       // day, weekly and monthly active players from that day on
    Statement returns;        // install day, installs, returned on day 1, on day 7

    // From the rollups, whose sessions are joined with PlayRollups::SessionTimeoutMs.
    static OverviewSql FromRollups(std::int64_t gameId, const DayRange& range);
};

}  // namespace tracker
