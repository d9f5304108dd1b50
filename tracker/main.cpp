#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Log.h"
#include "tracker/dashboard/Dashboard.h"
#include "tracker/dashboard/PasswordHash.h"
#include "tracker/protocol/Answers.h"
#include "tracker/protocol/TrackerConfig.h"
#include "tracker/protocol/TrackerService.h"
#include "tracker/server/DatabaseUri.h"
#include "tracker/server/FilePrivacy.h"
#include "tracker/server/HealthCheck.h"
#include "tracker/server/MetricsRegistry.h"
#include "tracker/server/MetricsServer.h"
#include "tracker/server/PlayFiles.h"
#include "tracker/server/RawLogPruner.h"
#include "tracker/server/TrackerOptions.h"
#include "tracker/server/TrackerServer.h"
#include "tracker/storage/ReadingStore.h"
#include "tracker/storage/TrackerStore.h"

namespace {

// Bad arguments, files or database: the caller has something to fix.
constexpr int UsageExit = 2;
// The server could not run (port taken, listener failed).
constexpr int RuntimeExit = 1;
// The database server could not be reached within --db-wait: worth starting again later.
constexpr int DatabaseExit = 3;
// The dashboard's password stands between the internet and every player's data.
constexpr int MinPasswordLength = 12;

int Dump(const tracker::TrackerOptions& options) {
    std::string error;
    const auto store = tracker::TrackerStore::Open(options.dbPath, true, 1, &error);
    if (!store) {
        platform::Log::Error(error);
        return UsageExit;
    }
    const auto requests = store->ReadRequests(&error);
    if (!requests) {
        platform::Log::Error(error);
        return RuntimeExit;
    }
    for (const auto& request : *requests)
        std::cout << tracker::TrackerStore::ToJsonLine(request) << '\n';
    std::cout.flush();
    return 0;
}

// The first line of stdin, so that the password is never on a command line.
int HashPassword() {
    std::string password;
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    if (password.empty()) {
        platform::Log::Error("hash-password: give the password as the first line of stdin");
        return UsageExit;
    }
    // Characters, not bytes: a UTF-8 continuation byte starts no character.
    const auto characters = std::count_if(password.begin(), password.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    if (characters < MinPasswordLength) {
        platform::Log::Error("hash-password: the password must have at least " +
                             std::to_string(MinPasswordLength) +
                             " characters; a short one falls to guessing");
        return UsageExit;
    }
    const std::string hash = tracker::PasswordHash::Make(password);
    if (hash.empty()) {
        platform::Log::Error("hash-password: no random salt could be made");
        return RuntimeExit;
    }
    std::cout << hash << std::endl;
    return 0;
}

// The games the dashboard offers: those of the configuration and of the answers file.
std::vector<std::int64_t> DashboardGames(const tracker::TrackerConfig& config,
                                         const tracker::Answers& answers) {
    std::vector<std::int64_t> games;
    for (const auto& game : config.games)
        games.push_back(game.gameId);
    for (const auto& game : answers.games) {
        std::int64_t id = 0;
        const auto [end, ec] =
            std::from_chars(game.gameId.data(), game.gameId.data() + game.gameId.size(), id);
        if (ec == std::errc() && end == game.gameId.data() + game.gameId.size())
            games.push_back(id);
    }
    return games;
}

std::map<std::int64_t, std::int64_t> SessionTimeouts(const tracker::TrackerConfig& config) {
    std::map<std::int64_t, std::int64_t> timeouts;
    for (const auto& game : config.games)
        timeouts[game.gameId] = game.sessionTimeoutMinutes * 60'000;
    return timeouts;
}

// The configuration and the answers file, as the options name them; false with the reason
// logged when either is unusable.
bool LoadSetup(const tracker::TrackerOptions& options, tracker::TrackerConfig& config,
               tracker::Answers& answers) {
    std::string error;
    if (!options.configPath.empty()) {
        tracker::FilePrivacy::WarnIfReadableByOthers(options.configPath, "configuration file");
        auto loaded = tracker::TrackerConfig::Load(options.configPath, &error);
        if (!loaded) {
            platform::Log::Error(error);
            return false;
        }
        config = std::move(*loaded);
        if (!config.dashboardPasswordHash.empty() &&
            !tracker::PasswordHash::IsValid(config.dashboardPasswordHash, &error)) {
            platform::Log::Error("configuration file '" + options.configPath +
                                 "': dashboardPasswordHash " + error +
                                 " (slimefarm-tracker hash-password makes one)");
            return false;
        }
    }
    if (!options.answersPath.empty()) {
        auto loaded = tracker::Answers::Load(options.answersPath, &error);
        if (!loaded) {
            platform::Log::Error(error);
            return false;
        }
        answers = std::move(*loaded);
    }
    if (config.games.empty() && answers.games.empty())
        platform::Log::Warning("no game is configured; every request will be refused");
    return true;
}

// The store, waiting with growing pauses for a database server that cannot be reached yet
// (one that starts beside the tracker, or restarts); null, with the exit status, when it
// cannot be had. SIGTERM or SIGINT (blocked in `signals`) ends the wait with status 0.
std::unique_ptr<tracker::TrackerStore> OpenStore(const tracker::TrackerOptions& options,
                                                 const sigset_t& signals, int* status) {
    tracker::DatabaseLimits limits;
    limits.connect = std::chrono::seconds(options.dbConnectTimeout);
    limits.statement = std::chrono::seconds(options.dbStatementTimeout);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.dbWait);
    auto pause = std::chrono::milliseconds(250);
    bool told = false;
    for (;;) {
        std::string error;
        bool unreachable = false;
        auto store = tracker::TrackerStore::Open(options.dbPath, false, options.threads, limits,
                                                 &error, &unreachable);
        if (store) {
            if (told)
                platform::Log::Info("the database is reachable");
            return store;
        }
        if (!unreachable) {
            platform::Log::Error(error);
            *status = UsageExit;
            return nullptr;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            platform::Log::Error(error + " (gave up after --db-wait " +
                                 std::to_string(options.dbWait) + " s)");
            *status = DatabaseExit;
            return nullptr;
        }
        if (!told) {
            platform::Log::Warning(error + "; waiting up to " + std::to_string(options.dbWait) +
                                   " s for it");
            told = true;
        }
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        const timespec timeout{static_cast<time_t>(wait.count() / 1'000'000'000),
                               static_cast<long>(wait.count() % 1'000'000'000)};
        const int received = sigtimedwait(&signals, nullptr, &timeout);
        if (received == SIGTERM || received == SIGINT) {
            platform::Log::Info("stopped while waiting for the database");
            *status = 0;
            return nullptr;
        }
        pause = std::min(pause * 2, std::chrono::milliseconds(2000));
    }
}

// The game that the browser build's page plays, from the configuration as loaded; a game
// named on the command line that is not there is an error, else the page plays offline.
bool ConfigurePlay(const tracker::TrackerOptions& options, const tracker::TrackerConfig& config,
                   const tracker::Answers& answers, tracker::PlayFiles* play,
                   const std::string& origin) {
    if (play == nullptr)
        return true;
    std::string error;
    auto game = tracker::PlayFiles::ChooseGame(config, answers, options.playGame, &error);
    if (!game)
        platform::Log::Warning(error);
    play->Configure(std::move(game), origin);
    return game.has_value() || options.playGame == 0;
}

int Serve(const tracker::TrackerOptions& options) {
    // SIGINT, SIGTERM and SIGHUP are taken by one thread with sigwait, where stopping the
    // server and reloading are allowed; a signal handler could not safely do either. The mask
    // is set before any thread starts (the store starts one) so that every thread inherits it.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A client that hangs up mid-answer must not end the process.
    signal(SIGPIPE, SIG_IGN);

    tracker::TrackerConfig config;
    tracker::Answers answers;
    if (!LoadSetup(options, config, answers))
        return UsageExit;
    tracker::FilePrivacy::WarnIfReadableByOthers(options.keyPath, "key file");

    int status = 0;
    auto store = OpenStore(options, signals, &status);
    if (!store)
        return status;
    std::string error;

    // Off the request path: the raw log is kept to its retention by a thread of its own.
    std::optional<tracker::RawLogPruner> pruner;
    if (options.rawLogDays > 0)
        pruner.emplace(*store, options.rawLogDays);
    std::unique_ptr<tracker::PlayFiles> play;
    if (!options.playDir.empty()) {
        play = tracker::PlayFiles::Open(options.playDir, &error);
        if (!play) {
            platform::Log::Error(error);
            return UsageExit;
        }
    }
    // Chosen once now, while the configuration is at hand, and again after the listener
    // knows its port.
    const tracker::TrackerConfig playConfig = config;
    const tracker::Answers playAnswers = answers;
    if (!ConfigurePlay(options, playConfig, playAnswers, play.get(), ""))
        return UsageExit;

    // The dashboard reads a SQLite file through a connection of its own, which WAL mode lets
    // read beside the writer, so that a long page never holds up a game's report. A server
    // database gives each request a connection anyway, and an in-memory one cannot be shared.
    std::unique_ptr<tracker::TrackerStore> dashboardStore;
    if (!options.dbPath.starts_with(tracker::TrackerStore::PostgresScheme) &&
        options.dbPath != tracker::TrackerStore::InMemory) {
        auto reader = tracker::TrackerStore::Open(options.dbPath, true, 1, &error);
        if (!reader) {
            platform::Log::Error(error);
            return UsageExit;
        }
        // Its rare writes (erasing a player) still go to the writer.
        dashboardStore = std::make_unique<tracker::ReadingStore>(*store, std::move(reader));
    }
    tracker::Dashboard dashboard(dashboardStore ? *dashboardStore : *store);
    dashboard.Configure(config.dashboardPasswordHash, DashboardGames(config, answers),
                        SessionTimeouts(config));
    tracker::TrackerService service(std::move(config), std::move(answers), *store,
                                    options.failFirst);
    tracker::TrackerServer::Limits limits;
    if (options.peerConnections > 0)
        limits.connectionsPerPeer = static_cast<unsigned>(options.peerConnections);
    if (options.requestTimeout > 0)
        limits.requestTimeoutSeconds = static_cast<unsigned>(options.requestTimeout);
    // A SQLite file commits the writes in flight together, so requests wait for their commit
    // off the workers: then as many share a sync as there are handler threads.
    const bool groupCommits = options.dbPath != tracker::TrackerStore::InMemory &&
                              !options.dbPath.starts_with(tracker::TrackerStore::PostgresScheme);
    if (groupCommits)
        limits.handlerThreads = 64;
    tracker::TrackerServer server(service, options.delayMs, options.threads, limits);
    server.SetDashboard(&dashboard);
    tracker::MetricsRegistry metrics;
    // The store's pool of database connections: its size, and those lent to requests now.
    metrics.AddGauge("slimefarm_tracker_database_connections",
                     "Database connections the tracker holds.",
                     [&store] { return double(store->Connections().size); });
    metrics.AddGauge("slimefarm_tracker_database_connections_in_use",
                     "Database connections lent to a request now.",
                     [&store] { return double(store->Connections().inUse); });
    server.SetMetrics(&metrics);
    server.SetPlayFiles(play.get());
    using BindResult = tracker::TrackerServer::BindResult;
    const BindResult bound =
        server.Bind(options.certPath, options.keyPath, options.host, options.port, &error);
    if (bound != BindResult::Bound) {
        platform::Log::Error(error);
        return bound == BindResult::UnusableFiles ? UsageExit : RuntimeExit;
    }
    const std::string base = server.BaseUrl();
    const std::string origin = base.substr(0, base.size() - std::string_view("/tracker").size());
    ConfigurePlay(options, playConfig, playAnswers, play.get(), origin);
    tracker::HealthCheck health(*store);
    std::unique_ptr<tracker::MetricsServer> metricsServer;
    if (options.metricsPort >= 0) {
        const std::string& host = options.metricsHost;
        if (!host.starts_with("127.") && host != "::1" && host != "localhost") {
            platform::Log::Warning(
                "metrics and health are served over plain HTTP without a "
                "login on " +
                host + "; keep that address private");
        }
        metricsServer = std::make_unique<tracker::MetricsServer>(metrics, health);
        if (!metricsServer->Start(options.metricsHost, options.metricsPort, &error)) {
            platform::Log::Error(error);
            return RuntimeExit;
        }
    }

    std::thread signalThread([&] {
        for (;;) {
            int received = 0;
            sigwait(&signals, &received);
            if (received != SIGHUP)
                break;
            // A configuration that does not read keeps the one in use: a typo must not take
            // the service down.
            tracker::TrackerConfig fresh;
            tracker::Answers freshAnswers;
            if (LoadSetup(options, fresh, freshAnswers)) {
                dashboard.Configure(fresh.dashboardPasswordHash,
                                    DashboardGames(fresh, freshAnswers), SessionTimeouts(fresh));
                ConfigurePlay(options, fresh, freshAnswers, play.get(), origin);
                service.Reload(std::move(fresh), std::move(freshAnswers));
                platform::Log::Info("configuration reloaded");
            } else {
                platform::Log::Error("configuration not reloaded; the previous one stays");
            }
            // A renewed certificate is taken the same way; a pair that does not read keeps the
            // one in use.
            std::string reason;
            if (server.ReloadCertificate(&reason)) {
                platform::Log::Info("certificate reloaded");
            } else {
                platform::Log::Error(reason + "; certificate not reloaded, the previous one stays");
            }
        }
        server.Stop();
    });

    std::cout << "listening on " << server.BaseUrl() << std::endl;
    if (metricsServer)
        std::cout << "metrics on " << metricsServer->Url() << "/metrics" << std::endl;
    const bool ok = server.Run();
    if (!ok) {
        platform::Log::Error("the listener failed");
        // Wake the signal thread so that it can be joined.
        pthread_kill(signalThread.native_handle(), SIGTERM);
    }
    signalThread.join();
    return ok ? 0 : RuntimeExit;
}

}  // namespace

// Reads the PostgreSQL URI from where the options say, when not from the command line.
bool ResolveDatabase(tracker::TrackerOptions& options) {
    std::string error;
    std::optional<std::string> uri;
    if (!options.dbUriEnv.empty())
        uri = tracker::DatabaseUri::FromEnvironment(options.dbUriEnv, &error);
    else if (!options.dbUriFile.empty())
        uri = tracker::DatabaseUri::FromFile(options.dbUriFile, &error);
    else
        return true;
    if (!uri) {
        platform::Log::Error(error);
        return false;
    }
    options.dbPath = *uri;
    return true;
}

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto options = tracker::TrackerOptions::Parse(args, &error);
    if (!options) {
        platform::Log::Error(error);
        std::cerr << tracker::TrackerOptions::Usage();
        return UsageExit;
    }
    switch (options->command) {
        case tracker::TrackerOptions::Command::Help:
            std::cout << tracker::TrackerOptions::Usage();
            return 0;
        case tracker::TrackerOptions::Command::Dump:
            return ResolveDatabase(*options) ? Dump(*options) : UsageExit;
        case tracker::TrackerOptions::Command::HashPassword:
            return HashPassword();
        case tracker::TrackerOptions::Command::Serve:
            break;
    }
    return ResolveDatabase(*options) ? Serve(*options) : UsageExit;
}
