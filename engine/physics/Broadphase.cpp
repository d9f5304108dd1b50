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

// What _seen holds for a large box once the arrivals are known.
constexpr std::uint8_t LargeMark = 2;

// Every row of a span of that many rows, one bit each.
std::uint64_t AllRows(std::int32_t first, std::int32_t last) {
    return ~std::uint64_t{0} >> (63 - (last - first));
}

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
        return;
    }
    ChooseRowHeight(boxes);
    RefreshItems(boxes, boxOfKey);
    AddArrivals(boxes);
    for (std::size_t begin = 0; begin < _items.size();) {
        std::size_t end = begin + 1;
        while (end < _items.size() && _items[end].row == _items[begin].row)
            ++end;
        SweepRow(begin, end, pairs);
        begin = end;
    }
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
    _inverseRowHeight = 1.0f / std::max(*median * RowsPerMedianExtent, MinRowHeight);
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
    return Item{b.min.x, b.max.x, b.min.y,           b.max.y,   b.min.z,   b.max.z,          row,
                i,       box.key, box.contactLayers, box.layer, box.flags, row == span.first};
}

void Broadphase::RefreshItems(const std::vector<Box>& boxes,
                              const std::vector<std::uint32_t>& boxOfKey) {
    _seen.assign(boxes.size(), 0);
    _missing.resize(boxes.size());
    auto boxOf = [&](std::size_t k) {
        const std::uint32_t key = _items[k].key;
        return key < boxOfKey.size() ? boxOfKey[key] : NoBox;
    };
    auto less = [](const Item& a, const Item& b) { return RowOrder(a, b); };
    // Last step's items, in their order, for the rows their boxes still cover, each
    // sorted in among those before it as it is refreshed: most have not moved past a
    // neighbour, so this insertion sort is linear. When too much has moved (a crowd
    // teleported), one full sort at the end is cheaper. The boxes lie in the caller's
    // order, so each is asked for a little ahead of its use.
    constexpr std::size_t Ahead = 8;
    const std::size_t budget = 4 * _items.size() + 256;
    std::size_t moves = 0;
    std::size_t kept = 0;
    for (std::size_t k = 0; k < _items.size(); ++k) {
        if (k + Ahead < _items.size()) {
            const std::uint32_t ahead = boxOf(k + Ahead);
            if (ahead != NoBox)
                __builtin_prefetch(&boxes[ahead]);
        }
        const std::uint32_t i = boxOf(k);
        if (i == NoBox)
            continue;
        const std::int32_t row = _items[k].row;
        const Span span = SpanOf(boxes[i].bounds);
        if (span.large || row < span.first || row > span.last)
            continue;
        if (_seen[i] == 0) {
            _seen[i] = 1;
            _missing[i] = AllRows(span.first, span.last);
        }
        const std::uint64_t bit = std::uint64_t{1} << (row - span.first);
        if ((_missing[i] & bit) == 0)
            continue;
        _missing[i] &= ~bit;
        const Item item = ItemOf(boxes, i, row, span);
        std::size_t j = kept++;
        if (moves <= budget) {
            for (; j > 0 && less(item, _items[j - 1]); --j, ++moves)
                _items[j] = _items[j - 1];
        }
        _items[j] = item;
    }
    _items.resize(kept);
    if (moves > budget)
        std::sort(_items.begin(), _items.end(), less);
}

void Broadphase::AddArrivals(const std::vector<Box>& boxes) {
    // The rows boxes have newly come to cover, and the large boxes, which last step's
    // items never name.
    _arrivals.clear();
    _large.clear();
    for (std::uint32_t i = 0; i < boxes.size(); ++i) {
        if (_seen[i] != 0 && _missing[i] == 0)
            continue;
        const Span span = SpanOf(boxes[i].bounds);
        if (span.large) {
            _large.push_back(i);
            _seen[i] = LargeMark;
            continue;
        }
        const std::uint64_t missing = _seen[i] != 0 ? _missing[i] : AllRows(span.first, span.last);
        for (std::int32_t row = span.first; row <= span.last; ++row) {
            if ((missing & (std::uint64_t{1} << (row - span.first))) != 0)
                _arrivals.push_back(ItemOf(boxes, i, row, span));
        }
    }
    if (_arrivals.empty())
        return;
    // Merged in from the back, in place.
    auto less = [](const Item& a, const Item& b) { return RowOrder(a, b); };
    std::sort(_arrivals.begin(), _arrivals.end(), less);
    std::size_t from = _items.size();
    std::size_t arrival = _arrivals.size();
    _items.resize(_items.size() + _arrivals.size());
    for (std::size_t to = _items.size(); arrival > 0;) {
        if (from > 0 && less(_arrivals[arrival - 1], _items[from - 1]))
            _items[--to] = _items[--from];
        else
            _items[--to] = _arrivals[--arrival];
    }
}

void Broadphase::SweepRow(std::size_t begin, std::size_t end,
                          std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) const {
    for (std::size_t i = begin; i < end; ++i) {
        const Item& a = _items[i];
        for (std::size_t j = i + 1; j < end && _items[j].minX <= a.maxX; ++j) {
            const Item& b = _items[j];
            // Two boxes that both began in earlier rows met in the later of those.
            if (!a.starts && !b.starts)
                continue;
            if (a.minZ > b.maxZ || b.minZ > a.maxZ || a.minY > b.maxY || b.minY > a.maxY)
                continue;
            if (!MayMeet(a.flags, a.layer, a.contactLayers, b.flags, b.layer, b.contactLayers))
                continue;
            pairs.emplace_back(a.box, b.box);
        }
    }
}

void Broadphase::MeetLarge(const std::vector<Box>& boxes,
                           std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) const {
    for (std::uint32_t p : _large) {
        const Box& big = boxes[p];
        for (std::uint32_t q = 0; q < boxes.size(); ++q) {
            const Box& other = boxes[q];
            // Two large ones meet once, from the lower index.
            if (q == p || (_seen[q] == LargeMark && q < p))
                continue;
            if (MayMeet(big, other) && big.bounds.Intersects(other.bounds))
                pairs.emplace_back(p, q);
        }
    }
}

}  // namespace engine
