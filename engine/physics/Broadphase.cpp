#include "engine/physics/Broadphase.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// A box covering more cells (row height squared) than this is tested against every other
// box instead: a ground-sized trigger would otherwise join hundreds of rows and meet most
// of each.
constexpr std::int64_t MaxCellsPerBox = 64;
// Row numbers are clamped to this, so far-away or huge boxes cannot overflow them;
// clamped boxes merely share the edge rows.
constexpr float MaxRow = 1073741824.0f;  // 2^30
// Rows are this many times the median collider extent: most colliders then lie in one
// row, and a row's sweep meets few colliders that are far off in z.
constexpr float RowsPerMedianExtent = 2.0f;
constexpr float MinRowHeight = 1e-3f;
// The row height changes only when the colliders' median extent moves this far from it.
constexpr float RowHeightSlack = 1.5f;

bool RowOrder(const auto& a, const auto& b) {
    if (a.row != b.row)
        return a.row < b.row;
    if (a.minX != b.minX)
        return a.minX < b.minX;
    return a.key < b.key;
}

}  // namespace

void Broadphase::FindPairs(const std::vector<Box>& boxes,
                           const std::vector<std::uint32_t>& boxOfKey,
                           std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) {
    pairs.clear();
    if (boxes.size() < 2) {
        _items.clear();
        _lastSpans.clear();
        return;
    }
    ChooseRowHeight(boxes);
    FindArrivals(boxes, boxOfKey.size());
    _candidates.clear();
    RefreshItems(boxes, boxOfKey);
    MeetCandidates(boxes, boxOfKey, pairs);
    MeetLarge(boxes, pairs);
}

void Broadphase::ChooseRowHeight(const std::vector<Box>& boxes) {
    // The median of an even sample is as good as the true one for sizing rows, and costs
    // the same for any number of colliders.
    constexpr std::size_t MaxSample = 1024;
    const std::size_t stride = std::max<std::size_t>(1, boxes.size() / MaxSample);
    _extents.clear();
    for (std::size_t i = 0; i < boxes.size(); i += stride) {
        const glm::vec3 size = boxes[i].bounds.Size();
        _extents.push_back(std::max(size.x, size.z));
    }
    auto median = _extents.begin() + static_cast<std::ptrdiff_t>(_extents.size() / 2);
    std::nth_element(_extents.begin(), median, _extents.end());
    const float height = std::max(*median * RowsPerMedianExtent, MinRowHeight);
    // Rows need not be exact; keeping them while the colliders stay much the same keeps
    // last step's items valid. New rows start the order afresh.
    if (height * RowHeightSlack >= _rowHeight && height <= _rowHeight * RowHeightSlack)
        return;
    _rowHeight = height;
    _inverseRowHeight = 1.0f / height;
    _items.clear();
    _lastSpans.clear();
}

std::int32_t Broadphase::RowOf(float coordinate) const {
    const float row = std::clamp(coordinate * _inverseRowHeight, -MaxRow, MaxRow);
    const auto truncated = static_cast<std::int32_t>(row);
    return truncated - (static_cast<float>(truncated) > row ? 1 : 0);
}

Broadphase::Span Broadphase::SpanOf(const Bounds& b) const {
    Span span{RowOf(b.min.z), RowOf(b.max.z), false};
    const std::int64_t cells = (std::int64_t{RowOf(b.max.x)} - RowOf(b.min.x) + 1) *
                               (std::int64_t{span.last} - span.first + 1);
    span.large = cells > MaxCellsPerBox;
    return span;
}

Broadphase::Item Broadphase::ItemOf(const std::vector<Box>& boxes, std::uint32_t i,
                                    std::int32_t row, const Span& span) const {
    const Box& box = boxes[i];
    const Bounds& b = box.bounds;
    return Item{b.min.x, b.max.x, b.min.z, b.max.z, row, box.key, box.flags, row == span.first};
}

void Broadphase::FindArrivals(const std::vector<Box>& boxes, std::size_t keyCount) {
    // The rows each box newly covers, and the large boxes.
    _lastSpans.resize(keyCount, NoRows);
    _spans.assign(keyCount, NoRows);
    _arrivals.clear();
    _large.clear();
    for (std::uint32_t i = 0; i < boxes.size(); ++i) {
        const Box& box = boxes[i];
        const Span span = SpanOf(box.bounds);
        _spans[box.key] = span;
        if (span.large) {
            _large.push_back(i);
            continue;
        }
        const Span& last = _lastSpans[box.key];
        for (std::int32_t row = span.first; row <= span.last; ++row) {
            if (!last.Has(row))
                _arrivals.push_back(ItemOf(boxes, i, row, span));
        }
    }
    std::sort(_arrivals.begin(), _arrivals.end(),
              [](const Item& a, const Item& b) { return RowOrder(a, b); });
}

void Broadphase::RefreshItems(const std::vector<Box>& boxes,
                              const std::vector<std::uint32_t>& boxOfKey) {
    auto boxOf = [&](std::size_t k) {
        const std::uint32_t key = _items[k].key;
        return key < boxOfKey.size() ? boxOfKey[key] : NoBox;
    };
    auto less = [](const Item& a, const Item& b) { return RowOrder(a, b); };
    // Last step's items, in their order, for the rows their boxes still cover, with the
    // arrivals merged in; each is sorted in among those before it: most have not moved
    // past a neighbour, so this insertion sort is linear. When too much has moved (a crowd
    // teleported), one full sort at the end is cheaper. The boxes lie in the caller's
    // order, so each is asked for a little ahead of its use.
    //
    // Items come in row by row (an item keeps its row, and both last step's items and the
    // arrivals are in row order), and none is ever sorted in before an earlier row; so a
    // row is final, and swept while it is still in the cache, once the next one begins.
    constexpr std::size_t Ahead = 8;
    const std::size_t budget = 4 * (_items.size() + _arrivals.size()) + 256;
    std::size_t moves = 0;
    std::size_t rowBegin = 0;
    _refreshed.clear();
    auto insert = [&](const Item& item) {
        if (moves <= budget && !_refreshed.empty() && item.row != _refreshed.back().row) {
            SweepRow(_refreshed, rowBegin, _refreshed.size());
            rowBegin = _refreshed.size();
        }
        _refreshed.push_back(item);
        if (moves > budget)
            return;
        std::size_t j = _refreshed.size() - 1;
        for (; j > 0 && less(item, _refreshed[j - 1]); --j, ++moves)
            _refreshed[j] = _refreshed[j - 1];
        _refreshed[j] = item;
    };
    std::size_t arrival = 0;
    for (std::size_t k = 0; k < _items.size(); ++k) {
        // The key's entries first, then the box they name.
        if (k + 2 * Ahead < _items.size()) {
            const std::uint32_t key = _items[k + 2 * Ahead].key;
            if (key < boxOfKey.size()) {
                __builtin_prefetch(&boxOfKey[key]);
                __builtin_prefetch(&_spans[key]);
            }
        }
        if (k + Ahead < _items.size()) {
            const std::uint32_t ahead = boxOf(k + Ahead);
            if (ahead != NoBox)
                __builtin_prefetch(&boxes[ahead]);
        }
        const std::uint32_t i = boxOf(k);
        if (i == NoBox)
            continue;
        const std::int32_t row = _items[k].row;
        const Span& span = _spans[_items[k].key];
        if (!span.Has(row))
            continue;
        const Item item = ItemOf(boxes, i, row, span);
        while (arrival < _arrivals.size() && less(_arrivals[arrival], item))
            insert(_arrivals[arrival++]);
        insert(item);
    }
    while (arrival < _arrivals.size())
        insert(_arrivals[arrival++]);
    // The rows swept so far are sorted and come first, so a full sort leaves them be.
    if (moves > budget)
        std::sort(_refreshed.begin() + static_cast<std::ptrdiff_t>(rowBegin), _refreshed.end(),
                  less);
    SweepRows(_refreshed, rowBegin, _refreshed.size());
    _items.swap(_refreshed);
    _lastSpans.swap(_spans);
}

void Broadphase::SweepRows(const std::vector<Item>& items, std::size_t begin, std::size_t end) {
    for (std::size_t first = begin; first < end;) {
        std::size_t last = first + 1;
        while (last < end && items[last].row == items[first].row)
            ++last;
        SweepRow(items, first, last);
        first = last;
    }
}

void Broadphase::SweepRow(const std::vector<Item>& items, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
        const Item& a = items[i];
        for (std::size_t j = i + 1; j < end && items[j].minX <= a.maxX; ++j) {
            const Item& b = items[j];
            // Two boxes that both began in earlier rows met in the later of those.
            if (!a.starts && !b.starts)
                continue;
            const std::uint8_t flags = a.flags | b.flags;
            if ((flags & TriggerFlag) == 0 || (flags & DetectsFlag) == 0)
                continue;
            if (a.minZ > b.maxZ || b.minZ > a.maxZ)
                continue;
            _candidates.emplace_back(a.key, b.key);
        }
    }
}

void Broadphase::MeetCandidates(const std::vector<Box>& boxes,
                                const std::vector<std::uint32_t>& boxOfKey,
                                std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) const {
    // The rest of both boxes, which lie in the caller's order, is asked for a little
    // ahead of its use.
    constexpr std::size_t Ahead = 8;
    for (std::size_t k = 0; k < _candidates.size(); ++k) {
        if (k + Ahead < _candidates.size()) {
            __builtin_prefetch(&boxes[boxOfKey[_candidates[k + Ahead].first]]);
            __builtin_prefetch(&boxes[boxOfKey[_candidates[k + Ahead].second]]);
        }
        const std::uint32_t p = boxOfKey[_candidates[k].first];
        const std::uint32_t q = boxOfKey[_candidates[k].second];
        const Bounds& a = boxes[p].bounds;
        const Bounds& b = boxes[q].bounds;
        if (a.min.y <= b.max.y && b.min.y <= a.max.y && MayMeet(boxes[p], boxes[q]))
            pairs.emplace_back(p, q);
    }
}

void Broadphase::MeetLarge(const std::vector<Box>& boxes,
                           std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) const {
    for (std::uint32_t p : _large) {
        const Box& big = boxes[p];
        for (std::uint32_t q = 0; q < boxes.size(); ++q) {
            const Box& other = boxes[q];
            // Two large ones meet once, from the lower index.
            if (q == p || (_lastSpans[other.key].large && q < p))
                continue;
            if (MayMeet(big, other) && big.bounds.Intersects(other.bounds))
                pairs.emplace_back(p, q);
        }
    }
}

}  // namespace engine
