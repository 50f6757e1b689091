// The landmark bound towards a run's targets, and the searches it leads.
#include "graph/indexes/landmarks/landmark_search.h"

#include "graph/search/bidirectional_search.h"

namespace graph {
namespace {

// True when no step of the run can cost less than the index assumed: a
// type's factor is at least the build's, or the type is not followed at all.
bool scale_keeps_bounds(const graph_graph_landmarks_t& index, const int64_t* scale) {
    for (uint32_t type = 0; type < GRAPH_GRAPH_TYPE_COUNT; ++type) {
        const int64_t run_factor = scale != nullptr ? scale[type] : GRAPH_GRAPH_SCALE_ONE;
        if (run_factor <= 0) continue;
        const int64_t built = index.factors[type];
        if (built <= 0 || run_factor < built) return false;
    }
    return true;
}

}  // namespace

uint32_t landmarks_unusable(const graph_graph_landmarks_t& index, const graph_graph_t& graph,
                            const graph_graph_query_args_t& run, uint32_t flags) {
    if ((flags & GRAPH_GRAPH_ROUTE_STEPS_MAY_FALL) != 0) return GRAPH_GRAPH_FALLBACK_DECLARED;
    if (!landmarks_current(index, graph)) return GRAPH_GRAPH_FALLBACK_STALE_INDEX;
    // An index over a graph with a negative step holds no landmark.
    if (index.landmark_count == 0) return GRAPH_GRAPH_FALLBACK_STEP_FELL;
    if (!scale_keeps_bounds(index, run.type_cost_scale)) return GRAPH_GRAPH_FALLBACK_SCALE;
    if (run.edge_fn != nullptr && (flags & GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER) == 0) return GRAPH_GRAPH_FALLBACK_HOOKS;
    return GRAPH_GRAPH_FALLBACK_NONE;
}

bool landmarks_cells_exact(const graph_graph_landmarks_t& index) {
    for (uint32_t c = 0; c < index.columns; ++c) {
        if (index.shifts.data[c] != 0) return false;
    }
    return true;
}

void landmark_potential_init(landmark_potential& potential, const graph_graph_landmarks_t& index,
                             const uint32_t* targets, uint32_t target_count, uint32_t start, bool reverse) {
    potential.cells = index.cells.data;
    potential.columns = index.columns;
    potential.node_slots = index.node_slots;
    potential.target_count = target_count;
    potential.consistent = true;
    const uint32_t landmark_count = index.landmark_count;
    for (uint32_t t = 0; t < target_count; ++t) {
        potential.term_counts[t] = 0;
        const uint32_t target = targets[t];
        if (target >= index.node_slots) continue;  // no row: no bound
        const uint32_t* target_row = index.cells.data + uint64_t{target} * index.columns;
        // Each landmark gives two terms. Along the edges the cost from v to t
        // is at least cost(L, t) - cost(L, v) and cost(v, L) - cost(t, L);
        // against them (the cost from t to v) the roles of the columns swap.
        bound_term candidates[2];
        int64_t best_bounds[kActiveLandmarks];
        uint32_t best[kActiveLandmarks];
        uint32_t kept = 0;
        for (uint32_t l = 0; l < landmark_count; ++l) {
            const uint32_t ahead_column = reverse ? to_column(index, l) : from_column(index, l);
            const uint32_t behind_column = reverse ? from_column(index, l) : to_column(index, l);
            int64_t score = 0;
            if (start != 0 && start < index.node_slots) {
                const uint32_t* start_row = index.cells.data + uint64_t{start} * index.columns;
                candidates[0] = {ahead_column, true, index.shifts.data[ahead_column], target_row[ahead_column]};
                candidates[1] = {behind_column, false, index.shifts.data[behind_column], target_row[behind_column]};
                for (const bound_term& term : candidates) {
                    const int64_t b = term_bound(term, start_row[term.column]);
                    if (b > score) score = b;
                }
            }
            // Keep the kActiveLandmarks largest, earliest first on a tie.
            uint32_t slot = kept < kActiveLandmarks ? kept++ : kActiveLandmarks;
            while (slot > 0 && best_bounds[slot - 1] < score) {
                if (slot < kActiveLandmarks) {
                    best_bounds[slot] = best_bounds[slot - 1];
                    best[slot] = best[slot - 1];
                }
                --slot;
            }
            if (slot < kActiveLandmarks) {
                best_bounds[slot] = score;
                best[slot] = l;
            }
        }
        for (uint32_t k = 0; k < kept; ++k) {
            const uint32_t l = best[k];
            if (index.shifts.data[from_column(index, l)] != 0 || index.shifts.data[to_column(index, l)] != 0) {
                potential.consistent = false;
            }
            const uint32_t ahead_column = reverse ? to_column(index, l) : from_column(index, l);
            const uint32_t behind_column = reverse ? from_column(index, l) : to_column(index, l);
            bound_term& ahead = potential.terms[t][potential.term_counts[t]++];
            ahead = {ahead_column, true, index.shifts.data[ahead_column], target_row[ahead_column]};
            // A target that cannot reach the landmark gives the second term
            // nothing to subtract from.
            if (target_row[behind_column] != kUnreachedCell) {
                bound_term& behind = potential.terms[t][potential.term_counts[t]++];
                behind = {behind_column, false, index.shifts.data[behind_column], target_row[behind_column]};
            }
        }
    }
    // The exact form: one target, no cell that dropped bits, no "ahead" term
    // whose target the landmark does not reach.
    potential.single_exact = target_count == 1 && potential.consistent;
    potential.exact_count = 0;
    for (uint32_t k = 0; potential.single_exact && k < potential.term_counts[0]; ++k) {
        const bound_term& term = potential.terms[0][k];
        if (term.shift != 0 || (term.ahead && term.target_cell == kUnreachedCell)) {
            potential.single_exact = false;
            break;
        }
        potential.exact[potential.exact_count++] = {term.column, term.ahead ? 0u : 1u, term.ahead ? -1 : 1,
                                                    static_cast<int64_t>(term.target_cell)};
    }
}

search_end astar_landmarks(graph_graph_query_t& query, const graph_graph_query_args_t& args,
                           const graph_graph_landmarks_t& index, const uint32_t* targets, uint32_t target_count) {
    uint32_t start = 0;
    for (uint64_t i = 0; i < args.start_count && start == 0; ++i) {
        const uint32_t node = args.start_nodes[i];
        if (node != 0 && node < index.node_slots) start = node;
    }
    landmark_potential potential;
    landmark_potential_init(potential, index, targets, target_count, start, args.reverse != 0);
    // A bound built from exact costs is consistent: a settled node is final.
    if (potential.consistent) return astar<false>(query, args, potential);
    return astar<true>(query, args, potential);
}

search_end bidirectional_landmarks(graph_graph_query_t& query, const graph_graph_query_args_t& args,
                                   const graph_graph_landmarks_t& index, uint32_t target, bool reachability_only) {
    const bool reverse = args.reverse != 0;
    const uint32_t start = args.start_nodes[0];
    landmark_potential toward_target;
    landmark_potential toward_start;
    landmark_potential_init(toward_target, index, &target, 1, start, reverse);
    landmark_potential_init(toward_start, index, &start, 1, target, !reverse);
    toward_target.reachability_only = reachability_only;
    toward_start.reachability_only = reachability_only;
    return bidirectional(query, args, toward_target, toward_start, target);
}

}  // namespace graph
