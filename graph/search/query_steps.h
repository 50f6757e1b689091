// The steps every search of a query shares: cost arithmetic, hooks, where an
// edge leads, and clearing what a run wrote.
#pragma once

#include <cstring>

#include "graph/search/query_object.h"

namespace graph {

// Sums clamp to the 64-bit range instead of wrapping: a wrapped sum would
// turn an enormous cost into a cheap one.
inline int64_t saturating_add(int64_t a, int64_t b) {
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) [[unlikely]]
        return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

// Exact quotient of a product beyond 64 bits, clamped to the 64-bit range.
[[gnu::noinline]] inline int64_t scale_cost_wide(int64_t cost, int64_t scale) {
    __extension__ using wide = __int128;
    const wide quotient = static_cast<wide>(cost) * scale / 65536;
    if (quotient > INT64_MAX) return INT64_MAX;
    if (quotient < INT64_MIN) return INT64_MIN;
    return static_cast<int64_t>(quotient);
}

// cost * scale / 65536, rounded toward zero (16.16 fixed-point factor).
inline int64_t scale_cost(int64_t cost, int64_t scale) {
    int64_t product;
    if (__builtin_mul_overflow(cost, scale, &product)) [[unlikely]]
        return scale_cost_wide(cost, scale);
    return product / 65536;
}

// The step cost of `edge` under the run's scale, or false when its type is
// not followed.
template <bool kScale>
[[gnu::always_inline]] inline bool scaled_step(const graph_graph_query_args_t& args, const graph_graph_edge_t* edge,
                                               uint32_t word, int64_t& step) {
    step = edge->cost;
    if constexpr (kScale) {
        const int64_t factor = args.type_cost_scale[word & kEdgeTypeWordMask];
        if (factor <= 0) return false;
        step = scale_cost(step, factor);
    }
    return true;
}

// Asks the node hook about entering `node`; false when it bars the node,
// else adds any extra cost it asked for to `cost`.
inline bool node_admits(const graph_graph_query_args_t& args, const graph_graph_node_t* node,
                        const graph_graph_edge_t* edge, int64_t& cost) {
    int64_t extra = 0;
    if (!args.node_fn(args.node_user, node, edge, &extra, &args)) return true;
    if (extra < 0) return false;
    cost = saturating_add(cost, extra);
    return true;
}

// Writes the path an offer found into the node's record; heap_index is the
// frontier's to keep.
inline void fill_record(graph_graph_query_node_t& record, int64_t cost, uint32_t via_edge, uint32_t origin,
                        uint16_t hops) {
    record.cost = cost;
    record.via_edge = via_edge;
    record.origin = origin;
    record.hops = hops;
}

// True when some live edge steps below zero under `scale` (null: stored
// costs): bounds from landmarks and searches run from the other end are
// exact only without such a step.
inline bool has_negative_step(const graph_graph_t& graph, const int64_t* scale) {
    for (uint32_t e = 1; e < graph.edges.count; ++e) {
        const graph_graph_edge_t& edge = graph.edges.data[e];
        if (edge.id != e) continue;
        const int64_t factor = scale != nullptr ? scale[first_word(&edge) & kEdgeTypeWordMask] : 65536;
        if (factor > 0 && scale_cost(edge.cost, factor) < 0) return true;
    }
    return false;
}

// Calls offer(node, cost) for every start a run seeds, in list order: starts
// that are 0 or beyond the table are skipped (slot 0 is no node: a record
// with origin 0 reads as unreached), as are starts the node hook bars and
// starts whose cost, with the hook's extra, is past the limit.
template <class Offer>
void for_each_start(const graph_graph_query_t& query, const graph_graph_query_args_t& args, Offer offer) {
    const graph_graph_node_t* nodes = query.graph->nodes.data;
    const uint32_t node_slots = query.ahead.records.count;
    for (uint64_t i = 0; i < args.start_count; ++i) {
        int64_t cost = args.start_costs != nullptr ? args.start_costs[i] : 0;
        const uint32_t node = args.start_nodes[i];
        if (node == 0 || node >= node_slots) continue;
        if (args.node_fn != nullptr && (first_word(&nodes[node]) & kNodeDataWordMask) != 0 &&
            !node_admits(args, &nodes[node], nullptr, cost)) {
            continue;
        }
        if (cost > query.max_cost) continue;
        offer(node, cost);
    }
}

// The node that edge `edge` leads to from `n`, or node_slots when it does
// not lead away from n (a directed edge the other way). An undirected edge
// leads to the end that is not n, from ^ to ^ n, without a branch that
// would be guessed wrong half the time. (In a list that no longer
// validates, an edge may touch neither end; the result is then some
// identifier, which the caller checks against the table like any other.)
inline uint32_t far_end(const graph_graph_edge_t& edge, uint32_t n, bool reverse, uint32_t node_slots) {
    if ((first_word(&edge) & kEdgeDirectedWordBit) == 0) return edge.from ^ edge.to ^ n;
    const uint32_t leaves = reverse ? edge.to : edge.from;
    if (leaves != n) return node_slots;
    return reverse ? edge.from : edge.to;
}

}  // namespace graph
