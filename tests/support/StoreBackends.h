#pragma once

#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace tests {

// The databases the tracker's store runs on, for tests that run once per database.
enum class StoreBackend { Sqlite, Postgres };

std::vector<StoreBackend> StoreBackends();
std::string BackendName(StoreBackend backend);

// Where a test's fresh, empty database lives: a file in `dir`, or a new database on the
// test process's own PostgreSQL cluster. Empty when the backend cannot run here.
std::string StoreLocation(StoreBackend backend, const TempDir& dir);

}  // namespace tests
