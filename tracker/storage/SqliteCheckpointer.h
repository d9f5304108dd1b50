#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tracker {

class SqliteConnection;

// Moves the copying of the write-ahead log into the database file off the requests' path.
// SQLite would otherwise run it inside the commit that crosses the log's size limit, and its
// flush to disk then holds that one answer for tens of milliseconds. A connection of its own
// checkpoints every little while without blocking the writer.
class SqliteCheckpointer {
public:
    [[nodiscard]] static std::unique_ptr<SqliteCheckpointer> Start(const std::string& path,
                                                                   std::string* error);
    ~SqliteCheckpointer();
    SqliteCheckpointer(const SqliteCheckpointer&) = delete;
    SqliteCheckpointer& operator=(const SqliteCheckpointer&) = delete;

private:
    explicit SqliteCheckpointer(std::unique_ptr<SqliteConnection> connection);
    void Loop();

    std::unique_ptr<SqliteConnection> _connection;
    std::mutex _mutex;
    std::condition_variable _stop;
    bool _stopping = false;
    std::thread _thread;
};

}  // namespace tracker
