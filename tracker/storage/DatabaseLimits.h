#pragma once

#include <chrono>

namespace tracker {

// How long the tracker waits for a database server, so that one that stalls (a stopped
// process, a lost network) costs a request an error within a bound rather than an answer
// minutes later. Both apply to PostgreSQL; SQLite waits for its file's lock on its own.
struct DatabaseLimits {
    // Connecting, from the first packet to a usable session.
    std::chrono::seconds connect{3};
    // One statement; the server cancels it then, and a server that does not even say so is
    // given up a second later. Zero leaves statements unbounded.
    std::chrono::milliseconds statement{5000};
};

}  // namespace tracker
