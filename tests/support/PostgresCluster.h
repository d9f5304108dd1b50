#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace tests {

// A private PostgreSQL cluster for tests: made with initdb in a fresh temporary folder,
// served by pg_ctl on a socket in that folder only (no TCP port, so it never meets another
// cluster, the system's included), stopped and removed when the object goes away. The
// server never runs as root: when the tests do, it runs as the user nobody.
class PostgresCluster {
public:
    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // False, with a reason, when the cluster could not start (no PostgreSQL installed).
    bool Ok() const { return _ok; }
    const std::string& Error() const { return _error; }

    // A new empty database on the cluster; its postgresql:// URI, empty on failure.
    std::string NewDatabase();
    std::string Uri(const std::string& database) const;

    // Runs SQL on a database of the cluster; false when it fails.
    bool Execute(const std::string& database, const std::string& sql, std::string* error);

    // One cluster for the whole test process, started on first use.
    static PostgresCluster& Shared();

    // Faults of the server, for a test's own cluster (never the shared one). Pause stops the
    // server's every process (SIGSTOP), as a hung machine or a lost network would look to a
    // client; Resume lets them go on.
    bool Pause();
    bool Resume();
    bool Stop();
    bool Start();
    std::string ServerLog() const;

private:
    std::vector<int> ServerPids() const;
    bool Signal(int signal);
    bool RunTool(const std::string& tool, const std::vector<std::string>& args);

    std::string _binaries;
    std::string _folder;
    bool _ok = false;
    std::string _error;
    std::mutex _mutex;
    int _databases = 0;
    bool _paused = false;
};

}  // namespace tests
