#include "tracker/storage/GroupCommitter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"
#include "tracker/storage/SqliteConnection.h"

namespace tracker {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<SqliteConnection> OpenFile(const std::string& path) {
    std::string error;
    auto connection = SqliteConnection::Open(path, false, &error);
    EXPECT_TRUE(connection) << error;
    return connection;
}

std::int64_t Count(SqlConnection& db, const std::string& sql) {
    std::vector<SqlRow> rows;
    std::string error;
    EXPECT_TRUE(db.Run(sql, {}, &rows, &error)) << error;
    return rows.size() == 1 && rows[0][0] ? std::stoll(*rows[0][0]) : -1;
}

// Writers that arrive together share a transaction; each is answered only after it, and one
// that fails leaves the rest of its group in place.
TEST(GroupCommitter, WritersArrivingTogetherShareACommitAndAFailureStaysItsOwn) {
    tests::TempDir dir;
    const std::string path = dir.File("group.sqlite3");
    auto reader = OpenFile(path);
    std::string error;
    ASSERT_TRUE(reader->RunScript("CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT NOT NULL)", &error))
        << error;
    GroupCommitter committer(OpenFile(path));

    constexpr int Threads = 16;
    constexpr int Writes = 20;
    std::atomic<int> waiting{0};
    std::mutex readerMutex;
    std::atomic<bool> release{false};
    std::vector<std::thread> threads;
    std::vector<int> committed(Threads, 0);
    std::vector<int> refused(Threads, 0);
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < Writes; ++i) {
                const std::int64_t key = t * 1000 + i;
                // Every fifth write of a thread breaks a constraint after a good statement.
                const bool bad = i % 5 == 4;
                const bool first = t == 0 && i == 0;
                if (i == 0 && t != 0)
                    ++waiting;
                const bool ok = committer.Run(
                    [&](SqlConnection& db, std::string* reason) {
                        // The first write holds the writer until the others queue behind it.
                        while (first && !release) {
                            if (waiting.load() >= Threads - 1)
                                release = true;
                            std::this_thread::sleep_for(1ms);
                        }
                        return db.Run("INSERT INTO t(k, v) VALUES($1, 'x')", {key}, nullptr,
                                      reason) &&
                               (!bad || db.Run("INSERT INTO t(k, v) VALUES($1, NULL)", {key + 500},
                                               nullptr, reason));
                    },
                    nullptr);
                (ok ? committed : refused)[t]++;
                // What was answered is there for another connection to read.
                if (ok) {
                    std::lock_guard lock(readerMutex);
                    EXPECT_EQ(
                        Count(*reader, "SELECT COUNT(*) FROM t WHERE k = " + std::to_string(key)),
                        1);
                }
            }
        });
        if (t == 0)
            std::this_thread::sleep_for(20ms);
    }
    for (auto& thread : threads)
        thread.join();

    int good = 0;
    for (int t = 0; t < Threads; ++t) {
        EXPECT_EQ(committed[t], Writes - Writes / 5);
        EXPECT_EQ(refused[t], Writes / 5);
        good += committed[t];
    }
    EXPECT_EQ(Count(*reader, "SELECT COUNT(*) FROM t"), good);
    EXPECT_EQ(Count(*reader, "SELECT COUNT(*) FROM t WHERE k % 1000 >= 500"), 0);
    EXPECT_LT(committer.Commits(), static_cast<std::uint64_t>(good));
    std::vector<SqlRow> rows;
    ASSERT_TRUE(reader->Run("PRAGMA integrity_check", {}, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].value_or(""), "ok");
}

// A fault that ends the whole transaction (here the database file may grow no more) fails
// every write of the group rather than answering one that was rolled back.
TEST(GroupCommitter, AFullDatabaseFailsTheWritesAndKeepsWorkingAfterwards) {
    tests::TempDir dir;
    const std::string path = dir.File("full.sqlite3");
    auto writer = OpenFile(path);
    std::string error;
    ASSERT_TRUE(writer->RunScript("CREATE TABLE t(v BLOB NOT NULL)", &error)) << error;
    ASSERT_TRUE(writer->RunScript("PRAGMA max_page_count = 20", &error)) << error;
    auto reader = OpenFile(path);
    GroupCommitter committer(std::move(writer));
    const auto insert = [&](std::size_t bytes) {
        return committer.Run(
            [&](SqlConnection& db, std::string* reason) {
                return db.Run("INSERT INTO t(v) VALUES($1)", {SqlBytes{std::string(bytes, 'b')}},
                              nullptr, reason);
            },
            &error);
    };
    EXPECT_TRUE(insert(100)) << error;
    EXPECT_FALSE(insert(1 << 20));
    EXPECT_NE(error.find("full"), std::string::npos) << error;
    EXPECT_TRUE(insert(100)) << error;
    EXPECT_EQ(Count(*reader, "SELECT COUNT(*) FROM t"), 2);
}

// A commit is synced to disk before it returns (FULL), not only written to the log.
TEST(GroupCommitter, WritingConnectionsSyncEveryCommit) {
    tests::TempDir dir;
    auto connection = OpenFile(dir.File("sync.sqlite3"));
    EXPECT_EQ(Count(*connection, "PRAGMA synchronous"), 2);
    std::vector<SqlRow> rows;
    std::string error;
    ASSERT_TRUE(connection->Run("PRAGMA journal_mode", {}, &rows, &error)) << error;
    EXPECT_EQ(rows.at(0).at(0).value_or(""), "wal");
}

}  // namespace
}  // namespace tracker
