#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/physics/Bounds.h"
#include "engine/physics/Collider.h"

namespace engine {

// Finds the pairs of boxes that intersect among the colliders of one physics step.
//
// The ground plane (x, z) is cut into rows along z, a few typical colliders high. Every box
// joins the rows it covers, and within a row the boxes are swept along x in the order of
// their lowest x, so each box meets only the boxes of its row whose x-ranges reach it. A
// pair is tested only in the row where the later-starting of the two begins, so it is
// found once. The cost grows with the boxes and the pairs that meet in a row, never with
// empty space or a fixed grid; the farm is flat, so rows in the height would separate
// nothing.
//
// Each layer has rows of its own, and two layers' rows are swept together only when their
// boxes make contacts with each other: a dense crowd of slimes, which make none among
// themselves, is never swept against itself.
//
// The boxes are kept from one step to the next, each under a key the caller chooses (the
// collider's slot), and the caller hands over only the boxes that changed. Rows stay
// sorted by lowest x between steps: most colliders move a little, so re-sorting is an
// almost free insertion sort, and neighbours sit next to each other in memory while they
// are swept. A box that covers many cells (a ground-sized trigger) is tested against every
// other box instead.
//
// Most of a farm stands still (fences, plots, trees, sleeping slimes). A box that has not
// changed for StillSteps steps moves to a second, still set of rows: it is no longer
// copied or re-sorted, the moving boxes are swept against it, and its pairs with other
// still boxes are found once and kept until one of the two changes.
class Broadphase {
public:
    // Steps without a change before a box counts as still; a box that stops for a moment
    // stays with the moving ones, as moving between the sets costs a pass over the still
    // rows.
    static constexpr std::uint32_t StillSteps = 16;

    static constexpr std::uint8_t TriggerFlag = 1;
    static constexpr std::uint8_t DetectsFlag = 2;  // has a body that detects collisions

    struct Box {
        Bounds bounds;
        std::uint32_t contactLayers;
        std::uint8_t layer;
        std::uint8_t flags;
    };

    // Whether two boxes may make contacts at all, before their volumes are looked at: at
    // least one is a trigger, at least one detects collisions, and their layers meet.
    static bool MayMeet(const Box& a, const Box& b) {
        const std::uint8_t both = a.flags | b.flags;
        return (both & TriggerFlag) != 0 && (both & DetectsFlag) != 0 &&
               Collider::LayersMeet(a.layer, a.contactLayers, b.layer, b.contactLayers);
    }

    // The key's box from now on, new or changed; the bounds must be finite. Keys should be
    // small numbers, reused when free: the broadphase keeps a few bytes for every key up to
    // the largest.
    void Set(std::uint32_t key, const Box& box);
    // The key has no box from now on.
    void Remove(std::uint32_t key);
    bool Has(std::uint32_t key) const { return key < _state.size() && (_state[key] & HasBox) != 0; }
    // The key's box; only while Has(key).
    const Box& BoxOf(std::uint32_t key) const { return _keyed[key].box; }
    std::size_t Count() const { return _count; }

    // Replaces `pairs` with every pair of keys whose boxes intersect (touching counts) and
    // may meet, each pair once, in no particular order.
    void FindPairs(std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs);

private:
    // A box's place in one row: what the sweep reads of it, copied into row order so the
    // sweep reads memory in sequence. It is kept small, as every step streams all of them
    // through the cache; the rest of a box is looked up for the few pairs whose ground
    // rectangles meet. It lives from step to step while its box covers the row, so a box
    // moving into the next row keeps its old item and gains one there.
    struct Item {
        float minX;
        float maxX;
        float minZ;
        float maxZ;
        std::int32_t row;
        std::uint32_t key;
        // The layers, so pairs whose layers make no contacts (a crowd of slimes) are left
        // in the sweep.
        std::uint32_t contactLayers;
        std::uint8_t layer;
        std::uint8_t flags;
        bool starts;  // the box begins in this row
    };
    // The rows a box covers; a large box joins none, nor does a key without a box.
    struct Span {
        std::int32_t first;
        std::int32_t last;
        bool large;

        bool Has(std::int32_t row) const { return !large && first <= row && row <= last; }
    };
    static constexpr Span NoRows{1, 0, false};
    static constexpr std::uint8_t HasBox = 1;
    static constexpr std::uint8_t ChangedBox = 2;  // set or removed since the last step
    static constexpr std::uint8_t StillBox = 4;    // its items are in the still rows
    static constexpr std::uint8_t NewLayer = 8;    // its layer changed since the last step

    void Grow(std::uint32_t key);
    void MarkChanged(std::uint32_t key);
    void ChooseRowHeight();
    std::int32_t RowOf(float coordinate) const;
    Span SpanOf(const Bounds& bounds) const;
    Item ItemOf(std::uint32_t key, std::int32_t row, const Span& span) const;
    using KeyPairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    void FindArrivals();
    void DropStill();
    void RefreshItems();
    void Settle();
    static void SweepRows(const std::vector<Item>& items, std::size_t begin, std::size_t end,
                          KeyPairs& out);
    static void SweepRow(const std::vector<Item>& items, std::size_t begin, std::size_t end,
                         KeyPairs& out);
    // A run of items of one layer, and the layers its items make contacts with.
    struct Layer {
        std::uint8_t layer;
        std::uint32_t contacts;
        std::size_t begin;
        std::size_t end;
    };
    static bool SameBand(const Item& a, const Item& b) {
        return a.layer == b.layer && a.row == b.row;
    }
    static void FindLayers(const std::vector<Item>& items, std::vector<Layer>& layers);
    static bool LayersMayMeet(const Layer& a, const Layer& b);
    // The pairs between different layers of one list of items.
    static void SweepAcross(const std::vector<Item>& items, const std::vector<Layer>& layers,
                            KeyPairs& out);
    // The pairs between two lists of items.
    static void SweepBetween(const std::vector<Item>& a, const std::vector<Layer>& aLayers,
                             const std::vector<Item>& b, const std::vector<Layer>& bLayers,
                             KeyPairs& out);
    static void SweepPair(const std::vector<Item>& a, const Layer& aLayer,
                          const std::vector<Item>& b, const Layer& bLayer, KeyPairs& out);
    static void MeetInRow(const Item& a, const Item& b, KeyPairs& out);
    bool MeetFully(std::uint32_t p, std::uint32_t q) const;
    void MeetCandidates(std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) const;
    void MeetLarge(std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) const;

    // By key, in one cache line: a changed box is read from all over them, in row order.
    struct alignas(64) Keyed {
        Box box;
        // The rows the box covered at the last step, and so has items in.
        Span span = NoRows;
        // The rows a changed box covers now; read only for changed keys.
        Span next = NoRows;
    };
    std::vector<Keyed> _keyed;
    // By key, apart from the rest, as every item looks it up: HasBox, ChangedBox, StillBox,
    // NewLayer.
    std::vector<std::uint8_t> _state;
    // By key: the step its box last changed.
    std::vector<std::uint32_t> _changedAt;
    std::uint32_t _step = 0;
    std::size_t _count = 0;
    std::vector<std::uint32_t> _changed;  // the keys marked ChangedBox, each once
    std::vector<std::uint32_t> _large;    // the keys whose boxes are large, ascending

    float _rowHeight = 0.0f;
    float _inverseRowHeight = 1.0f;
    // The items of the moving boxes and of the still ones, each by layer, then row, then
    // lowest x; kept from the last step.
    std::vector<Item> _items;
    std::vector<Item> _still;
    // Where each layer's items lie in the moving and the still ones.
    std::vector<Layer> _movingLayers;
    std::vector<Layer> _stillLayers;
    // The pairs of two still boxes that meet, each once.
    KeyPairs _stillPairs;
    bool _stillDropped = false;  // a still box changed: its items and pairs must go
    // Per-step scratch, kept to reuse its memory.
    std::vector<float> _extents;
    std::vector<Item> _arrivals;
    std::vector<Item> _refreshed;
    std::vector<Item> _settling;  // the items of the boxes that became still this step
    std::vector<Layer> _settlingLayers;
    std::vector<Item> _merged;
    // Pairs of keys whose ground rectangles meet and whose flags and layers let them meet.
    KeyPairs _candidates;
    KeyPairs _settled;
};

}  // namespace engine
