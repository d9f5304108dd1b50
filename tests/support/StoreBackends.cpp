#include "tests/support/StoreBackends.h"

namespace tests {

std::vector<StoreBackend> StoreBackends() {
    return {StoreBackend::Sqlite};
}

std::string BackendName(StoreBackend backend) {
    return backend == StoreBackend::Sqlite ? "Sqlite" : "Postgres";
}

std::string StoreLocation(StoreBackend backend, const TempDir& dir) {
    if (backend == StoreBackend::Sqlite)
        return dir.File("tracker.sqlite3");
    return {};
}

}  // namespace tests
