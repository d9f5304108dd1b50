#include "tracker/server/TrackerOptions.h"

#include <charconv>
#include <limits>

namespace tracker {

namespace {

// The error pointer may be null when the caller does not want the reason.
bool Fail(std::string* error, std::string reason) {
    if (error != nullptr)
        *error = std::move(reason);
    return false;
}

// Whole decimal text only: "8443" reads, "84x", "+1", " 1" and "" do not.
bool ReadInt(const std::string& text, int low, int high, int& value) {
    // Parsed into a local first, so a refused text leaves value as it was.
    int parsed = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, parsed);
    // from_chars stops at the first character it cannot use: "84x" reads 84 but ends before the x,
    // so the end pointer differs. A number too large for int sets ec, and "-1" reads but falls
    // below the low bounds used here.
    if (text.empty() || result.ec != std::errc() || result.ptr != end || parsed < low ||
        parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

// "PORT", "HOST:PORT" or "[IPV6]:PORT"; a port alone listens on the loopback address.
bool ReadListen(const std::string& text, std::string& host, int& port) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return ReadInt(text, 0, 65535, port);
    std::string name = text.substr(0, colon);
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    else if (name.find(':') != std::string::npos)
        return false;
    if (name.empty() || !ReadInt(text.substr(colon + 1), 0, 65535, port))
        return false;
    host = name;
    return true;
}

// Options of what the tracker serves beside the protocol, each with a value.
bool IsServingOption(const std::string& name) {
    return name == "--play-dir" || name == "--play-game" || name == "--metrics-listen";
}

}  // namespace

std::optional<TrackerOptions> TrackerOptions::Parse(const std::vector<std::string>& args,
                                                    std::string* error) {
    TrackerOptions options;
    std::size_t i = 0;
    if (!args.empty() && args[0] == "hash-password") {
        if (args.size() != 1) {
            Fail(error, "hash-password takes no arguments; it reads the password from stdin");
            return std::nullopt;
        }
        options.command = Command::HashPassword;
        return options;
    }
    if (!args.empty() && args[0] == "dump") {
        options.command = Command::Dump;
        i = 1;
    }

    bool dbGiven = false;
    bool serveOptionGiven = false;
    for (; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name == "--help" || name == "-h") {
            options.command = Command::Help;
            return options;
        }
        const bool takesValue =
            name == "--host" || name == "--port" || name == "--cert" || name == "--key" ||
            name == "--db" || name == "--answers" || name == "--config" || name == "--threads" ||
            name == "--peer-connections" || name == "--request-timeout" || name == "--fail-first" ||
            name == "--delay-ms" || name == "--db-wait" || name == "--db-connect-timeout" ||
            name == "--db-statement-timeout" || name == "--raw-log-days" ||
            name == "--db-uri-env" || name == "--db-uri-file";
        if (!takesValue && !IsServingOption(name)) {
            Fail(error, "unknown argument '" + name + "'");
            return std::nullopt;
        }
        if (i + 1 >= args.size()) {
            Fail(error, name + " needs a value");
            return std::nullopt;
        }
        const std::string& value = args[++i];
        bool ok = true;
        if (name == "--db" || name == "--db-uri-env" || name == "--db-uri-file") {
            if (dbGiven) {
                Fail(error, "give the database once: --db, --db-uri-env or --db-uri-file");
                return std::nullopt;
            }
            (name == "--db"           ? options.dbPath
             : name == "--db-uri-env" ? options.dbUriEnv
                                      : options.dbUriFile) = value;
            dbGiven = true;
            ok = !value.empty();
        } else {
            serveOptionGiven = true;
            if (name == "--host") {
                options.host = value;
                ok = !value.empty();
            } else if (name == "--port") {
                ok = ReadInt(value, 0, 65535, options.port);
            } else if (name == "--cert") {
                options.certPath = value;
                ok = !value.empty();
            } else if (name == "--key") {
                options.keyPath = value;
                ok = !value.empty();
            } else if (name == "--answers") {
                options.answersPath = value;
                ok = !value.empty();
            } else if (name == "--config") {
                options.configPath = value;
                ok = !value.empty();
            } else if (name == "--threads") {
                ok = ReadInt(value, 1, MaxThreads, options.threads);
            } else if (name == "--peer-connections") {
                ok = ReadInt(value, 1, 100000, options.peerConnections);
            } else if (name == "--request-timeout") {
                ok = ReadInt(value, 1, 3600, options.requestTimeout);
            } else if (name == "--db-wait") {
                ok = ReadInt(value, 0, 86400, options.dbWait);
            } else if (name == "--db-connect-timeout") {
                ok = ReadInt(value, 1, 600, options.dbConnectTimeout);
            } else if (name == "--db-statement-timeout") {
                ok = ReadInt(value, 0, 3600, options.dbStatementTimeout);
            } else if (name == "--raw-log-days") {
                ok = ReadInt(value, 0, 100000, options.rawLogDays);
            } else if (name == "--play-dir") {
                options.playDir = value;
                ok = !value.empty();
            } else if (name == "--play-game") {
                int game = 0;
                ok = ReadInt(value, 1, std::numeric_limits<int>::max(), game);
                options.playGame = game;
            } else if (name == "--metrics-listen") {
                ok = ReadListen(value, options.metricsHost, options.metricsPort);
            } else if (name == "--fail-first") {
                ok = ReadInt(value, 0, std::numeric_limits<int>::max(), options.failFirst);
            } else {
                ok = ReadInt(value, 0, std::numeric_limits<int>::max(), options.delayMs);
            }
        }
        if (!ok) {
            Fail(error, "invalid value '" + value + "' for " + name);
            return std::nullopt;
        }
    }

    if (options.command == Command::Dump) {
        if (serveOptionGiven) {
            Fail(error, "dump takes only --db PATH|URI (or --db-uri-env, --db-uri-file)");
            return std::nullopt;
        }
        // An in-memory database is empty by definition; dumping one is always a mistake.
        if (!dbGiven || (options.dbUriEnv.empty() && options.dbUriFile.empty() &&
                         options.dbPath == InMemoryDb)) {
            Fail(error, "dump needs --db PATH|URI naming a database");
            return std::nullopt;
        }
        return options;
    }
    if (options.certPath.empty() || options.keyPath.empty()) {
        Fail(error,
             "the tracker serves HTTPS only and needs --cert FILE and --key FILE "
             "(scripts/make-tracker-cert DIR makes a pair)");
        return std::nullopt;
    }
    return options;
}

std::string_view TrackerOptions::Usage() {
    return "usage: slimefarm-tracker [--host 127.0.0.1] [--port N] --cert FILE --key FILE\n"
           "                         [--db PATH|postgresql://URI] [--config FILE] [--threads N]\n"
           "                         [--peer-connections N] [--request-timeout S]\n"
           "                         [--answers FILE] [--fail-first N] [--delay-ms D]\n"
           "                         [--db-wait S] [--db-connect-timeout S]\n"
           "                         [--db-statement-timeout S]\n"
           "                         [--raw-log-days N]\n"
           "                         [--play-dir DIR] [--play-game ID]\n"
           "                         [--metrics-listen [HOST:]PORT]\n"
           "       slimefarm-tracker dump --db PATH|postgresql://URI\n"
           "  --db-uri-env NAME, --db-uri-file FILE  the PostgreSQL URI from an environment\n"
           "              variable or a 0600 file, so that its password is on no command line\n"
           "       slimefarm-tracker hash-password < password-file\n"
           "  --db        SQLite file (default: in memory) or PostgreSQL server of the data\n"
           "  --config    the games served: ids, secrets, settings, A/B tests, quality rules\n"
           "  --threads   worker threads answering requests (default 4)\n"
           "  --peer-connections N  connections one address may hold (default 64)\n"
           "  --request-timeout S   seconds a connection may idle or a request take (15)\n"
           "  --answers   forced answers for tests; --fail-first N answers the first N with 500;\n"
           "              --delay-ms D holds every answer D ms\n"
           "  --db-wait S  seconds to wait at start for an unreachable database server (30);\n"
           "              then exit status 3\n"
           "  --db-connect-timeout S, --db-statement-timeout S  bounds of a database server's\n"
           "              time (3 and 5; 0 leaves statements unbounded)\n"
           "  --raw-log-days N      days the raw request log is kept (30; 0 keeps it for ever)\n"
           "  --play-dir  serves the browser build of the game from DIR under /play/, with\n"
           "              /play/config.json naming --play-game ID (default the first game)\n"
           "  --metrics-listen  plain-HTTP /metrics and /healthz for the operator\n"
           "              (127.0.0.1 when only a port is given; default off)\n"
           "  hash-password prints the dashboardPasswordHash of the password on stdin\n"
           "  SIGHUP reads --config, --answers, --cert and --key again; SIGTERM and SIGINT stop\n"
           "  gracefully.\n";
}

}  // namespace tracker
