#include "tracker/protocol/RawLogTrim.h"

#include "tracker/storage/TrackerStore.h"

namespace tracker {

namespace {

// Cuts at most `limit` bytes, never inside a UTF-8 sequence: a database text column may take
// only whole characters.
void Cut(std::string& text, std::size_t limit) {
    if (text.size() <= limit)
        return;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}

}  // namespace

void RawLogTrim::Apply(RecordedRequest& request, bool refused) {
    if (refused)
        Cut(request.endpoint, EndpointBytes);
    const std::size_t budget = refused ? RefusedRequestBytes : RequestBytes;
    std::size_t used = 0;
    for (std::size_t i = 0; i < request.fields.size(); ++i) {
        auto& [name, value] = request.fields[i];
        if (name.size() > NameBytes)
            name.resize(NameBytes);
        const std::size_t cost = name.size() + FieldCost;
        if (used + cost > budget) {
            request.fieldsDropped += static_cast<std::int64_t>(request.fields.size() - i);
            request.fields.resize(i);
            if (request.sentLengths.size() > i)
                request.sentLengths.resize(i);
            return;
        }
        used += cost;
        // The store keeps a mask in place of a secret; its length is not told either.
        if (TrackerStore::IsSecretField(name))
            continue;
        const std::size_t kept = refused ? 0 : std::min(value.size(), budget - used);
        if (kept < value.size()) {
            request.sentLengths.resize(request.fields.size(), -1);
            request.sentLengths[i] = static_cast<std::int64_t>(value.size());
            value.resize(kept);
        }
        used += kept;
    }
}

}  // namespace tracker
