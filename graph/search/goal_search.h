// Goal-directed searches over a bound towards the targets: A* from the run's
// starts, and a bidirectional search that meets in the middle. Both run on
// the shared scan loop (edge_scan.h) and are templates over the bound, so
// that an index supplies only its bound:
//   int64_t operator()(uint32_t node)   a lower bound on the cost from node
//                                       to the nearest target, in
//                                       [0, kBoundCeiling], or kNoRoute when
//                                       no target can be reached from it
//   void prefetch(uint32_t node) const  asks for what the bound will read
#pragma once

#include "graph/search/edge_scan.h"
#include "graph/search/query_object.h"

namespace graph {

// How a goal-directed search ended. Anything but kFinished means its bound
// could not be trusted for this run: the caller searches again without it.
enum class search_end { kFinished, kStepFell, kLargeCost };

// Bounds are held below this, so that a cost plus a bound never wraps.
constexpr int64_t kBoundCeiling = int64_t{1} << 61;
// A bound meaning "no target can be reached from here".
constexpr int64_t kNoRoute = INT64_MAX;
// Costs beyond this, either way, make a goal-directed search give up to the
// plain one, whose sums saturate where these keys would wrap.
constexpr int64_t kGoalCostCeiling = int64_t{1} << 60;

// Offers `node` on `side` a path of `cost`, for a search whose frontier is
// ordered by key(cost, bound). A node met for the first time gets its bound
// from bound(node), kept in `estimates`; one from which no target can be
// reached is pruned for the rest of the run, and one whose key passes
// `max_key` is parked until a cheaper path comes. With kReopen a settled
// node whose cost falls goes back on the frontier: with a bound that is not
// consistent, settling each node once could fix it at a cost above its
// cheapest. Returns where the record came to rest on the frontier, or 0
// when the offer changed nothing.
template <bool kReopen, class Bound, class Key>
[[gnu::always_inline]] inline uint32_t goal_offer(search_side& side, int64_t* estimates, Bound&& bound, Key key,
                                                  int64_t max_key, uint32_t node, int64_t cost, uint32_t via_edge,
                                                  uint32_t origin, uint16_t hops) {
    const uint32_t state = side.positions.data[node];
    graph_graph_query_node_t& record = side.records.data[node];
    if (state == kUnreached || state == kParked) {
        if (state == kUnreached) {
            side.touched.data[side.touched.count++] = node;
            const int64_t node_bound = bound(node);
            estimates[node] = node_bound;
            if (node_bound == kNoRoute) {
                side.positions.data[node] = kPruned;
                return 0;
            }
        }
        const int64_t node_key = key(cost, estimates[node]);
        if (node_key > max_key) {
            side.positions.data[node] = kParked;
            return 0;
        }
        fill_record(record, cost, via_edge, origin, hops);
        return frontier_push<false>(side, frontier_entry{node, via_edge, node_key});
    }
    if (state == kPruned) return 0;
    if (state == kPopped) {
        if (!kReopen || !(cost < record.cost)) return 0;
        fill_record(record, cost, via_edge, origin, hops);
        return frontier_push<false>(side, frontier_entry{node, via_edge, key(cost, estimates[node])});
    }
    if (!(cost < record.cost)) return 0;
    fill_record(record, cost, via_edge, origin, hops);
    return frontier_lower<false>(frontier_view_of(side), frontier_entry{node, via_edge, key(cost, estimates[node])});
}

// A*'s step: the frontier is ordered by cost so far plus the bound, so that
// the nodes towards the targets are settled first. The run ends when every
// marked target has been settled, or as soon as a step comes out cheaper
// than the bound assumed steps can be (below zero, or lowered by the edge
// hook) or a cost leaves the range the keys can hold.
template <bool kScale, bool kHooks, bool kReopen, class Potential>
struct astar_step {
    static constexpr bool kIndexVisible = false;
    static constexpr bool kKeepAll = kHooks;

    graph_graph_query_t& query;
    const graph_graph_query_args_t& args;
    const Potential& potential;
    const uint32_t node_slots;
    const int64_t max_cost;
    const bool reverse;
    search_end end = search_end::kFinished;
    uint64_t settled_count = 0;
    int64_t cost = 0;
    uint32_t origin = 0;
    uint16_t hops = 0;

    [[gnu::always_inline]] void prefetch(uint32_t far) const {
        __builtin_prefetch(&query.ahead.positions.data[far]);
        __builtin_prefetch(&query.ahead.records.data[far]);
        __builtin_prefetch(&query.estimates.data[far]);
        potential.prefetch(far);
    }

    [[gnu::always_inline]] bool settle(const frontier_entry& top) {
        ++settled_count;
        if (query.target_marks.data[top.node] != 0) {
            query.target_marks.data[top.node] = 0;
            if (--query.targets_left == 0) return false;
        }
        const graph_graph_query_node_t& popped = query.ahead.records.data[top.node];
        cost = popped.cost;
        origin = popped.origin;
        hops = static_cast<uint16_t>(popped.hops + 1);
        return true;
    }

    [[gnu::always_inline]] uint32_t offer(uint32_t node, int64_t path_cost, uint32_t via_edge, uint32_t from_origin,
                                          uint16_t path_hops) {
        const uint32_t landed = goal_offer<kReopen>(
            query.ahead, query.estimates.data, potential, [](int64_t c, int64_t bound) { return c + bound; }, max_cost,
            node, path_cost, via_edge, from_origin, path_hops);
        // Most nodes pushed are popped later; their adjacency entry is the
        // first link of the chain a pop reads.
        if (landed != 0) __builtin_prefetch(&query.graph->adjacency.data[node]);
        return landed;
    }

    [[gnu::always_inline]] uint32_t stop(search_end why) {
        end = why;
        return kScanStop;
    }

    [[gnu::always_inline]] uint32_t relax(const graph_graph_edge_t* edge, uint32_t far) {
        const uint32_t word = first_word(edge);
        int64_t step;
        if (!scaled_step<kScale>(args, edge, word, step)) return 0;
        if (step < 0) return stop(search_end::kStepFell);
        if constexpr (kHooks) {
            if ((word & kEdgeDataWordMask) != 0) {
                int64_t asked = step;
                const bool barring = args.edge_fn(args.edge_user, edge, &asked, &args);
                if (barring && asked < 0) return 0;
                if (asked < step) return stop(search_end::kStepFell);
                step = asked;
            }
            if (far >= node_slots) return 0;
        }
        int64_t total = saturating_add(cost, step);
        if constexpr (kHooks) {
            const graph_graph_node_t* const node = &query.graph->nodes.data[far];
            if ((first_word(node) & kNodeDataWordMask) != 0 && !node_admits(args, node, edge, total)) return 0;
        }
        if (total > max_cost) return 0;
        if (total > kGoalCostCeiling) return stop(search_end::kLargeCost);
        return offer(far, total, edge->id, origin, hops);
    }
};

// Hooks absent from args are skipped by the hooked form through these, so
// that it needs no test of its own per hook.
inline bool admit_all(void*, const graph_graph_node_t*, const graph_graph_edge_t*, int64_t*,
                      const graph_graph_query_args_t*) {
    return false;
}
inline bool keep_step(void*, const graph_graph_edge_t*, int64_t*, const graph_graph_query_args_t*) { return false; }

template <bool kScale, bool kHooks, bool kReopen, class Potential>
search_end astar_form(graph_graph_query_t& query, const graph_graph_query_args_t& args, const Potential& potential) {
    search_side& side = query.ahead;
    const uint32_t node_slots = side.records.count;
    astar_step<kScale, kHooks, kReopen, Potential> step{query,      args,           potential,
                                                        node_slots, query.max_cost, args.reverse != 0};
    for_each_start(query, args, [&](uint32_t node, int64_t cost) {
        if (step.end != search_end::kFinished) return;
        if (cost < -kGoalCostCeiling) {
            step.end = search_end::kLargeCost;
            return;
        }
        step.offer(node, cost, 0, node, 0);
    });
    const scan_tables tables = scan_tables_of(*query.graph, node_slots);
    while (step.end == search_end::kFinished && side.frontier.count > 1 && settle_next(side, tables, step)) {
    }
    side_finish(side);
    query.settled = step.settled_count;
    return step.end;
}

// A* from the run's starts until every marked target is settled (marks and
// targets_left as drain_to_targets reads them), with `potential` as the
// bound. Leaves the frontier empty and the position table clear. kReopen:
// the bound need not be consistent (see goal_offer).
template <bool kReopen, class Potential>
search_end astar(graph_graph_query_t& query, const graph_graph_query_args_t& args, const Potential& potential) {
    const bool scale = args.type_cost_scale != nullptr;
    if (args.edge_fn == nullptr && args.node_fn == nullptr) {
        return scale ? astar_form<true, false, kReopen>(query, args, potential)
                     : astar_form<false, false, kReopen>(query, args, potential);
    }
    // Hooks cost a call per edge anyway; one form serves every mix of them.
    if (args.edge_fn != nullptr && args.node_fn != nullptr) {
        return scale ? astar_form<true, true, kReopen>(query, args, potential)
                     : astar_form<false, true, kReopen>(query, args, potential);
    }
    graph_graph_query_args_t filled = args;
    if (filled.edge_fn == nullptr) filled.edge_fn = &keep_step;
    if (filled.node_fn == nullptr) filled.node_fn = &admit_all;
    return scale ? astar_form<true, true, kReopen>(query, filled, potential)
                 : astar_form<false, true, kReopen>(query, filled, potential);
}

// A* with the caller's bound (graph_graph_potential_fn), which need not be
// consistent: nodes are settled again when their cost falls.
search_end astar_caller(graph_graph_query_t& query, const graph_graph_query_args_t& args, graph_graph_potential_fn fn,
                        void* user);

}  // namespace graph
