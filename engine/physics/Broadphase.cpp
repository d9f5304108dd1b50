#include "engine/physics/Broadphase.h"

#include <algorithm>
#include <cmath>
#include <iterator>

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

// Items go by layer, then row, then lowest x.
bool RowOrder(const auto& a, const auto& b) {
    if (a.layer != b.layer)
        return a.layer < b.layer;
    if (a.row != b.row)
        return a.row < b.row;
    if (a.minX != b.minX)
        return a.minX < b.minX;
    return a.key < b.key;
}

}  // namespace

void Broadphase::Grow(std::uint32_t key) {
    if (key < _state.size())
        return;
    const std::size_t size = std::size_t{key} + 1;
    _keyed.resize(size);
    _state.resize(size, 0);
    _changedAt.resize(size, 0);
}

void Broadphase::MarkChanged(std::uint32_t key) {
    if ((_state[key] & ChangedBox) == 0) {
        _state[key] |= ChangedBox;
        _changed.push_back(key);
    }
}

void Broadphase::Set(std::uint32_t key, const Box& box) {
    Grow(key);
    // The caller may hand over every box again (when anything changed what takes part); a
    // box handed over as it was is no change, so a still one stays still.
    if (Has(key)) {
        const Box& was = _keyed[key].box;
        if (was.bounds.min == box.bounds.min && was.bounds.max == box.bounds.max &&
            was.contactLayers == box.contactLayers && was.layer == box.layer &&
            was.flags == box.flags)
            return;
    }
    // Items are kept by layer first: a box that changes layer gets all of its items anew.
    if (_keyed[key].box.layer != box.layer)
        _state[key] |= NewLayer;
    _keyed[key].box = box;
    if ((_state[key] & HasBox) == 0) {
        _state[key] |= HasBox;
        ++_count;
    }
    MarkChanged(key);
}

void Broadphase::Remove(std::uint32_t key) {
    if (!Has(key))
        return;
    _state[key] &= static_cast<std::uint8_t>(~HasBox);
    --_count;
    MarkChanged(key);
}

void Broadphase::FindPairs(std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) {
    pairs.clear();
    // With fewer than two boxes there is nothing to meet; the changes wait for the next
    // step that has some.
    if (_count < 2)
        return;
    ++_step;
    ChooseRowHeight();
    FindArrivals();
    DropStill();
    _candidates.clear();
    RefreshItems();
    Settle();
    SweepAcross(_items, _movingLayers, _candidates);
    SweepBetween(_items, _movingLayers, _still, _stillLayers, _candidates);
    MeetCandidates(pairs);
    pairs.insert(pairs.end(), _stillPairs.begin(), _stillPairs.end());
    MeetLarge(pairs);
}

void Broadphase::ChooseRowHeight() {
    // The median of an even sample is as good as the true one for sizing rows, and costs
    // the same for any number of colliders.
    constexpr std::size_t MaxSample = 1024;
    const std::size_t stride = std::max<std::size_t>(1, _keyed.size() / MaxSample);
    _extents.clear();
    auto sample = [this](std::size_t key) {
        if (Has(static_cast<std::uint32_t>(key))) {
            const glm::vec3 size = _keyed[key].box.bounds.Size();
            _extents.push_back(std::max(size.x, size.z));
        }
    };
    for (std::size_t key = 0; key < _keyed.size(); key += stride)
        sample(key);
    // The keys in use may all fall between the sampled ones.
    if (_extents.empty()) {
        for (std::size_t key = 0; key < _keyed.size(); ++key)
            sample(key);
    }
    auto median = _extents.begin() + static_cast<std::ptrdiff_t>(_extents.size() / 2);
    std::nth_element(_extents.begin(), median, _extents.end());
    const float height = std::max(*median * RowsPerMedianExtent, MinRowHeight);
    // Rows need not be exact; keeping them while the colliders stay much the same keeps
    // last step's items valid. New rows start the order afresh, with every box new.
    if (height * RowHeightSlack >= _rowHeight && height <= _rowHeight * RowHeightSlack)
        return;
    _rowHeight = height;
    _inverseRowHeight = 1.0f / height;
    _items.clear();
    _still.clear();
    _stillLayers.clear();
    _stillPairs.clear();
    _large.clear();
    for (std::uint32_t key = 0; key < _state.size(); ++key) {
        _keyed[key].span = NoRows;
        _state[key] &= static_cast<std::uint8_t>(~StillBox);
        if (Has(key))
            MarkChanged(key);
    }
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

Broadphase::Item Broadphase::ItemOf(std::uint32_t key, std::int32_t row, const Span& span) const {
    const Box& box = _keyed[key].box;
    const Bounds& b = box.bounds;
    return Item{.minX = b.min.x,
                .maxX = b.max.x,
                .minZ = b.min.z,
                .maxZ = b.max.z,
                .row = row,
                .key = key,
                .contactLayers = box.contactLayers,
                .layer = box.layer,
                .flags = box.flags,
                .starts = row == span.first};
}

void Broadphase::FindArrivals() {
    // The rows each changed box newly covers, and the boxes that became large or stopped
    // being so.
    _arrivals.clear();
    for (const std::uint32_t key : _changed) {
        const Span next = Has(key) ? SpanOf(_keyed[key].box.bounds) : NoRows;
        _keyed[key].next = next;
        const Span& last = _keyed[key].span;
        // A still box that changed moves back to the moving rows, where it has no items.
        const bool wasStill = (_state[key] & StillBox) != 0;
        if (wasStill) {
            _state[key] &= static_cast<std::uint8_t>(~StillBox);
            _stillDropped = true;
        }
        const bool anew = wasStill || (_state[key] & NewLayer) != 0;
        if (next.large != last.large) {
            const auto at = std::lower_bound(_large.begin(), _large.end(), key);
            if (next.large) {
                _large.insert(at, key);
            } else if (at != _large.end() && *at == key) {
                _large.erase(at);
            }
        }
        for (std::int32_t row = next.first; !next.large && row <= next.last; ++row) {
            if (anew || !last.Has(row))
                _arrivals.push_back(ItemOf(key, row, next));
        }
    }
    std::sort(_arrivals.begin(), _arrivals.end(),
              [](const Item& a, const Item& b) { return RowOrder(a, b); });
}

void Broadphase::DropStill() {
    if (!_stillDropped)
        return;
    _stillDropped = false;
    auto still = [this](std::uint32_t key) { return (_state[key] & StillBox) != 0; };
    std::erase_if(_still, [&](const Item& item) { return !still(item.key); });
    std::erase_if(_stillPairs,
                  [&](const auto& pair) { return !still(pair.first) || !still(pair.second); });
    FindLayers(_still, _stillLayers);
}

void Broadphase::RefreshItems() {
    auto less = [](const Item& a, const Item& b) { return RowOrder(a, b); };
    // Last step's items, in their order, for the rows their boxes still cover, with the
    // arrivals merged in; each is sorted in among those before it: most have not moved
    // past a neighbour, so this insertion sort is linear. When too much has moved (a crowd
    // teleported), one full sort at the end is cheaper. An item whose box did not change
    // stays as it is; the boxes of the others are asked for a little ahead of their use.
    //
    // Items come in row by row, each layer's rows in turn (an item keeps its layer and row,
    // as a box that changes layer gets all of its items anew, and both last step's items
    // and the arrivals are in that order), and none is ever sorted in before an earlier
    // row; so a row is final, and swept while it is still in the cache, once the next one
    // begins.
    constexpr std::size_t Ahead = 8;
    const std::size_t budget = 4 * (_items.size() + _arrivals.size()) + 256;
    std::size_t moves = 0;
    std::size_t rowBegin = 0;
    _refreshed.clear();
    auto insert = [&](const Item& item) {
        if (moves <= budget && !_refreshed.empty() && !SameBand(item, _refreshed.back())) {
            SweepRow(_refreshed, rowBegin, _refreshed.size(), _candidates);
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
    _settling.clear();
    for (std::size_t k = 0; k < _items.size(); ++k) {
        if (k + Ahead < _items.size()) {
            const std::uint32_t ahead = _items[k + Ahead].key;
            if ((_state[ahead] & ChangedBox) != 0) {
                __builtin_prefetch(&_keyed[ahead]);
            }
        }
        const Item& old = _items[k];
        Item item = old;
        std::uint8_t& state = _state[old.key];
        if ((state & ChangedBox) != 0) {
            const Span& span = _keyed[old.key].next;
            if (!span.Has(old.row) || (state & NewLayer) != 0)
                continue;
            item = ItemOf(old.key, old.row, span);
        } else if (old.starts && _step - _changedAt[old.key] >= StillSteps) {
            // Its first row comes first, so all of its items follow it to the still rows.
            state |= StillBox;
        }
        if ((state & StillBox) != 0) {
            _settling.push_back(item);
            continue;
        }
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
    SweepRows(_refreshed, rowBegin, _refreshed.size(), _candidates);
    _items.swap(_refreshed);
    for (const std::uint32_t key : _changed) {
        _keyed[key].span = _keyed[key].next;
        _state[key] &= static_cast<std::uint8_t>(~(ChangedBox | NewLayer));
        _changedAt[key] = _step;
    }
    _changed.clear();
    FindLayers(_items, _movingLayers);
}

void Broadphase::Settle() {
    if (_settling.empty())
        return;
    // The boxes that became still meet each other and the boxes still before them once
    // here; those pairs hold until one of the two changes.
    _settled.clear();
    FindLayers(_settling, _settlingLayers);
    SweepRows(_settling, 0, _settling.size(), _settled);
    SweepAcross(_settling, _settlingLayers, _settled);
    SweepBetween(_settling, _settlingLayers, _still, _stillLayers, _settled);
    for (const auto& [p, q] : _settled) {
        if (MeetFully(p, q))
            _stillPairs.emplace_back(p, q);
    }
    _merged.clear();
    std::merge(_still.begin(), _still.end(), _settling.begin(), _settling.end(),
               std::back_inserter(_merged),
               [](const Item& a, const Item& b) { return RowOrder(a, b); });
    _still.swap(_merged);
    FindLayers(_still, _stillLayers);
}

void Broadphase::MeetInRow(const Item& a, const Item& b, KeyPairs& out) {
    // Two boxes that both began in earlier rows met in the later of those.
    if (!a.starts && !b.starts)
        return;
    const std::uint8_t flags = a.flags | b.flags;
    if ((flags & TriggerFlag) == 0 || (flags & DetectsFlag) == 0)
        return;
    if (a.minZ > b.maxZ || b.minZ > a.maxZ)
        return;
    if (!Collider::LayersMeet(a.layer, a.contactLayers, b.layer, b.contactLayers))
        return;
    out.emplace_back(a.key, b.key);
}

void Broadphase::SweepRows(const std::vector<Item>& items, std::size_t begin, std::size_t end,
                           KeyPairs& out) {
    for (std::size_t first = begin; first < end;) {
        std::size_t last = first + 1;
        while (last < end && SameBand(items[last], items[first]))
            ++last;
        SweepRow(items, first, last, out);
        first = last;
    }
}

void Broadphase::SweepRow(const std::vector<Item>& items, std::size_t begin, std::size_t end,
                          KeyPairs& out) {
    // One layer's items of one row: none meet unless one of them makes contacts with the
    // layer itself (a crowd of slimes makes none).
    std::uint32_t contacts = 0;
    for (std::size_t i = begin; i < end; ++i)
        contacts |= items[i].contactLayers;
    if (begin == end || ((contacts >> items[begin].layer) & 1u) == 0)
        return;
    for (std::size_t i = begin; i < end; ++i) {
        const Item& a = items[i];
        for (std::size_t j = i + 1; j < end && items[j].minX <= a.maxX; ++j)
            MeetInRow(a, items[j], out);
    }
}

void Broadphase::FindLayers(const std::vector<Item>& items, std::vector<Layer>& layers) {
    layers.clear();
    for (std::size_t k = 0; k < items.size(); ++k) {
        const Item& item = items[k];
        if (layers.empty() || layers.back().layer != item.layer)
            layers.push_back({item.layer, 0, k, k});
        layers.back().end = k + 1;
        layers.back().contacts |= item.contactLayers;
    }
}

bool Broadphase::LayersMayMeet(const Layer& a, const Layer& b) {
    return Collider::LayersMeet(a.layer, a.contacts, b.layer, b.contacts);
}

void Broadphase::SweepAcross(const std::vector<Item>& items, const std::vector<Layer>& layers,
                             KeyPairs& out) {
    for (std::size_t a = 0; a < layers.size(); ++a) {
        for (std::size_t b = a + 1; b < layers.size(); ++b) {
            if (LayersMayMeet(layers[a], layers[b]))
                SweepPair(items, layers[a], items, layers[b], out);
        }
    }
}

void Broadphase::SweepBetween(const std::vector<Item>& a, const std::vector<Layer>& aLayers,
                              const std::vector<Item>& b, const std::vector<Layer>& bLayers,
                              KeyPairs& out) {
    for (const Layer& x : aLayers) {
        for (const Layer& y : bLayers) {
            if (LayersMayMeet(x, y))
                SweepPair(a, x, b, y, out);
        }
    }
}

void Broadphase::SweepPair(const std::vector<Item>& a, const Layer& aLayer,
                           const std::vector<Item>& b, const Layer& bLayer, KeyPairs& out) {
    // Two runs of items, each by row, then lowest x, walked together row by row. Within a
    // row the item that comes first meets the other run's items of its row that begin
    // before it ends, so each pair is seen once, by whichever of the two begins first.
    std::size_t i = aLayer.begin;
    std::size_t j = bLayer.begin;
    const std::size_t aEnd = aLayer.end;
    const std::size_t bEnd = bLayer.end;
    while (i < aEnd && j < bEnd) {
        const Item& x = a[i];
        const Item& y = b[j];
        if (x.row != y.row) {
            if (x.row < y.row) {
                ++i;
            } else {
                ++j;
            }
        } else if (x.minX <= y.minX) {
            for (std::size_t k = j; k < bEnd && b[k].row == x.row && b[k].minX <= x.maxX; ++k)
                MeetInRow(x, b[k], out);
            ++i;
        } else {
            for (std::size_t k = i; k < aEnd && a[k].row == y.row && a[k].minX <= y.maxX; ++k)
                MeetInRow(y, a[k], out);
            ++j;
        }
    }
}

bool Broadphase::MeetFully(std::uint32_t p, std::uint32_t q) const {
    const Bounds& a = _keyed[p].box.bounds;
    const Bounds& b = _keyed[q].box.bounds;
    return a.min.y <= b.max.y && b.min.y <= a.max.y && MayMeet(_keyed[p].box, _keyed[q].box);
}

void Broadphase::MeetCandidates(std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) const {
    // The rest of both boxes is asked for a little ahead of its use.
    constexpr std::size_t Ahead = 8;
    for (std::size_t k = 0; k < _candidates.size(); ++k) {
        if (k + Ahead < _candidates.size()) {
            __builtin_prefetch(&_keyed[_candidates[k + Ahead].first]);
            __builtin_prefetch(&_keyed[_candidates[k + Ahead].second]);
        }
        const auto [p, q] = _candidates[k];
        if (MeetFully(p, q))
            pairs.emplace_back(p, q);
    }
}

void Broadphase::MeetLarge(std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) const {
    for (std::uint32_t p : _large) {
        const Box& big = _keyed[p].box;
        for (std::uint32_t q = 0; q < _keyed.size(); ++q) {
            // Two large ones meet once, from the lower key.
            if (q == p || !Has(q) || (_keyed[q].span.large && q < p))
                continue;
            const Box& other = _keyed[q].box;
            if (MayMeet(big, other) && big.bounds.Intersects(other.bounds))
                pairs.emplace_back(p, q);
        }
    }
}

}  // namespace engine
