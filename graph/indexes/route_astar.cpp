// A* towards the targets of a route run, with a landmark bound or the
// caller's: the frontier is ordered by cost so far plus the bound, so that
// it settles the nodes that lie towards the targets first.
#include <type_traits>

#include "graph/search/query_frontier.h"
#include "graph/search/query_steps.h"
#include "graph/indexes/route_search.h"

namespace graph {
namespace {

// The caller's bound, held between 0 and kBoundCeiling so that a cost plus
// it never wraps. With steps of 0 or more no cost to a target is below 0, so
// raising a bound to 0 keeps it below the true cost; and a target's is 0,
// since the search ends when a target leaves the frontier, which must be at
// its own cost, not at a cost the caller's bound has lowered.
struct caller_potential {
    graph_graph_potential_fn fn;
    void* user;
    const uint8_t* target_marks;

    int64_t operator()(uint32_t node) const {
        if (target_marks[node] != 0) return 0;
        const int64_t bound = fn(user, node);
        if (bound == kNoRoute) return kNoRoute;
        if (bound > kBoundCeiling) return kBoundCeiling;
        if (bound < 0) return 0;
        return bound;
    }
};

// A node met whose bound carries its cost past the limit: it has its bound
// but no record, and waits for a cheaper path.
constexpr uint32_t kParked = UINT32_MAX - 2;

// Offers `node` a path of `cost`. A node met for the first time gets its
// bound; one from which no target can be reached is pruned for the rest of
// the run, one whose bound carries the cost past the limit is parked until
// a cheaper path comes. With kReopen a settled
// node whose cost falls goes back on the frontier: a caller's bound need not
// be consistent, and without reopening such a bound could fix a node at a
// cost above its cheapest.
template <bool kReopen, class Potential>
[[gnu::always_inline]] inline void offer(graph_graph_query_t& query, const Potential& potential, uint32_t node,
                                         int64_t cost, uint32_t via_edge, uint32_t origin, uint16_t hops) {
    const uint32_t state = query.positions.data[node];
    graph_graph_query_node_t& record = query.results.data[node];
    if (state == 0 || state == kParked) {
        if (state == 0) {
            query.touched.data[query.touched.count++] = node;
            const int64_t bound = potential(node);
            query.estimates.data[node] = bound;
            if (bound == kNoRoute) {
                query.positions.data[node] = kPruned;
                return;
            }
        }
        const int64_t key = cost + query.estimates.data[node];
        if (key > query.max_cost) {
            query.positions.data[node] = kParked;
            return;
        }
        fill_record(record, cost, via_edge, origin, hops);
        frontier_push<false>(query, frontier_entry{node, via_edge, key});
        // Most nodes pushed are popped later; their adjacency entry is the
        // first link of the chain a pop reads.
        __builtin_prefetch(&query.graph->adjacency.data[node]);
        return;
    }
    if (state == kPruned) return;
    if (state == kPopped) {
        if (!kReopen || !(cost < record.cost)) return;
        fill_record(record, cost, via_edge, origin, hops);
        frontier_push<false>(query, frontier_entry{node, via_edge, cost + query.estimates.data[node]});
        return;
    }
    if (!(cost < record.cost)) return;
    fill_record(record, cost, via_edge, origin, hops);
    frontier_lower<false>(frontier_view_of(query), frontier_entry{node, via_edge, cost + query.estimates.data[node]});
}

// Edges of a popped node whose reads are started together.
constexpr uint32_t kChunk = 16;

// Everything offering `node` a path may read: its state, record and bound,
// and for the landmark bound its row of the index.
template <class Potential>
inline void prefetch_state(const graph_graph_query_t& query, const Potential& potential, uint32_t node) {
    __builtin_prefetch(&query.positions.data[node]);
    __builtin_prefetch(&query.results.data[node]);
    __builtin_prefetch(&query.estimates.data[node]);
    if constexpr (std::is_same_v<Potential, landmark_potential>) {
        if (node < potential.node_slots) __builtin_prefetch(potential.cells + uint64_t{node} * potential.columns);
    } else {
        (void)potential;
    }
}

template <bool kScale, bool kEdgeHook, bool kNodeHook, bool kReopen, class Potential>
search_end astar(graph_graph_query_t& query, const graph_graph_query_args_t& args, const Potential& potential) {
    const graph_graph_t& graph = *query.graph;
    const graph_graph_edge_t* const edges = graph.edges.data;
    const graph_graph_adjacency_t* const adjacency = graph.adjacency.data;
    const graph_graph_node_t* const nodes = graph.nodes.data;
    const uint32_t node_slots = query.results.count;
    const int64_t max_cost = query.max_cost;
    const bool reverse = args.reverse != 0;
    search_end end = search_end::kFinished;
    uint64_t settled_count = 0;

    for_each_start(query, args, [&](uint32_t node, int64_t cost) {
        if (cost < -kGoalCostCeiling) {
            end = search_end::kLargeCost;
            return;
        }
        offer<kReopen>(query, potential, node, cost, 0, node, 0);
    });

    while (end == search_end::kFinished && query.frontier.count > 1) {
        uint32_t settled;
        const frontier_entry top = frontier_pop<false>(query, settled);
        ++settled_count;
        const uint32_t n = top.node;
        if (query.target_marks.data[n] != 0) {
            query.target_marks.data[n] = 0;
            if (--query.targets_left == 0) break;
        }
        const graph_graph_query_node_t& popped = query.results.data[n];
        const int64_t cost = popped.cost;
        const uint32_t origin = popped.origin;
        const auto hops = static_cast<uint16_t>(popped.hops + 1);
        const uint32_t* const list = adjacency[n].edges;
        const uint32_t degree = adjacency[n].count;
        for (uint32_t begin = 0; begin < degree && end == search_end::kFinished; begin += kChunk) {
            const uint32_t chunk_end = degree - begin > kChunk ? begin + kChunk : degree;
            // In a large graph nearly every table a step reads is a cache
            // miss: the chunk's edge records are asked for first, then the
            // state of the nodes they lead to, so that the misses overlap.
            for (uint32_t k = begin; k < chunk_end; ++k) __builtin_prefetch(&edges[list[k]]);
            uint32_t fars[kChunk];
            for (uint32_t k = begin; k < chunk_end; ++k) {
                const uint32_t far = far_end(edges[list[k]], n, reverse, node_slots);
                fars[k - begin] = far;
                if (far < node_slots) prefetch_state(query, potential, far);
            }
            for (uint32_t k = begin; k < chunk_end; ++k) {
                const graph_graph_edge_t* const edge = &edges[list[k]];
                const uint32_t word = first_word(edge);
                int64_t step = edge->cost;
                if constexpr (kScale) {
                    const int64_t factor = args.type_cost_scale[word & kEdgeTypeWordMask];
                    if (factor <= 0) continue;
                    step = scale_cost(step, factor);
                }
                if (step < 0) {
                    end = search_end::kStepFell;
                    break;
                }
                if constexpr (kEdgeHook) {
                    if ((word & kEdgeDataWordMask) != 0) {
                        int64_t asked = step;
                        const bool barring = args.edge_fn(args.edge_user, edge, &asked, &args);
                        if (barring && asked < 0) continue;
                        if (asked < step) {
                            end = search_end::kStepFell;
                            break;
                        }
                        step = asked;
                    }
                }
                const uint32_t far = fars[k - begin];
                if (far >= node_slots) continue;
                int64_t total = saturating_add(cost, step);
                if constexpr (kNodeHook) {
                    const graph_graph_node_t* const node = &nodes[far];
                    if ((first_word(node) & kNodeDataWordMask) != 0 && !node_admits(args, node, edge, total)) continue;
                }
                if (total > max_cost) continue;
                if (total > kGoalCostCeiling) {
                    end = search_end::kLargeCost;
                    break;
                }
                offer<kReopen>(query, potential, far, total, edge->id, origin, hops);
            }
        }
    }
    query.frontier.count = 1;
    clear_touched(query.positions, query.touched);
    query.settled = settled_count;
    return end;
}

template <bool kReopen, class Potential>
search_end astar_variant(graph_graph_query_t& query, const graph_graph_query_args_t& args, const Potential& potential) {
    const bool scale = args.type_cost_scale != nullptr;
    const bool edge_hook = args.edge_fn != nullptr;
    const bool node_hook = args.node_fn != nullptr;
    if (!edge_hook && !node_hook) {
        return scale ? astar<true, false, false, kReopen>(query, args, potential)
                     : astar<false, false, false, kReopen>(query, args, potential);
    }
    // Hooks cost a call per edge anyway; one form serves every mix of them.
    if (scale) return astar<true, true, true, kReopen>(query, args, potential);
    return astar<false, true, true, kReopen>(query, args, potential);
}

// Hooks absent from args are skipped by the hooked form through these, so
// that it needs no test of its own per hook.
bool admit_all(void*, const graph_graph_node_t*, const graph_graph_edge_t*, int64_t*, const graph_graph_query_args_t*) {
    return false;
}
bool keep_step(void*, const graph_graph_edge_t*, int64_t*, const graph_graph_query_args_t*) { return false; }

template <bool kReopen, class Potential>
search_end astar_with_hooks(graph_graph_query_t& query, const graph_graph_query_args_t& args,
                            const Potential& potential) {
    if (args.edge_fn != nullptr && args.node_fn != nullptr) return astar_variant<kReopen>(query, args, potential);
    if (args.edge_fn == nullptr && args.node_fn == nullptr) return astar_variant<kReopen>(query, args, potential);
    graph_graph_query_args_t filled = args;
    if (filled.edge_fn == nullptr) filled.edge_fn = &keep_step;
    if (filled.node_fn == nullptr) filled.node_fn = &admit_all;
    return astar_variant<kReopen>(query, filled, potential);
}

}  // namespace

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
}

search_end astar_landmarks(graph_graph_query_t& query, const graph_graph_query_args_t& args,
                           const landmark_potential& potential) {
    // A bound built from exact costs is consistent: a settled node is final.
    if (potential.consistent) return astar_with_hooks<false>(query, args, potential);
    return astar_with_hooks<true>(query, args, potential);
}

search_end astar_caller(graph_graph_query_t& query, const graph_graph_query_args_t& args, graph_graph_potential_fn fn,
                        void* user) {
    return astar_with_hooks<true>(query, args, caller_potential{fn, user, query.target_marks.data});
}

}  // namespace graph
