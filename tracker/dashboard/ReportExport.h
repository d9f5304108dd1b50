#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tracker/dashboard/DayRange.h"
#include "tracker/dashboard/PlayerFilter.h"
#include "tracker/storage/TrackerStore.h"

namespace tracker {

// The stored reports of one game and range, one table at a time, as CSV (a header line, then
// a line a row) or as JSON lines (an object a row; the raw log's requests in the form `dump`
// prints). The rows are read a page at a time in the order stored, so an export of any size
// holds one page in memory while the server sends it on. Receipts show only as their length
// and last four characters, and the raw log keeps secrets masked, as everywhere.
class ReportExport {
public:
    enum class Format { Csv, JsonLines };
    static constexpr int PageRows = 500;

    // The tables that can be exported: "players" (with their latest handshake),
    // "session_entries", "legacy_sessions", "progress_steps", "payments", "push_attributes",
    // "ab_attributes", "advertiser_ids", "performance_reports" and "requests" (the raw log).
    static const std::vector<std::string_view>& Tables();

    // The next piece of the export on each call; an empty text once it is whole. Rows stored
    // while it runs may or may not be part of it. A database failure ends the export with a
    // last line that says so (an answer's status is sent before its rows).
    using Producer = std::function<std::string()>;
    static Producer Stream(TrackerStore& store, std::string_view table, std::int64_t gameId,
                           const DayRange& range, const PlayerFilter& filter, Format format);
};

}  // namespace tracker
