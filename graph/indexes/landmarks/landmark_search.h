// Routes led by the landmark index: the bound it gives towards a few
// targets, and the A* and bidirectional searches that use it.
#pragma once

#include "graph/indexes/landmarks/landmarks.h"

namespace graph {

// Landmarks a run consults per target: the ones whose bound between the
// start and the target is largest.
constexpr uint32_t kActiveLandmarks = 8;
constexpr uint32_t kLandmarkTargetLimit = GRAPH_GRAPH_ROUTE_LANDMARK_TARGET_LIMIT;

// The bound from a landmark index towards up to kLandmarkTargetLimit
// targets: per node, the smallest over the targets of the largest bound any
// active landmark gives.
struct landmark_potential {
    const uint32_t* cells = nullptr;
    uint32_t columns = 0;
    uint32_t node_slots = 0;
    uint32_t target_count = 0;
    uint32_t term_counts[kLandmarkTargetLimit] = {};
    bound_term terms[kLandmarkTargetLimit][2 * kActiveLandmarks] = {};
    // False when some term reads cells that dropped low bits: the bound then
    // stays below the true cost but may fall by more than a step's cost
    // along an edge, so a search must be ready to settle a node again.
    bool consistent = true;
    // Keep only "no target can be reached from here"; every other bound is 0.
    bool reachability_only = false;
    // One target whose terms all read exact cells, and whose "ahead" terms
    // all have a reached target cell: the common case, which the bound
    // takes without a branch per term (see exact_bound).
    bool single_exact = false;
    struct exact_term {
        uint32_t column;
        uint32_t behind;  // 1 for a "behind" term: an unreached cell there cuts the node off
        int64_t sign;     // -1 ahead (target cell less this one), +1 behind
        int64_t target_cell;
    };
    exact_term exact[2 * kActiveLandmarks] = {};
    uint32_t exact_count = 0;

    // The bound of one target from exact terms. An "ahead" term's difference
    // is target_cell - cell: an unreached cell (the largest value) makes it
    // negative, which the maximum with 0 drops, as term_bound does. A
    // "behind" term's unreached cell means no route.
    int64_t exact_bound(const uint32_t* row) const {
        int64_t bound = 0;
        uint32_t cut = 0;
        for (uint32_t k = 0; k < exact_count; ++k) {
            const int64_t cell = row[exact[k].column];
            const int64_t difference = exact[k].sign * (cell - exact[k].target_cell);
            cut |= exact[k].behind & static_cast<uint32_t>(cell == kUnreachedCell);
            bound = difference > bound ? difference : bound;
        }
        return cut != 0 ? kNoRoute : bound;
    }

    int64_t operator()(uint32_t node) const {
        // A slot the graph gained after the build has no row.
        if (node >= node_slots) return 0;
        const uint32_t* row = cells + uint64_t{node} * columns;
        if (single_exact) {
            const int64_t bound = exact_bound(row);
            if (bound == kNoRoute) return kNoRoute;
            return reachability_only ? 0 : bound;
        }
        int64_t nearest = kNoRoute;
        for (uint32_t t = 0; t < target_count; ++t) {
            int64_t bound = 0;
            for (uint32_t k = 0; k < term_counts[t]; ++k) {
                const int64_t term = term_bound(terms[t][k], row[terms[t][k].column]);
                if (term > bound) bound = term;
            }
            if (bound < nearest) nearest = bound;
        }
        if (nearest == kNoRoute) return kNoRoute;
        if (reachability_only) return 0;
        return nearest < kBoundCeiling ? nearest : kBoundCeiling;
    }

    void prefetch(uint32_t node) const {
        if (node < node_slots) __builtin_prefetch(cells + uint64_t{node} * columns);
    }
};

// Why the index cannot serve a run over `graph` with these arguments and
// route flags (a GRAPH_GRAPH_FALLBACK_* reason), or FALLBACK_NONE when it
// can. A node hook only adds to a path's cost or bars it, which keeps every
// bound below the true cost; an edge hook may lower a step anywhere, also
// where a goal-directed search never looks, unless the caller promises it
// never does (HOOKS_NEVER_LOWER).
uint32_t landmarks_unusable(const graph_graph_landmarks_t& index, const graph_graph_t& graph,
                            const graph_graph_query_args_t& run, uint32_t flags);

// True when every cell holds an exact cost. Bounds from cells that dropped
// low bits stay below the true cost but can fall by more than an edge's cost
// along it, which a search that settles each node once cannot take.
bool landmarks_cells_exact(const graph_graph_landmarks_t& index);

// Sets up the potential towards `targets` for a search that starts at
// `start` (0 when there is none in the index), in the run's direction:
// towards the targets along the edges, or in reverse mode against them.
void landmark_potential_init(landmark_potential& potential, const graph_graph_landmarks_t& index,
                             const uint32_t* targets, uint32_t target_count, uint32_t start, bool reverse);

// A* from the run's starts towards `targets` (marked in the query as
// drain_to_targets reads them) under the landmark bound. Where the bound
// reads cells that dropped low bits, nodes are settled again when their cost
// falls, so that a target is final when it leaves the frontier.
search_end astar_landmarks(graph_graph_query_t& query, const graph_graph_query_args_t& args,
                           const graph_graph_landmarks_t& index, const uint32_t* targets, uint32_t target_count);

// Bidirectional landmark search from the run's one start to `target`; no
// hooks. Its stop rule needs consistent bounds: with reachability_only the
// index only prunes nodes that cannot lie on a route.
search_end bidirectional_landmarks(graph_graph_query_t& query, const graph_graph_query_args_t& args,
                                   const graph_graph_landmarks_t& index, uint32_t target, bool reachability_only);

}  // namespace graph
