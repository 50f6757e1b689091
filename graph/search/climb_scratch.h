// Scratch of a search that climbs a hierarchy: per rank of the hierarchy,
// the cheapest cost found, where it came from, and the hops on it. A query
// keeps two, one per direction, so that its runs reuse them.
#pragma once

#include "graph/store/containers.h"

namespace graph {

// What a climb knows of one rank, kept together so that relaxing an arc
// touches one line.
struct climb_entry {
    int64_t cost;
    uint32_t pred;  // the rank below it was reached from, or UINT32_MAX at a start
    uint32_t arc;   // the arc it was reached by; at a start, the start node
    uint16_t hops;
    uint8_t seen;  // 1 while listed in `visited`
};

struct climb_side {
    // Valid for ranks marked seen; every mark is 0 between runs.
    growable_array<climb_entry> entries;
    growable_array<uint32_t> visited;  // the ranks marked seen
};

// A hierarchy arc still to unpack, and which way.
struct unpack_entry {
    uint32_t arc;
    uint32_t ascending;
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
    growable_array<unpack_entry> unpack_stack;
    growable_array<uint32_t> arc_path;
    // Ranks the last route's climbs met, a rank met by both counting twice.
    uint64_t met;
};

// Sizes the side to `ranks` entries, all unseen.
inline void climb_prepare(climb_side& side, uint32_t ranks) {
    if (side.entries.count != ranks) array_resize(side.entries, ranks);
}

// Unmarks what the last climb marked.
inline void climb_clear(climb_side& side) {
    for (uint32_t i = 0; i < side.visited.count; ++i) side.entries.data[side.visited.data[i]].seen = 0;
    side.visited.count = 0;
}

inline uint64_t climb_side_bytes(const climb_side& side) {
    return uint64_t{side.entries.capacity} * sizeof(climb_entry) + uint64_t{side.visited.capacity} * 4;
}

inline void climb_side_release(climb_side& side) {
    array_release(side.entries);
    array_release(side.visited);
}

inline uint64_t climb_scratch_bytes(const climb_scratch& scratch) {
    return climb_side_bytes(scratch.ahead) + climb_side_bytes(scratch.behind) +
           uint64_t{scratch.path.capacity} * sizeof(path_step) +
           uint64_t{scratch.unpack_stack.capacity} * sizeof(unpack_entry) + uint64_t{scratch.arc_path.capacity} * 4;
}

inline void climb_scratch_release(climb_scratch& scratch) {
    climb_side_release(scratch.ahead);
    climb_side_release(scratch.behind);
    array_release(scratch.path);
    array_release(scratch.unpack_stack);
    array_release(scratch.arc_path);
}

}  // namespace graph
