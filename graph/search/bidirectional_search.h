// Bidirectional search: one search from the start, one from the target
// against the edges, each led by the average of two bounds (towards the
// target, and towards the start against the edges) so that the reduced step
// costs of both sides agree, meeting in the middle. Both sides run on the
// shared scan loop; the bounds are templates as in goal_search.h.
#pragma once

#include "graph/search/goal_search.h"

namespace graph {

template <class Potential>
struct bidirectional_run {
    graph_graph_query_t& query;
    const graph_graph_query_args_t& args;
    const Potential& toward_target;
    const Potential& toward_start;
    int64_t start_cost = 0;
    int64_t best = kNoRoute;  // cheapest cost of a path found so far
    uint32_t meeting = 0;
    uint64_t settled = 0;
    search_end end = search_end::kFinished;

    // Twice the average bound at `node`, or kNoRoute when the node cannot
    // lie on a route. Computed once per node and run, when either side first
    // reaches it.
    int64_t doubled_bound(uint32_t node) {
        if (query.ahead.positions.data[node] != kUnreached || query.behind.positions.data[node] != kUnreached) {
            return query.estimates.data[node];
        }
        const int64_t ahead = toward_target(node);
        const int64_t behind = toward_start(node);
        return ahead == kNoRoute || behind == kNoRoute ? kNoRoute : ahead - behind;
    }

    void meet(uint32_t node) {
        const uint32_t ahead = query.ahead.positions.data[node];
        const uint32_t behind = query.behind.positions.data[node];
        if (ahead == kUnreached || ahead == kPruned || behind == kUnreached || behind == kPruned) return;
        const int64_t cost = query.ahead.records.data[node].cost + query.behind.records.data[node].cost;
        if (cost < best) {
            best = cost;
            meeting = node;
        }
    }
};

// One side's step. The forward side keeps the run's records; the backward
// side's records keep cost and via_edge only. Keys are doubled so that the
// average bound stays an integer: 2 * cost + bound ahead, 2 * cost - bound
// behind.
template <bool kForward, bool kScale, class Potential>
struct bidirectional_step {
    static constexpr bool kIndexVisible = false;
    static constexpr bool kKeepAll = false;

    bidirectional_run<Potential>& run;
    search_side& side;
    const bool reverse;
    const int64_t max_cost;
    int64_t cost = 0;
    uint32_t origin = 0;
    uint16_t hops = 0;

    [[gnu::always_inline]] void prefetch(uint32_t far) const {
        __builtin_prefetch(&run.query.ahead.positions.data[far]);
        __builtin_prefetch(&run.query.behind.positions.data[far]);
        __builtin_prefetch(&side.records.data[far]);
        __builtin_prefetch(&run.query.estimates.data[far]);
        run.toward_target.prefetch(far);
    }

    [[gnu::always_inline]] bool settle(const frontier_entry& top) {
        ++run.settled;
        const graph_graph_query_node_t& popped = side.records.data[top.node];
        cost = popped.cost;
        origin = popped.origin;
        hops = static_cast<uint16_t>(popped.hops + 1);
        return true;
    }

    [[gnu::always_inline]] uint32_t offer(uint32_t node, int64_t path_cost, uint32_t via_edge) {
        auto key = [](int64_t c, int64_t bound) { return kForward ? 2 * c + bound : 2 * c - bound; };
        const uint32_t landed = goal_offer<false>(
            side, run.query.estimates.data, [this](uint32_t n) { return run.doubled_bound(n); }, key, INT64_MAX, node,
            path_cost, via_edge, kForward ? origin : 0, kForward ? hops : 0);
        if (landed == 0) return 0;
        // Most nodes pushed are popped later; their adjacency entry is the
        // first link of the chain a pop reads.
        __builtin_prefetch(&run.query.graph->adjacency.data[node]);
        run.meet(node);
        return landed;
    }

    [[gnu::always_inline]] uint32_t relax(const graph_graph_edge_t* edge, uint32_t far) {
        int64_t step;
        if (!scaled_step<kScale>(run.args, edge, first_word(edge), step)) return 0;
        if (step < 0) {
            run.end = search_end::kStepFell;
            return kScanStop;
        }
        const int64_t total = saturating_add(cost, step);
        if (total > kGoalCostCeiling) {
            run.end = search_end::kLargeCost;
            return kScanStop;
        }
        if (kForward ? total > max_cost : saturating_add(total, run.start_cost) > max_cost) return 0;
        return offer(far, total, edge->id);
    }
};

// The node at the other end of the edge a path entered `node` by.
inline uint32_t other_end(const graph_graph_edge_t& edge, uint32_t node) {
    return edge.from == node ? edge.to : edge.from;
}

// Rewrites the records along the route found so that following via_edge
// back from the target walks it: the start's search holds the first half,
// the target's search the second, whose nodes get records continuing the
// first. Where a zero-cost cycle lets the second half cross the first, the
// route is cut at the last crossing, so that the records never form a loop.
void write_meeting_route(graph_graph_query_t& query, const graph_graph_query_args_t& args, uint32_t meeting,
                         uint32_t target);

template <bool kScale, class Potential>
search_end bidirectional_form(bidirectional_run<Potential>& run, uint32_t target) {
    graph_graph_query_t& query = run.query;
    const graph_graph_query_args_t& args = run.args;
    const uint32_t node_slots = query.ahead.records.count;
    const int64_t max_cost = query.max_cost;
    const uint32_t start = args.start_nodes[0];
    const bool reverse = args.reverse != 0;
    bidirectional_step<true, kScale, Potential> ahead{run, query.ahead, reverse, max_cost};
    bidirectional_step<false, kScale, Potential> behind{run, query.behind, !reverse, max_cost};
    ahead.origin = start;

    if (start != 0 && start < node_slots && run.start_cost <= max_cost) {
        if (run.start_cost < -kGoalCostCeiling || run.start_cost > kGoalCostCeiling) return search_end::kLargeCost;
        ahead.offer(start, run.start_cost, 0);
        behind.offer(target, 0, 0);
    }
    const scan_tables tables = scan_tables_of(*query.graph, node_slots);
    // Each side may stop once the two smallest keys together reach twice the
    // best route: the reduced costs of both searches are the same
    // non-negative costs, so nothing left can beat it.
    while (run.end == search_end::kFinished && query.ahead.frontier.count > 1 && query.behind.frontier.count > 1) {
        const int64_t ahead_key = query.ahead.frontier.data[1].cost;
        const int64_t behind_key = query.behind.frontier.data[1].cost;
        if (run.best != kNoRoute && ahead_key + behind_key >= 2 * run.best) break;
        const bool go_on = ahead_key <= behind_key ? settle_next(query.ahead, tables, ahead)
                                                   : settle_next(query.behind, tables, behind);
        if (!go_on) break;
    }
    if (run.end == search_end::kFinished && run.best != kNoRoute && run.best <= max_cost) {
        write_meeting_route(query, args, run.meeting, target);
    }
    return run.end;
}

// Bidirectional search from the run's one start to `target`; no hooks.
// Leaves the target's record (and the path to it) as a full run would give
// its cost. Its stop rule needs consistent bounds. query.settled counts the
// nodes both sides settled; both sides are left clear.
template <class Potential>
search_end bidirectional(graph_graph_query_t& query, const graph_graph_query_args_t& args,
                         const Potential& toward_target, const Potential& toward_start, uint32_t target) {
    side_prepare(query.behind, query.ahead.records.count);
    query.target_marks.data[target] = 0;
    bidirectional_run<Potential> run{query, args, toward_target, toward_start};
    run.start_cost = args.start_costs != nullptr ? args.start_costs[0] : 0;
    const search_end end = args.type_cost_scale != nullptr ? bidirectional_form<true>(run, target)
                                                           : bidirectional_form<false>(run, target);
    query.settled = run.settled;
    side_finish(query.ahead);
    side_finish(query.behind);
    return end;
}

}  // namespace graph
