// Scratch of a search that climbs a hierarchy: per rank of the hierarchy,
// the cheapest cost found, where it came from, and the hops on it. A query
// keeps two, one per direction, so that its runs reuse them.
#pragma once

#include "graph/store/containers.h"

namespace graph {

// What a climb knows of the ranks, one table per field: relaxing an arc
// reads and writes the costs and the ranks reached from, and a route's
// climbs read nothing else, so those two tables stay dense in the cache.
struct climb_side {
    // Valid for ranks marked; every mark is 0 between runs.
    growable_array<int64_t> costs;     // the cheapest cost found
    growable_array<uint32_t> preds;    // the rank below it came from, or UINT32_MAX at a start
    growable_array<uint16_t> hops;     // edges on that path, kept only by climbs that count them
    growable_array<uint8_t> marks;     // 1 while listed in `visited`
    growable_array<uint32_t> visited;  // the ranks marked
};

// A hierarchy arc of a route being unpacked, and flags: which way it is
// walked, and whether it stands for one edge.
struct unpack_entry {
    uint32_t arc;
    uint32_t flags;
};

// One edge of an unpacked route: the edge, the node it leads to and its
// step cost.
struct path_step {
    int64_t cost;
    uint32_t edge;
    uint32_t node;
};

// What a route needs besides the two sides: the route unpacked into edges.
struct climb_scratch {
    climb_side ahead;
    climb_side behind;
    growable_array<path_step> path;
    growable_array<unpack_entry> unpack_level;  // the route's arcs, halved in turn
    growable_array<unpack_entry> unpack_next;
    growable_array<uint32_t> arc_path;
    // Ranks the last route's climbs met, a rank met by both counting twice.
    uint64_t met;
};

// Sizes the side to `ranks` entries, all unseen.
inline void climb_prepare(climb_side& side, uint32_t ranks) {
    if (side.marks.count == ranks) return;
    array_resize(side.costs, ranks);
    array_resize(side.preds, ranks);
    array_resize(side.hops, ranks);
    array_resize(side.marks, ranks);
}

// Unmarks what the last climb marked.
inline void climb_clear(climb_side& side) {
    for (uint32_t i = 0; i < side.visited.count; ++i) side.marks.data[side.visited.data[i]] = 0;
    side.visited.count = 0;
}

inline uint64_t climb_side_bytes(const climb_side& side) {
    return uint64_t{side.costs.capacity} * 8 + uint64_t{side.preds.capacity} * 4 + uint64_t{side.hops.capacity} * 2 +
           side.marks.capacity + uint64_t{side.visited.capacity} * 4;
}

inline void climb_side_release(climb_side& side) {
    array_release(side.costs);
    array_release(side.preds);
    array_release(side.hops);
    array_release(side.marks);
    array_release(side.visited);
}

inline uint64_t climb_scratch_bytes(const climb_scratch& scratch) {
    return climb_side_bytes(scratch.ahead) + climb_side_bytes(scratch.behind) +
           uint64_t{scratch.path.capacity} * sizeof(path_step) +
           uint64_t{scratch.unpack_level.capacity + scratch.unpack_next.capacity} * sizeof(unpack_entry) +
           uint64_t{scratch.arc_path.capacity} * 4;
}

inline void climb_scratch_release(climb_scratch& scratch) {
    climb_side_release(scratch.ahead);
    climb_side_release(scratch.behind);
    array_release(scratch.path);
    array_release(scratch.unpack_level);
    array_release(scratch.unpack_next);
    array_release(scratch.arc_path);
}

}  // namespace graph
