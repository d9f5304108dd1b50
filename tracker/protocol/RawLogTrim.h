#pragma once

#include <cstddef>

#include "tracker/storage/Records.h"

namespace tracker {

// Bounds what the raw log keeps of one request, so that nobody can fill the disk through it.
// A request the tracker refused (a wrong secret, a bad form, a path it does not serve) keeps
// only its endpoint, the field names and the length of each value; an accepted one keeps its
// values up to a share per request, and of a longer value its start and its length.
class RawLogTrim {
public:
    static constexpr std::size_t EndpointBytes = 200;
    static constexpr std::size_t NameBytes = 200;
    // Names and values of one request together.
    static constexpr std::size_t RequestBytes = 1u << 20;
    static constexpr std::size_t RefusedRequestBytes = 16u << 10;
    // What each field costs beyond its bytes (its row), so that a form of a million empty
    // fields is bounded too.
    static constexpr std::size_t FieldCost = 16;

    static void Apply(RecordedRequest& request, bool refused);
};

}  // namespace tracker
