#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tracker/dashboard/AnalyticsApi.h"
#include "tracker/dashboard/DashboardHttp.h"
#include "tracker/dashboard/DashboardQueries.h"
#include "tracker/dashboard/DashboardSessions.h"

namespace tracker {

class TrackerStore;

// The publisher's dashboard, served beside the tracker protocol on the same HTTPS port:
// pages under /dashboard/ and their figures as JSON under /api/. Everything but the login
// page and the static scripts needs a signed-in session, opened by the dashboard password of
// the configuration; a game's secret key opens nothing here. Safe to call from many threads.
class Dashboard {
public:
    static constexpr std::string_view PagesPath = "/dashboard";
    static constexpr std::string_view ApiPath = "/api/";
    static constexpr std::string_view CookieName = "__Host-slimefarm_dashboard";
    // Where Debian's libjs-chart.js installs the browser build of the chart library.
    static constexpr std::string_view ChartJsPath = "/usr/share/javascript/chart.js/chart.min.js";

    // Whether a path is the dashboard's rather than the tracker protocol's.
    static bool Serves(std::string_view path);

    // `chartJsPath` is read once here; without it the pages show their tables alone.
    Dashboard(TrackerStore& store, const std::string& chartJsPath = std::string(ChartJsPath));

    // The password hash (empty: nobody can sign in) and the games the pages offer. A changed
    // password ends every session, so changing it locks out whoever knew the old one.
    // `sessionTimeoutsMs` gives a game's session timeout where it is not the default.
    void Configure(std::string passwordHash, std::vector<std::int64_t> games,
                   std::map<std::int64_t, std::int64_t> sessionTimeoutsMs = {});

    DashboardResponse Handle(const DashboardRequest& request, std::int64_t nowMs);

private:
    struct Setup {
        std::string passwordHash;
        std::vector<std::int64_t> games;
    };

    std::shared_ptr<const Setup> Current() const;
    DashboardResponse Login(const DashboardRequest& request, const Setup& setup,
                            std::int64_t nowMs);
    DashboardResponse Api(std::string_view name, const DashboardRequest& request,
                          const Setup& setup, std::int64_t nowMs);
    std::string SessionToken(const DashboardRequest& request) const;
    std::optional<std::int64_t> GameOf(const DashboardRequest& request, const Setup& setup,
                                       DashboardResponse* refusal) const;

    TrackerStore& _store;
    DashboardQueries _queries;
    AnalyticsApi _analytics;
    DashboardSessions _sessions;
    std::string _chartJs;
    mutable std::mutex _mutex;
    std::shared_ptr<const Setup> _setup;
};

}  // namespace tracker
