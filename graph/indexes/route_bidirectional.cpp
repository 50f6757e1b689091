// Bidirectional landmark search: one search from the start, one from the
// target against the edges, each led by the average of the two landmark
// bounds so that the reduced step costs agree, meeting in the middle.
#include "graph/search/query_frontier.h"
#include "graph/search/query_steps.h"
#include "graph/indexes/route_search.h"

namespace graph {
namespace {

// A frontier beside the query's own: the same heap, with positions in a
// table of its own and no record to keep a heap_index in.
struct side_frontier {
    growable_array<frontier_entry>& heap;
    uint32_t* positions;

    frontier_view view() const { return {heap.data, nullptr, positions}; }

    void push(const frontier_entry& entry) {
        if (heap.count == heap.capacity) array_ensure(heap, uint64_t{heap.count} + 1);
        const uint32_t hole = frontier_climb<false>(view(), entry, heap.count++);
        heap.data[hole] = entry;
        positions[entry.node] = hole;
    }
    void lower(const frontier_entry& entry) { frontier_lower<false>(view(), entry); }
    frontier_entry pop() {
        const frontier_entry top = heap.data[1];
        const uint32_t last = --heap.count;
        positions[top.node] = kPopped;
        if (last > kBranchlessSinkLimit) {
            frontier_sink<false, false>(view(), heap.data[last], last, 1, last);
        } else if (last > 1) {
            frontier_sink<false, true>(view(), heap.data[last], last, 1, last);
        }
        return top;
    }
    int64_t top_key() const { return heap.count > 1 ? heap.data[1].cost : INT64_MAX; }
};

// Edges of a popped node whose reads are started together.
constexpr uint32_t kChunk = 16;

// The node at the other end of the edge a path entered `node` by.
inline uint32_t other_end(const graph_graph_edge_t& edge, uint32_t node) {
    return edge.from == node ? edge.to : edge.from;
}

struct bidirectional_search {
    graph_graph_query_t& query;
    const graph_graph_query_args_t& args;
    landmark_potential toward_target;
    landmark_potential toward_start;
    uint32_t node_slots = 0;
    bool reverse = false;
    int64_t best = kNoRoute;  // cheapest cost of a path found so far
    uint32_t meeting = 0;

    bidirectional_search(graph_graph_query_t& q, const graph_graph_query_args_t& a) : query(q), args(a) {}

    // Twice the average bound at `node`, or kNoRoute when the node cannot
    // lie on a route. Computed once per node and run, when either side first
    // reaches it.
    int64_t doubled_bound(uint32_t node) {
        if (query.positions.data[node] != 0 || query.back_positions.data[node] != 0) return query.estimates.data[node];
        const int64_t ahead = toward_target(node);
        const int64_t behind = toward_start(node);
        const int64_t bound = ahead == kNoRoute || behind == kNoRoute ? kNoRoute : ahead - behind;
        query.estimates.data[node] = bound;
        return bound;
    }

    int64_t step_of(const graph_graph_edge_t& edge) const {
        if (args.type_cost_scale == nullptr) return edge.cost;
        const int64_t factor = args.type_cost_scale[first_word(&edge) & kEdgeTypeWordMask];
        if (factor <= 0) return -1;
        return scale_cost(edge.cost, factor);
    }

    // Everything a step towards `node` may read: both sides' state, the
    // record, the bound and the node's row of the index.
    void prefetch_state(uint32_t node) const {
        __builtin_prefetch(&query.positions.data[node]);
        __builtin_prefetch(&query.back_positions.data[node]);
        __builtin_prefetch(&query.results.data[node]);
        __builtin_prefetch(&query.back_costs.data[node]);
        __builtin_prefetch(&query.estimates.data[node]);
        if (node < toward_target.node_slots) {
            __builtin_prefetch(toward_target.cells + uint64_t{node} * toward_target.columns);
        }
    }

    void meet(uint32_t node) {
        const uint32_t ahead = query.positions.data[node];
        const uint32_t behind = query.back_positions.data[node];
        if (ahead == 0 || ahead == kPruned || behind == 0 || behind == kPruned) return;
        const int64_t cost = query.results.data[node].cost + query.back_costs.data[node];
        if (cost < best) {
            best = cost;
            meeting = node;
        }
    }

    void offer_ahead(side_frontier& frontier, uint32_t node, int64_t cost, uint32_t via_edge, uint32_t origin,
                     uint16_t hops) {
        const uint32_t state = query.positions.data[node];
        graph_graph_query_node_t& record = query.results.data[node];
        if (state == 0) {
            const int64_t bound = doubled_bound(node);
            query.touched.data[query.touched.count++] = node;
            if (bound == kNoRoute) {
                query.positions.data[node] = kPruned;
                return;
            }
            fill_record(record, cost, via_edge, origin, hops);
            frontier.push({node, via_edge, 2 * cost + bound});
            // Most nodes pushed are popped later; their adjacency entry is
            // the first link of the chain a pop reads.
            __builtin_prefetch(&query.graph->adjacency.data[node]);
        } else if (state == kPruned || state == kPopped || !(cost < record.cost)) {
            return;
        } else {
            fill_record(record, cost, via_edge, origin, hops);
            frontier.lower({node, via_edge, 2 * cost + query.estimates.data[node]});
        }
        meet(node);
    }

    void offer_behind(side_frontier& frontier, uint32_t node, int64_t cost, uint32_t via_edge) {
        const uint32_t state = query.back_positions.data[node];
        if (state == 0) {
            const int64_t bound = doubled_bound(node);
            query.back_touched.data[query.back_touched.count++] = node;
            if (bound == kNoRoute) {
                query.back_positions.data[node] = kPruned;
                return;
            }
            query.back_costs.data[node] = cost;
            query.back_via.data[node] = via_edge;
            frontier.push({node, via_edge, 2 * cost - bound});
            __builtin_prefetch(&query.graph->adjacency.data[node]);
        } else if (state == kPruned || state == kPopped || !(cost < query.back_costs.data[node])) {
            return;
        } else {
            query.back_costs.data[node] = cost;
            query.back_via.data[node] = via_edge;
            frontier.lower({node, via_edge, 2 * cost - query.estimates.data[node]});
        }
        meet(node);
    }

    // Rewrites the records along the route found so that following via_edge
    // back from the target walks it: the start's search holds the first
    // half, the target's search the second, whose nodes get records
    // continuing the first. Where a zero-cost cycle lets the second half
    // cross the first, the route is cut at the last crossing, so that the
    // records never form a loop.
    void write_route(uint32_t target) {
        const graph_graph_edge_t* edges = query.graph->edges.data;
        uint8_t* marks = query.target_marks.data;
        for (uint32_t x = meeting;;) {
            marks[x] = 1;
            const uint32_t via = query.results.data[x].via_edge;
            if (via == 0) break;
            x = other_end(edges[via], x);
        }
        uint32_t from = meeting;
        for (uint32_t y = meeting; y != target;) {
            y = other_end(edges[query.back_via.data[y]], y);
            if (marks[y] != 0) from = y;
        }
        for (uint32_t x = meeting;;) {
            marks[x] = 0;
            const uint32_t via = query.results.data[x].via_edge;
            if (via == 0) break;
            x = other_end(edges[via], x);
        }
        for (uint32_t y = from; y != target;) {
            const uint32_t via = query.back_via.data[y];
            const uint32_t next = other_end(edges[via], y);
            const graph_graph_query_node_t& here = query.results.data[y];
            if (query.positions.data[next] == 0) {
                query.touched.data[query.touched.count++] = next;
                query.positions.data[next] = kPopped;
            }
            fill_record(query.results.data[next], here.cost + step_of(edges[via]), via, here.origin,
                        static_cast<uint16_t>(here.hops + 1));
            y = next;
        }
    }

    search_end run(uint32_t target) {
        const graph_graph_t& graph = *query.graph;
        const graph_graph_edge_t* const edges = graph.edges.data;
        const graph_graph_adjacency_t* const adjacency = graph.adjacency.data;
        const int64_t max_cost = query.max_cost;
        const uint32_t start = args.start_nodes[0];
        const int64_t start_cost = args.start_costs != nullptr ? args.start_costs[0] : 0;
        side_frontier ahead{query.frontier, query.positions.data};
        side_frontier behind{query.back_frontier, query.back_positions.data};
        uint64_t settled = 0;
        search_end end = search_end::kFinished;

        if (start != 0 && start < node_slots && start_cost <= max_cost) {
            if (start_cost < -kGoalCostCeiling || start_cost > kGoalCostCeiling) return search_end::kLargeCost;
            offer_ahead(ahead, start, start_cost, 0, start, 0);
            offer_behind(behind, target, 0, 0);
        }
        // Each side may stop once the two smallest keys together reach twice
        // the best route: the reduced costs of both searches are the same
        // non-negative costs, so nothing left can beat it.
        while (end == search_end::kFinished && ahead.heap.count > 1 && behind.heap.count > 1) {
            const int64_t ahead_key = ahead.top_key();
            const int64_t behind_key = behind.top_key();
            if (best != kNoRoute && ahead_key + behind_key >= 2 * best) break;
            const bool forward = ahead_key <= behind_key;
            const frontier_entry top = forward ? ahead.pop() : behind.pop();
            ++settled;
            const uint32_t n = top.node;
            const int64_t cost = forward ? query.results.data[n].cost : query.back_costs.data[n];
            const bool direction = forward ? reverse : !reverse;
            const graph_graph_query_node_t& popped = query.results.data[n];
            const uint32_t origin = popped.origin;
            const auto hops = static_cast<uint16_t>(popped.hops + 1);
            const uint32_t* const list = adjacency[n].edges;
            const uint32_t degree = adjacency[n].count;
            for (uint32_t begin = 0; begin < degree && end == search_end::kFinished; begin += kChunk) {
                const uint32_t chunk_end = degree - begin > kChunk ? begin + kChunk : degree;
                // In a large graph nearly every table a step reads is a cache
                // miss: the edge records of the chunk are asked for first,
                // then the state of the nodes they lead to, so that the
                // misses overlap instead of following one another.
                for (uint32_t k = begin; k < chunk_end; ++k) __builtin_prefetch(&edges[list[k]]);
                uint32_t fars[kChunk];
                for (uint32_t k = begin; k < chunk_end; ++k) {
                    const uint32_t far = far_end(edges[list[k]], n, direction, node_slots);
                    fars[k - begin] = far;
                    if (far < node_slots) prefetch_state(far);
                }
                for (uint32_t k = begin; k < chunk_end; ++k) {
                    const graph_graph_edge_t& edge = edges[list[k]];
                    if (args.type_cost_scale != nullptr &&
                        args.type_cost_scale[first_word(&edge) & kEdgeTypeWordMask] <= 0) {
                        continue;
                    }
                    const int64_t step = step_of(edge);
                    if (step < 0) {
                        end = search_end::kStepFell;
                        break;
                    }
                    const uint32_t far = fars[k - begin];
                    if (far >= node_slots) continue;
                    const int64_t total = saturating_add(cost, step);
                    if (total > kGoalCostCeiling) {
                        end = search_end::kLargeCost;
                        break;
                    }
                    if (forward) {
                        if (total > max_cost) continue;
                        offer_ahead(ahead, far, total, edge.id, origin, hops);
                    } else {
                        if (saturating_add(total, start_cost) > max_cost) continue;
                        offer_behind(behind, far, total, edge.id);
                    }
                }
            }
        }
        if (end == search_end::kFinished && best != kNoRoute && best <= max_cost) write_route(target);
        query.settled = settled;
        return end;
    }
};

}  // namespace

search_end bidirectional_landmarks(graph_graph_query_t& query, const graph_graph_query_args_t& args,
                                   const graph_graph_landmarks_t& index, uint32_t target, bool reachability_only) {
    bidirectional_search search(query, args);
    search.node_slots = query.results.count;
    search.reverse = args.reverse != 0;
    const uint32_t start = args.start_nodes[0];
    landmark_potential_init(search.toward_target, index, &target, 1, start, search.reverse);
    landmark_potential_init(search.toward_start, index, &start, 1, target, !search.reverse);
    search.toward_target.reachability_only = reachability_only;
    search.toward_start.reachability_only = reachability_only;

    array_resize(query.back_positions, search.node_slots);
    array_resize(query.back_costs, search.node_slots);
    array_resize(query.back_via, search.node_slots);
    array_ensure(query.back_touched, search.node_slots);
    query.back_touched.count = 0;
    if (query.back_frontier.capacity == 0) array_ensure(query.back_frontier, 8);
    query.back_frontier.count = 1;
    query.target_marks.data[target] = 0;

    const search_end end = search.run(target);

    query.frontier.count = 1;
    query.back_frontier.count = 1;
    clear_touched(query.positions, query.touched);
    clear_touched(query.back_positions, query.back_touched);
    return end;
}

}  // namespace graph
