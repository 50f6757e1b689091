// The goal-directed searches of a route run and the bounds they use.
#pragma once

#include "graph/indexes/landmarks.h"
#include "graph/search/query_object.h"

namespace graph {

// How a goal-directed search ended. Anything but kFinished means its bound
// could not be trusted for this run: the caller searches again without it.
enum class search_end { kFinished, kStepFell, kLargeCost };

// A node whose bound says no target can be reached from it: reached, given
// no record, never pushed. Distinct from kPopped and from any position.
constexpr uint32_t kPruned = UINT32_MAX - 1;

// Costs beyond this, either way, make a goal-directed search give up to the
// plain one, whose sums saturate where these keys would wrap.
constexpr int64_t kGoalCostCeiling = int64_t{1} << 60;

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

    int64_t operator()(uint32_t node) const {
        // A slot the graph gained after the build has no row.
        if (node >= node_slots) return 0;
        const uint32_t* row = cells + uint64_t{node} * columns;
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
};

// Sets up the potential towards `targets` for a search that starts at
// `start` (0 when there is none in the index), in the run's direction:
// towards the targets along the edges, or in reverse mode against them.
void landmark_potential_init(landmark_potential& potential, const graph_graph_landmarks_t& index,
                             const uint32_t* targets, uint32_t target_count, uint32_t start, bool reverse);

// A* from the run's starts until every marked target is settled (marks and
// targets_left as drain_to_targets reads them), with the landmark bound or
// the caller's. Leaves the frontier empty and the position table clear.
// With a bound that is not consistent (the caller's, or landmark cells that
// dropped low bits) a node whose cost falls after it was settled is settled
// again, so that a target is final when it leaves the frontier.
search_end astar_landmarks(graph_graph_query_t& query, const graph_graph_query_args_t& args,
                           const landmark_potential& potential);
search_end astar_caller(graph_graph_query_t& query, const graph_graph_query_args_t& args, graph_graph_potential_fn fn,
                        void* user);

// Bidirectional landmark search from the run's one start to `target`; no
// hooks. Leaves the target's record (and the path to it) as a full run would
// give its cost. Its stop rule needs consistent bounds: with
// reachability_only the index only prunes nodes that cannot lie on a route.
search_end bidirectional_landmarks(graph_graph_query_t& query, const graph_graph_query_args_t& args,
                                   const graph_graph_landmarks_t& index, uint32_t target, bool reachability_only);

// Why `index` cannot serve a route run with these arguments (a
// GRAPH_GRAPH_FALLBACK_* reason), or FALLBACK_NONE when it can.
uint32_t index_unusable(const graph_graph_landmarks_t& index, const graph_graph_t& graph,
                        const graph_graph_route_args_t& args);

}  // namespace graph
