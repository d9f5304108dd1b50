#pragma once

#include <string>

#include "tracker/storage/SqlConnection.h"

namespace tracker {

// The tables of the tracker's database and their versions (documented in tracker/README.md).
// A database is brought to the current version when a tracker starts: created when empty,
// migrated step by step when older, refused when newer than this build knows.
class Schema {
public:
    static constexpr int CurrentVersion = 1;

    static bool Migrate(SqlConnection& connection, std::string* error);
    // For a read-only user: the database must be a tracker's of a version this build reads.
    static bool Check(SqlConnection& connection, std::string* error);

private:
    static std::string Tables(SqlConnection::Dialect dialect);
};

}  // namespace tracker
