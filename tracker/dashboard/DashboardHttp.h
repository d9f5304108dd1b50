#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tracker {

using HttpPairs = std::vector<std::pair<std::string, std::string>>;

// One request to the dashboard as the HTTPS server hands it over: the path without its
// query, the query's arguments already decoded, and the few headers the dashboard reads.
struct DashboardRequest {
    std::string method;
    std::string path;
    HttpPairs query;
    std::string cookie;
    std::string body;
};

struct DashboardResponse {
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::string body;
    HttpPairs headers;
    // When set, the body is sent as this gives it, piece by piece, until it gives an empty
    // piece: an answer too large to hold in memory at once. `body` is then unused.
    std::function<std::string()> stream;
};

}  // namespace tracker
