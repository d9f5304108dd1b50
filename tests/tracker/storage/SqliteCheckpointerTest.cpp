#include "tracker/storage/SqliteCheckpointer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/TempDir.h"
#include "tracker/storage/SqliteConnection.h"

namespace tracker {
namespace {

using namespace std::chrono_literals;

// A reader that stays in the log (a long dashboard page) while the log grows past the size
// at which the checkpointer restarts it must not keep the writer waiting.
TEST(SqliteCheckpointer, AReaderInTheLogDoesNotHoldUpTheWriter) {
    tests::TempDir dir;
    const std::string path = dir.File("tracker.sqlite3");
    std::string error;
    auto writer = SqliteConnection::Open(path, false, &error);
    ASSERT_TRUE(writer) << error;
    ASSERT_TRUE(writer->StopAutomaticCheckpoints(&error)) << error;
    ASSERT_TRUE(writer->RunScript("CREATE TABLE t(v TEXT NOT NULL)", &error)) << error;
    auto reader = SqliteConnection::Open(path, true, &error);
    ASSERT_TRUE(reader) << error;
    std::vector<SqlRow> rows;
    ASSERT_TRUE(reader->RunScript("BEGIN", &error) &&
                reader->Run("SELECT COUNT(*) FROM t", {}, &rows, &error))
        << error;
    auto checkpointer = SqliteCheckpointer::Start(path, &error);
    ASSERT_TRUE(checkpointer) << error;
    // About 20 MB, well past the 4096 pages at which a checkpoint restarts the log.
    ASSERT_TRUE(
        writer->RunScript("INSERT INTO t WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL "
                          "SELECT n + 1 FROM s WHERE n < 5000) SELECT "
                          "hex(randomblob(2000)) FROM s",
                          &error))
        << error;
    // The checkpointer looks every 100 ms.
    std::this_thread::sleep_for(500ms);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(writer->RunScript("INSERT INTO t VALUES('after')", &error)) << error;
    // A checkpoint that waited for the reader would keep the writer out for its whole busy
    // timeout of 5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
    EXPECT_TRUE(reader->RunScript("COMMIT", &error)) << error;
}

}  // namespace
}  // namespace tracker
