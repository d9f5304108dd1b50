#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tracker {

// The tracker's command line:
//   slimefarm-tracker [--host H] [--port N] --cert F --key F [--db PATH|URI] [--config FILE]
//                     [--threads N] [--peer-connections N] [--request-timeout S]
//                     [--answers FILE] [--fail-first N] [--delay-ms D] [--db-wait S]
//                     [--db-connect-timeout S] [--db-statement-timeout S] [--raw-log-days N]
//                     [--db-connect-timeout S] [--db-statement-timeout S]
//                     [--answers FILE] [--fail-first N] [--delay-ms D]
//                     [--play-dir DIR] [--play-game ID] [--metrics-listen [HOST:]PORT]
//   slimefarm-tracker dump --db PATH|URI
//   (--db-uri-env NAME or --db-uri-file FILE may stand for --db URI)
//   slimefarm-tracker hash-password   (reads the password from stdin)
struct TrackerOptions {
    enum class Command { Serve, Dump, HashPassword, Help };

    static constexpr int DefaultPort = 8443;
    static constexpr int DefaultThreads = 4;
    static constexpr int MaxThreads = 256;
    static constexpr int DefaultRawLogDays = 30;
    static constexpr std::string_view InMemoryDb = ":memory:";

    Command command = Command::Serve;
    // Loopback unless the caller names another address: a development server with test
    // credentials has no business on a shared network by accident.
    std::string host = "127.0.0.1";
    // 0 lets the system choose a free port.
    int port = DefaultPort;
    std::string certPath;
    std::string keyPath;
    // A SQLite file or a postgresql:// URI.
    std::string dbPath = std::string(InMemoryDb);
    // Where the PostgreSQL URI is read from instead of the command line (at most one given):
    // an environment variable's name, or a file of this user that nobody else may read.
    std::string dbUriEnv;
    std::string dbUriFile;
    // Empty when none was given.
    std::string configPath;
    std::string answersPath;
    // Worker threads that run requests (and database connections they use).
    int threads = DefaultThreads;
    // Connections one peer address may hold at once; 0 keeps the server's default.
    int peerConnections = 0;
    // Seconds a connection may stay silent or a request take; 0 keeps the default.
    int requestTimeout = 0;
    int failFirst = 0;
    int delayMs = 0;
    // Seconds to wait at start for a database server that cannot be reached yet.
    int dbWait = 30;
    // Seconds a connection to a database server may take, and a statement (0: no bound).
    int dbConnectTimeout = 3;
    int dbStatementTimeout = 5;
    // Days the raw request log is kept; 0 keeps it for ever.
    int rawLogDays = DefaultRawLogDays;
    // The browser build's folder served under /play/ (none when empty), and the game its
    // page plays (0: the configuration's first).
    std::string playDir;
    std::int64_t playGame = 0;
    // The operator's plain-HTTP listener of /metrics and /healthz; off while the port is -1.
    std::string metricsHost = "127.0.0.1";
    int metricsPort = -1;

    // Arguments without the program name. On failure gives std::nullopt and a one-line reason.
    [[nodiscard]] static std::optional<TrackerOptions> Parse(const std::vector<std::string>& args,
                                                             std::string* error);
    static std::string_view Usage();
};

}  // namespace tracker
