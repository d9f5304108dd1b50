#pragma once

#include <string_view>

namespace tracker {

// The script of the analysis pages (retention, the A/B decisions, ARPU, the last hour, the
// export and the players page's timeline and erasure), served beside the dashboard's own
// script. It adds its drawings to the dashboard script's, which hands it its helpers.
class AnalyticsPages {
public:
    static constexpr std::string_view ScriptPath = "/dashboard/static/analytics.js";
    static std::string_view Script();
};

}  // namespace tracker
