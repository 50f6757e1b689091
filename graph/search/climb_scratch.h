// Scratch of a search that climbs a hierarchy: per rank of the hierarchy,
// the cheapest cost found, where it came from, and the hops on it. A query
// keeps two, one per direction, so that its runs reuse them.
#pragma once

#include "graph/store/containers.h"

namespace graph {

struct climb_side {
    // Valid for ranks marked in `seen`; every mark is 0 between runs.
    growable_array<int64_t> costs;
    growable_array<uint32_t> preds;  // the rank below it was reached from, or UINT32_MAX at a start
    growable_array<uint32_t> arcs;   // the arc it was reached by; at a start, the start node
    growable_array<uint16_t> hops;
    growable_array<uint8_t> seen;
    growable_array<uint32_t> visited;  // the ranks marked in `seen`
};

// What a route needs besides the two sides: the route unpacked into edges.
struct climb_scratch {
    climb_side ahead;
    climb_side behind;
    growable_array<uint32_t> path_edges;
    growable_array<uint64_t> unpack_stack;
    growable_array<uint32_t> arc_path;
};

// Sizes the side to `ranks` entries, all unseen.
inline void climb_prepare(climb_side& side, uint32_t ranks) {
    if (side.seen.count != ranks) {
        array_resize(side.costs, ranks);
        array_resize(side.preds, ranks);
        array_resize(side.arcs, ranks);
        array_resize(side.hops, ranks);
        array_resize(side.seen, ranks);
    }
}

// Unmarks what the last search marked.
inline void climb_clear(climb_side& side) {
    for (uint32_t i = 0; i < side.visited.count; ++i) side.seen.data[side.visited.data[i]] = 0;
    side.visited.count = 0;
}

inline uint64_t climb_side_bytes(const climb_side& side) {
    return uint64_t{side.costs.capacity} * 8 + uint64_t{side.preds.capacity} * 4 + uint64_t{side.arcs.capacity} * 4 +
           uint64_t{side.hops.capacity} * 2 + side.seen.capacity + uint64_t{side.visited.capacity} * 4;
}

inline void climb_side_release(climb_side& side) {
    array_release(side.costs);
    array_release(side.preds);
    array_release(side.arcs);
    array_release(side.hops);
    array_release(side.seen);
    array_release(side.visited);
}

inline uint64_t climb_scratch_bytes(const climb_scratch& scratch) {
    return climb_side_bytes(scratch.ahead) + climb_side_bytes(scratch.behind) +
           uint64_t{scratch.path_edges.capacity} * 4 + uint64_t{scratch.unpack_stack.capacity} * 8 +
           uint64_t{scratch.arc_path.capacity} * 4;
}

inline void climb_scratch_release(climb_scratch& scratch) {
    climb_side_release(scratch.ahead);
    climb_side_release(scratch.behind);
    array_release(scratch.path_edges);
    array_release(scratch.unpack_stack);
    array_release(scratch.arc_path);
}

}  // namespace graph
