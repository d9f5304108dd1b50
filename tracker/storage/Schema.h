#pragma once

#include <string>

#include "tracker/storage/SqlConnection.h"

namespace tracker {

// The tables of the tracker's database and their versions (documented in tracker/README.md).
// A database is brought to the current version when a tracker starts: created when empty,
// migrated step by step when older, refused when newer than this build knows.
class Schema {
public:
    static constexpr int CurrentVersion = 5;

    [[nodiscard]] static bool Migrate(SqlConnection& connection, std::string* error);
    // Brings the database to `version` (at most CurrentVersion) and no further; tests use it
    // to make a database as an older tracker left it.
    [[nodiscard]] static bool MigrateTo(SqlConnection& connection, int version, std::string* error);
    // For a read-only user: the database must be a tracker's of a version this build reads.
    [[nodiscard]] static bool Check(SqlConnection& connection, std::string* error);

private:
    // The dialect's words filled into a script written for both databases.
    static std::string Tables(std::string text, SqlConnection::Dialect dialect);
    static std::string Fill(std::string text, SqlConnection::Dialect dialect);
};

}  // namespace tracker
