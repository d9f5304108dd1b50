/*
 * Maps each backend to a name and to a fresh place for its data: a file path for SQLite, a new
 * database's URI for PostgreSQL.
 */
#include "tests/support/StoreBackends.h"

#include <iostream>

#include "tests/support/PostgresCluster.h"

namespace tests {

std::vector<StoreBackend> StoreBackends() {
    return {StoreBackend::Sqlite, StoreBackend::Postgres};
}

std::string BackendName(StoreBackend backend) {
    return backend == StoreBackend::Sqlite ? "Sqlite" : "Postgres";
}

std::string StoreLocation(StoreBackend backend, const TempDir& dir) {
    if (backend == StoreBackend::Sqlite)
        return dir.File("tracker.sqlite3");
    auto& cluster = PostgresCluster::Shared();
    if (!cluster.Ok()) {
        // The reason is printed here because the caller gets only an empty string.
        std::cerr << "no PostgreSQL cluster: " << cluster.Error() << '\n';
        return {};
    }
    return cluster.NewDatabase();
}

}  // namespace tests
