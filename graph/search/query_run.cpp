// Running a query: multi-source Dijkstra over the graph's tables.
#include <array>
#include <utility>

#include "graph/search/edge_scan.h"
#include "graph/search/frontier.h"
#include "graph/search/query_object.h"
#include "graph/search/query_search.h"
#include "graph/search/query_steps.h"

namespace graph {
namespace {

// Offers `node` a path of `cost` entering over `via_edge`, in a run with a
// visible index. An unreached record is filled and pushed; a waiting one is
// lowered when the cost is strictly lower. A record that already left the
// frontier is final for the run: it could be lowered only by a negative
// step, and taking that path would let a negative cycle run the search
// forever. Returns the frontier position the record came to rest at, or 0
// when the offer changed nothing.
[[gnu::always_inline]] inline uint32_t offer_visible(graph_graph_query_t& query, uint32_t node, int64_t cost,
                                                     uint32_t via_edge, uint32_t origin, uint16_t hops) {
    const uint32_t state = query.ahead.positions.data[node];
    if (state == kPopped) return 0;
    graph_graph_query_node_t& record = query.ahead.records.data[node];
    if (state == 0) {
        fill_record(record, cost, via_edge, origin, hops);
        query.ahead.touched.data[query.ahead.touched.count++] = node;
        return frontier_push<true>(query.ahead, frontier_entry{node, via_edge, cost});
    }
    if (!(cost < record.cost)) return 0;
    fill_record(record, cost, via_edge, origin, hops);
    return frontier_lower<true>(frontier_view_of(query.ahead), frontier_entry{node, via_edge, cost});
}

// The same offer in a run without hooks, with the limit check first. An
// unreached node is told apart by a branch: in most graphs the far end of
// an edge is mostly unreached, the guess is right, and the push that
// follows needs nothing from the state load, so it runs on while that load
// is still a miss. The other two states share one test: a popped node reads
// the sentinel's cost, which the run sets to the lowest cost there is, so
// that no path beats it, and a waiting one its frontier entry's cost; which
// neighbours are popped follows no pattern, and a branch of its own would be
// guessed wrong often.
[[gnu::always_inline]] inline uint32_t offer_hidden(graph_graph_query_t& query, uint32_t node, int64_t cost,
                                                    int64_t max_cost, uint32_t via_edge, uint32_t origin,
                                                    uint16_t hops) {
    if (cost > max_cost) return 0;
    const uint32_t state = query.ahead.positions.data[node];
    graph_graph_query_node_t& record = query.ahead.records.data[node];
    if (state == 0) {
        // Nearly every node pushed is popped later in the run, and its
        // adjacency entry is the first link of the chain that fetches its
        // edges; asking for it now lets the chain's later links start from
        // the cache however high in the frontier the record lands.
        __builtin_prefetch(&query.graph->adjacency.data[node]);
        fill_record(record, cost, via_edge, origin, hops);
        query.ahead.touched.data[query.ahead.touched.count++] = node;
        return frontier_push<false>(query.ahead, frontier_entry{node, via_edge, cost});
    }
    // A mask rather than a condition, which the compiler would turn back
    // into a branch; the empty asm keeps it from seeing through.
    uint32_t slot = state & (0u - static_cast<uint32_t>(state < query.ahead.frontier.count));
    asm("" : "+r"(slot));
    if (!(cost < query.ahead.frontier.data[slot].cost)) return 0;
    fill_record(record, cost, via_edge, origin, hops);
    return frontier_lower<false>(frontier_view_of(query.ahead), frontier_entry{node, via_edge, cost});
}

}  // namespace

void seed_run(graph_graph_query_t& query, const graph_graph_query_args_t& args) {
    for_each_start(query, args, [&](uint32_t node, int64_t cost) { offer_visible(query, node, cost, 0, node, 0); });
}

namespace {

// Relaxes one edge of the popped node: scale, edge hook, direction, node
// hook and limit, in that order, then offers the far node the path. `far`
// is where the edge leads (node_slots when it does not lead away from the
// popped node, or leads outside the table of a graph that no longer
// validates). Without an edge hook nothing can observe the order of the
// checks, so an edge that leads nowhere is dropped before anything else.
// Returns the frontier position the far node's record came to rest at, or
// 0 when it was not pushed or lowered.
template <bool kScale, bool kEdgeHook, bool kNodeHook>
[[gnu::always_inline]] inline uint32_t relax_edge(graph_graph_query_t& query, const graph_graph_query_args_t& args,
                                                  const graph_graph_edge_t* edge, uint32_t far, uint32_t node_slots,
                                                  int64_t max_cost, int64_t cost, uint32_t origin, uint16_t hops) {
    constexpr bool kIndexVisible = kEdgeHook || kNodeHook;
    const uint32_t word = first_word(edge);
    int64_t step;
    if (!scaled_step<kScale>(args, edge, word, step)) return 0;
    if constexpr (kEdgeHook) {
        if ((word & kEdgeDataWordMask) != 0) {
            const bool barring = args.edge_fn(args.edge_user, edge, &step, &args);
            if (barring && step < 0) return 0;
        }
        if (far >= node_slots) return 0;
    }
    int64_t total = saturating_add(cost, step);
    if constexpr (kNodeHook) {
        const graph_graph_node_t* const node = &query.graph->nodes.data[far];
        if ((first_word(node) & kNodeDataWordMask) != 0 && !node_admits(args, node, edge, total)) return 0;
    }
    if constexpr (kIndexVisible) {
        if (total > max_cost) return 0;
        return offer_visible(query, far, total, edge->id, origin, hops);
    } else {
        return offer_hidden(query, far, total, max_cost, edge->id, origin, hops);
    }
}

// A full or targeted run's step: the popped record's path is extended over
// each edge (relax_edge); a targeted run ends once every marked target has
// been popped, before the last one's edges are looked at.
template <bool kScale, bool kEdgeHook, bool kNodeHook, bool kTargeted>
struct full_step {
    // Only a hook can look at the result table before the run returns.
    static constexpr bool kIndexVisible = kEdgeHook || kNodeHook;
    static constexpr bool kKeepAll = kEdgeHook;

    graph_graph_query_t& query;
    const graph_graph_query_args_t& args;
    const uint32_t node_slots;
    const int64_t max_cost;
    const bool reverse;
    uint64_t settled_count = 0;
    int64_t cost = 0;
    uint32_t origin = 0;
    uint16_t hops = 0;

    [[gnu::always_inline]] void prefetch(uint32_t far) const {
        __builtin_prefetch(&query.ahead.positions.data[far]);
        if constexpr (kIndexVisible) {
            // With a visible index a waiting node's cost is read from its record.
            __builtin_prefetch(&query.ahead.records.data[far]);
        } else {
            // Without one the record is only written, if the path is taken;
            // asking for the line to write spares a second trip for it.
            __builtin_prefetch(&query.ahead.records.data[far], 1);
        }
    }

    [[gnu::always_inline]] bool settle(const frontier_entry& top) {
        if constexpr (kTargeted) {
            ++settled_count;
            if (query.target_marks.data[top.node] != 0) {
                query.target_marks.data[top.node] = 0;
                if (--query.targets_left == 0) {
                    // The records still waiting keep the cost of the path
                    // found so far; the frontier is dropped with them.
                    query.ahead.frontier.count = 1;
                    return false;
                }
            }
        }
        const graph_graph_query_node_t& popped = query.ahead.records.data[top.node];
        cost = top.cost;
        origin = popped.origin;
        hops = static_cast<uint16_t>(popped.hops + 1);
        return true;
    }

    [[gnu::always_inline]] uint32_t relax(const graph_graph_edge_t* edge, uint32_t far) {
        return relax_edge<kScale, kEdgeHook, kNodeHook>(query, args, edge, far, node_slots, max_cost, cost, origin,
                                                        hops);
    }
};

// Pops records until the frontier is empty, relaxing each popped node's
// edges; a targeted drain also stops once it has popped every marked target.
// Instantiated per hook/scale combination so that the common case (no hooks,
// no scale) carries no tests for them, and a full run none for targets.
template <bool kScale, bool kEdgeHook, bool kNodeHook, bool kTargeted>
void drain(graph_graph_query_t& query, const graph_graph_query_args_t& args) {
    using step_type = full_step<kScale, kEdgeHook, kNodeHook, kTargeted>;
    search_side& side = query.ahead;
    const uint32_t node_slots = side.records.count;
    const scan_tables tables = scan_tables_of(*query.graph, node_slots);
    step_type step{query, args, node_slots, query.max_cost, args.reverse != 0};
    if constexpr (!step_type::kIndexVisible) {
        frontier_hide_index(side);
        // Read in place of the waiting cost of a node that is not waiting.
        side.frontier.data[0].cost = INT64_MIN;
    }
    while (side.frontier.count > 1 && settle_next(side, tables, step)) {
    }
    // Every node pushed in this run has been popped or dropped; the position
    // table goes back to all zero for the next run.
    clear_touched(side.positions, side.touched);
    if constexpr (kTargeted) query.settled = step.settled_count;
}

// One drain per hook/scale combination, indexed by the bits targeted (8),
// scale (4), edge hook (2) and node hook (1).
using drain_fn = void (*)(graph_graph_query_t&, const graph_graph_query_args_t&);
template <size_t... kVariants>
constexpr std::array<drain_fn, sizeof...(kVariants)> make_drains(std::index_sequence<kVariants...>) {
    return {&drain<(kVariants & 4) != 0, (kVariants & 2) != 0, (kVariants & 1) != 0, (kVariants & 8) != 0>...};
}
constexpr auto kDrains = make_drains(std::make_index_sequence<16>{});

uint32_t drain_variant(const graph_graph_query_args_t& args) {
    return (args.type_cost_scale != nullptr ? 4u : 0u) | (args.edge_fn != nullptr ? 2u : 0u) |
           (args.node_fn != nullptr ? 1u : 0u);
}

}  // namespace

void prepare_run(graph_graph_query_t& query, const graph_graph_query_args_t& args) {
    side_prepare(query.ahead, query.graph->nodes.count);
    query.max_cost = args.max_cost > 0 ? args.max_cost : GRAPH_GRAPH_QUERY_NO_LIMIT;
}

void drain_to_targets(graph_graph_query_t& query, const graph_graph_query_args_t& args) {
    query.settled = 0;
    if (query.ahead.frontier.count <= 1 || query.targets_left == 0) {
        side_finish(query.ahead);
        return;
    }
    kDrains[8 | drain_variant(args)](query, args);
}

}  // namespace graph

extern "C" GRAPH_API void graph_graph_query_continue_query(graph_graph_query_t* query,
                                                           const graph_graph_query_args_t* args) {
    if (query->ahead.frontier.count <= 1) return;
    graph::kDrains[graph::drain_variant(*args)](*query, *args);
}

extern "C" GRAPH_API void graph_graph_query_run(graph_graph_query_t* query, const graph_graph_query_args_t* args,
                                                graph_graph_query_node_t** result) {
    graph::prepare_run(*query, *args);
    // Hooks called while seeding may already read the table through it.
    if (result != nullptr) *result = query->ahead.records.data;
    graph::seed_run(*query, *args);
    graph_graph_query_continue_query(query, args);
}
