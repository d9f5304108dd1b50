#include "tracker/dashboard/Dashboard.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>

#include "platform/Log.h"
#include "tracker/dashboard/AnalyticsPages.h"
#include "tracker/dashboard/DashboardPages.h"
#include "tracker/dashboard/FilteredStore.h"
#include "tracker/dashboard/HttpArguments.h"
#include "tracker/dashboard/PasswordHash.h"
#include "tracker/protocol/FormBody.h"

namespace tracker {

namespace {

using Json = DashboardQueries::Json;

// Nothing of the dashboard may be framed, sniffed or cached, and its pages run only the
// scripts it serves itself.
void Harden(DashboardResponse& response, bool cacheable) {
    response.headers.emplace_back("Content-Security-Policy",
                                  "default-src 'self'; script-src 'self'; style-src 'self'; "
                                  "img-src 'self' data:; frame-ancestors 'none'; form-action "
                                  "'self'; base-uri 'none'");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.headers.emplace_back("Referrer-Policy", "no-referrer");
    // Only static files that were really served are cacheable. Pages, figures and errors,
    // including the 404 for a chart library that is not there, must be fetched anew.
    response.headers.emplace_back("Cache-Control", cacheable ? "max-age=3600" : "no-store");
}

DashboardResponse Redirect(const std::string& to) {
    DashboardResponse response;
    // 303 makes the browser follow with a GET even after a POST, so reloading the page after login
    // does not send the password again.
    response.status = 303;
    response.contentType = "text/plain";
    response.body = "see " + to;
    response.headers.emplace_back("Location", to);
    return response;
}

DashboardResponse JsonAnswer(int status, const Json& value) {
    DashboardResponse response;
    response.status = status;
    response.contentType = "application/json";
    // The replace handler swaps invalid UTF-8 for a replacement character; the default handler
    // would throw on such text coming from the database.
    response.body = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return response;
}

DashboardResponse JsonError(int status, const std::string& message) {
    return JsonAnswer(status, Json{{"error", message}});
}

// An empty token with a lifetime of 0 makes the browser drop the cookie, which is how logout uses
// it.
std::string SessionCookie(const std::string& token, std::int64_t maxAgeSeconds) {
    return std::string(Dashboard::CookieName) + "=" + token +
           "; Path=/; Max-Age=" + std::to_string(maxAgeSeconds) +
           "; HttpOnly; Secure; SameSite=Strict";
}

}  // namespace

// The added slash keeps a path such as "/dashboards" out while "/dashboard" itself and all below
// it match.
bool Dashboard::Serves(std::string_view path) {
    return path == PagesPath || path.starts_with(std::string(PagesPath) + "/") ||
           path.starts_with(ApiPath);
}

Dashboard::Dashboard(TrackerStore& store, const std::string& chartJsPath)
    : _store(store), _queries(store), _analytics(store), _setup(std::make_shared<Setup>()) {
    std::ifstream file(chartJsPath, std::ios::binary);
    if (file.is_open())
        _chartJs.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (_chartJs.empty()) {
        platform::Log::Warning("dashboard: no chart library at '" + chartJsPath +
                               "' (package libjs-chart.js); the pages show tables only");
    }
}

void Dashboard::Configure(std::string passwordHash, std::vector<std::int64_t> games,
                          std::map<std::int64_t, std::int64_t> sessionTimeoutsMs) {
    _queries.SetSessionTimeouts(std::move(sessionTimeoutsMs));
    auto setup = std::make_shared<Setup>();
    setup->passwordHash = std::move(passwordHash);
    std::sort(games.begin(), games.end());
    games.erase(std::unique(games.begin(), games.end()), games.end());
    setup->games = std::move(games);
    std::lock_guard lock(_mutex);
    if (_setup->passwordHash != setup->passwordHash)
        _sessions.CloseAll();
    _setup = std::move(setup);
}

// The returned pointer keeps its Setup alive after Configure has put another in place, so a
// request sees one consistent password and game list.
std::shared_ptr<const Dashboard::Setup> Dashboard::Current() const {
    std::lock_guard lock(_mutex);
    return _setup;
}

std::string Dashboard::SessionToken(const DashboardRequest& request) const {
    // "a=1; __Host-slimefarm_dashboard=TOKEN; b=2"
    const std::string_view cookies = request.cookie;
    // For the example above, the first part is "a=1" and the second starts with a space, which is
    // trimmed; its equals sign is then at 19 and the rest is TOKEN. Only the first equals sign
    // splits, so a token may contain others.
    for (std::size_t start = 0; start < cookies.size();) {
        std::size_t end = cookies.find(';', start);
        if (end == std::string_view::npos)
            end = cookies.size();
        std::string_view part = cookies.substr(start, end - start);
        while (!part.empty() && part.front() == ' ')
            part.remove_prefix(1);
        const std::size_t equals = part.find('=');
        if (equals != std::string_view::npos && part.substr(0, equals) == CookieName)
            return std::string(part.substr(equals + 1));
        start = end + 1;
    }
    return {};
}

DashboardResponse Dashboard::Handle(const DashboardRequest& request, std::int64_t nowMs) {
    const auto setup = Current();
    const std::string& path = request.path;
    const bool get = request.method == "GET" || request.method == "HEAD";
    DashboardResponse response;
    bool cacheable = false;

    if (path == "/dashboard/static/app.js" && get) {
        response.contentType = "text/javascript; charset=utf-8";
        response.body = DashboardPages::Script();
        cacheable = true;
    } else if (path == "/dashboard/static/app.css" && get) {
        response.contentType = "text/css; charset=utf-8";
        response.body = DashboardPages::Style();
        cacheable = true;
    } else if (path == AnalyticsPages::ScriptPath && get) {
        response.contentType = "text/javascript; charset=utf-8";
        response.body = AnalyticsPages::Script();
        cacheable = true;
    } else if (path == "/dashboard/static/chart.js" && get) {
        if (_chartJs.empty()) {
            response.status = 404;
            response.contentType = "text/plain";
            response.body = "the chart library is not installed";
        } else {
            response.contentType = "text/javascript; charset=utf-8";
            response.body = _chartJs;
            cacheable = true;
        }
    } else if (path == "/dashboard/login") {
        if (request.method == "POST") {
            response = Login(request, *setup, nowMs);
        } else {
            response.body = DashboardPages::LoginPage(
                setup->passwordHash.empty()
                    ? "The dashboard is closed: the tracker's configuration sets no password."
                    : "");
        }
    } else if (path == "/dashboard/logout" && request.method == "POST") {
        _sessions.Close(SessionToken(request));
        response = Redirect("/dashboard/login");
        response.headers.emplace_back("Set-Cookie", SessionCookie("", 0));
    } else if (!_sessions.IsOpen(SessionToken(request), nowMs)) {
        response = path.starts_with(ApiPath) ? JsonError(401, "sign in first")
                                             : Redirect("/dashboard/login");
    } else if (path.starts_with(ApiPath)) {
        const std::string_view name = std::string_view(path).substr(ApiPath.size());
        DashboardResponse refusal;
        if (get) {
            response = Api(name, request, *setup, nowMs);
        } else if (request.method != "POST") {
            response = JsonError(405, "only GET and POST are served");
        } else if (const auto game = GameOf(request, *setup, &refusal)) {
            // The session cookie is SameSite=Strict, so another site cannot post here in a
            // signed-in browser's name.
            auto posted = _analytics.Post(name, request, *game, nowMs);
            response = posted ? std::move(*posted) : JsonError(405, "only GET is served");
        } else {
            response = std::move(refusal);
        }
    } else if (path == PagesPath || path == "/dashboard/") {
        response = Redirect("/dashboard/overview");
    } else if (const auto title = DashboardPages::TitleOf(path.substr(PagesPath.size() + 1));
               !title.empty() && get) {
        response.body = DashboardPages::Page(path.substr(PagesPath.size() + 1));
    } else {
        response.status = 404;
        response.contentType = "text/plain";
        response.body = "no such page";
    }
    Harden(response, cacheable);
    return response;
}

DashboardResponse Dashboard::Login(const DashboardRequest& request, const Setup& setup,
                                   std::int64_t nowMs) {
    std::string password;
    for (const auto& [name, value] : FormBody::Parse(request.body)) {
        if (name == "password")
            password = value;
    }
    // Without a configured hash nobody gets in, whatever is typed. The refusal is the login form
    // again, with status 401.
    if (setup.passwordHash.empty() || password.empty() ||
        !PasswordHash::Matches(setup.passwordHash, password)) {
        DashboardResponse refused;
        refused.status = 401;
        refused.body = DashboardPages::LoginPage(setup.passwordHash.empty()
                                                     ? "The dashboard is closed: the tracker's "
                                                       "configuration sets no password."
                                                     : "Wrong password.");
        return refused;
    }
    const std::string token = _sessions.Open(nowMs);
    if (token.empty())
        return JsonError(500, "no session could be opened");
    DashboardResponse response = Redirect("/dashboard/overview");
    response.headers.emplace_back("Set-Cookie",
                                  SessionCookie(token, DashboardSessions::LifetimeMs / 1000));
    return response;
}

std::optional<std::int64_t> Dashboard::GameOf(const DashboardRequest& request, const Setup& setup,
                                              DashboardResponse* refusal) const {
    const std::string gameText = HttpArgument(request.query, "game");
    if (gameText.empty()) {
        if (!setup.games.empty())
            return setup.games.front();
        *refusal = JsonError(404, "the tracker serves no game");
        return std::nullopt;
    }
    const auto parsed = HttpInteger(gameText);
    if (!parsed || !std::binary_search(setup.games.begin(), setup.games.end(), *parsed)) {
        *refusal = JsonError(404, "the tracker serves no game '" + gameText + "'");
        return std::nullopt;
    }
    return parsed;
}

DashboardResponse Dashboard::Api(std::string_view name, const DashboardRequest& request,
                                 const Setup& setup, std::int64_t nowMs) {
    if (name == "games")
        return JsonAnswer(200, Json{{"games", setup.games}});

    DashboardResponse refusal;
    const auto chosen = GameOf(request, setup, &refusal);
    if (!chosen)
        return refusal;
    const std::int64_t game = *chosen;
    if (auto answer = _analytics.Get(name, request, game, nowMs, _queries.SessionTimeoutMs(game)))
        return std::move(*answer);

    const std::int64_t today = nowMs / DayRange::DayMs;
    std::string error;
    std::optional<Json> result;
    if (name == "players") {
        result = _queries.FindPlayers(game, HttpArgument(request.query, "q"), &error);
    } else if (name == "player") {
        const auto id = HttpInteger(HttpArgument(request.query, "id"));
        if (!id)
            return JsonError(400, "'id' must be a player id");
        result = _queries.Player(game, *id, &error);
        if (result && result->is_null())
            return JsonError(404, "the game has no player " + std::to_string(*id));
    } else {
        const auto range = DayRange::Parse(HttpArgument(request.query, "from"),
                                           HttpArgument(request.query, "to"), today, &error);
        if (!range)
            return JsonError(400, error);
        // A filtered page reads the same figures through a store that counts only the
        // players the filter names.
        const auto filter = PlayerFilter::Parse(request.query, &error);
        if (!filter)
            return JsonError(400, error);
        FilteredStore store(_store, *filter);
        DashboardQueries queries(store);
        queries.SetSessionTimeouts({{game, _queries.SessionTimeoutMs(game)}});
        // The rollups count every player of the game; a filtered page counts from the pieces.
        queries.ReadRollups(filter->Empty());
        if (name == "overview")
            result = queries.Overview(game, *range, today, &error);
        else if (name == "progress")
            result = queries.Progress(game, *range, &error);
        else if (name == "revenue")
            result = queries.Revenue(game, *range, &error);
        else if (name == "quality")
            result = queries.Quality(game, *range, &error);
        else if (name == "abtests")
            result = queries.AbTests(game, *range, today, &error);
        else
            return JsonError(404, "no such figures");
        if (result)
            (*result)["filter"] = filter->ToJson();
    }
    if (!result) {
        platform::Log::Error("dashboard: " + error);
        return JsonError(500, "the database failed; see the tracker's log");
    }
    return JsonAnswer(200, *result);
}

}  // namespace tracker
