#include "tests/support/PostgresCluster.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace tests {

namespace {

// The folder of initdb and pg_ctl: the one the client library's pg_config names, or any
// installed version.
std::string FindBinaries() {
    const std::vector<std::string> candidates = {"/usr/lib/postgresql/15/bin"};
    for (const auto& folder : candidates) {
        if (std::filesystem::exists(folder + "/initdb"))
            return folder;
    }
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
        if (std::filesystem::exists(entry.path() / "bin/initdb"))
            return (entry.path() / "bin").string();
    }
    return {};
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Without TCP the port only names the socket file inside the cluster's folder, so a fixed number
// cannot clash with another server's.
constexpr const char* Port = "5432";

}  // namespace

PostgresCluster::PostgresCluster() {
    _binaries = FindBinaries();
    if (_binaries.empty()) {
        _error = "no PostgreSQL server binaries under /usr/lib/postgresql (package postgresql)";
        return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "slimefarm-pg-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        _error = "cannot make a temporary folder";
        return;
    }
    _folder = pattern;
    // initdb refuses to run as root, and a server should not run as root anyway.
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr || chown(_folder.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            _error = "running as root and cannot hand the cluster's folder to the user nobody";
            return;
        }
    }
    const std::string data = _folder + "/data";
    if (!RunTool("initdb", {"-D", data, "-U", "tracker", "--auth=trust", "--no-sync", "-E", "UTF8",
                            "--locale=C"})) {
        return;
    }
    _ok = Start();
}

bool PostgresCluster::Start() {
    // Only a socket in the private folder; durability is not what these tests measure of the
    // server, so it skips the disk flushes.
    if (!RunTool("pg_ctl",
                 {"-D", _folder + "/data", "-l", _folder + "/server.log", "-w", "-t", "60", "-o",
                  std::string("-k ") + _folder + " -c listen_addresses='' -p " + Port +
                      " -c fsync=off -c full_page_writes=off -c max_connections=300",
                  "start"})) {
        _error += "\n" + ReadFile(_folder + "/server.log");
        return false;
    }
    return true;
}

bool PostgresCluster::Stop() {
    Resume();
    return RunTool("pg_ctl", {"-D", _folder + "/data", "-m", "fast", "-w", "stop"});
}

std::string PostgresCluster::ServerLog() const {
    return ReadFile(_folder + "/server.log");
}

std::vector<int> PostgresCluster::ServerPids() const {
    // The postmaster's pid is the first line of its pid file; the backends are its children.
    std::vector<int> pids;
    const int postmaster = std::atoi(ReadFile(_folder + "/data/postmaster.pid").c_str());
    if (postmaster <= 0)
        return pids;
    pids.push_back(postmaster);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = ReadFile(entry.path().string() + "/stat");
        // pid (name) state ppid ...: the name may hold blanks, so read after its ')'.
        const std::size_t close = stat.rfind(')');
        int ppid = 0;
        char state = 0;
        if (close != std::string::npos &&
            std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
            ppid == postmaster) {
            pids.push_back(std::atoi(entry.path().filename().c_str()));
        }
    }
    return pids;
}

bool PostgresCluster::Signal(int signal) {
    // The postmaster first, so that it starts no backend the list below would miss.
    const int postmaster = std::atoi(ReadFile(_folder + "/data/postmaster.pid").c_str());
    if (postmaster <= 0)
        return false;
    kill(postmaster, signal);
    for (const int pid : ServerPids())
        kill(pid, signal);
    return true;
}

bool PostgresCluster::Pause() {
    _paused = Signal(SIGSTOP);
    return _paused;
}

bool PostgresCluster::Resume() {
    if (!_paused)
        return true;
    _paused = false;
    return Signal(SIGCONT);
}

PostgresCluster::~PostgresCluster() {
    Resume();
    if (_ok)
        RunTool("pg_ctl", {"-D", _folder + "/data", "-m", "fast", "-w", "stop"});
    if (!_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(_folder, ignored);
    }
}

bool PostgresCluster::RunTool(const std::string& tool, const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    if (geteuid() == 0) {
        // The user is changed by a wrapper command, so the test process itself stays root. The
        // closing "--" keeps the tool's own options from being read as the wrapper's.
        argv = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                "--clear-groups",   "--reset-env",    "--"};
    }
    argv.push_back(_binaries + "/" + tool);
    argv.insert(argv.end(), args.begin(), args.end());
    // The tools' messages go next to the cluster, where the user nobody may write.
    const std::string errors = _folder + "/" + tool + ".err";
    const int status = ChildProcess::Run(argv, errors);
    if (status != 0) {
        _error = tool + " failed (status " + std::to_string(status) + "): " + ReadFile(errors);
        return false;
    }
    return true;
}

std::string PostgresCluster::Uri(const std::string& database) const {
    // A host that is a path makes libpq use the socket in that folder.
    return "postgresql://tracker@/" + database + "?host=" + _folder + "&port=" + Port;
}

bool PostgresCluster::Execute(const std::string& database, const std::string& sql,
                              std::string* error) {
    PGconn* connection = PQconnectdb(Uri(database).c_str());
    bool ok = PQstatus(connection) == CONNECTION_OK;
    if (ok) {
        PGresult* result = PQexec(connection, sql.c_str());
        ok =
            PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
        PQclear(result);
    }
    // The message belongs to the connection, so it is copied before PQfinish(), which is also due
    // after a failed connect.
    if (!ok && error != nullptr)
        *error = PQerrorMessage(connection);
    PQfinish(connection);
    return ok;
}

std::string PostgresCluster::NewDatabase() {
    if (!_ok)
        return {};
    std::string name;
    {
        std::lock_guard lock(_mutex);
        // The process id and a counter make the name, such as t4711_3 for the third database of
        // process 4711. The lock covers just the counter, so callers on several threads get
        // different names.
        name = "t" + std::to_string(getpid()) + "_" + std::to_string(++_databases);
    }
    std::string error;
    // Connects to the database "postgres", which initdb always creates, because a new one can only
    // be made from an existing one.
    if (!Execute("postgres", "CREATE DATABASE " + name, &error)) {
        _error = error;
        return {};
    }
    return Uri(name);
}

PostgresCluster& PostgresCluster::Shared() {
    // Built once, even with several threads calling, and destroyed at normal process exit, which
    // stops the server. A failed start is not tried again.
    static PostgresCluster cluster;
    return cluster;
}

}  // namespace tests
