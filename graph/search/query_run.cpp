// Running a query: multi-source Dijkstra over the graph's tables.
#include <array>
#include <utility>

#include "graph/search/query_frontier.h"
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
    const uint32_t state = query.positions.data[node];
    if (state == kPopped) return 0;
    graph_graph_query_node_t& record = query.results.data[node];
    if (state == 0) {
        fill_record(record, cost, via_edge, origin, hops);
        query.touched.data[query.touched.count++] = node;
        return frontier_push<true>(query, frontier_entry{node, via_edge, cost});
    }
    if (!(cost < record.cost)) return 0;
    fill_record(record, cost, via_edge, origin, hops);
    return frontier_lower<true>(frontier_view_of(query), frontier_entry{node, via_edge, cost});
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
    const uint32_t state = query.positions.data[node];
    graph_graph_query_node_t& record = query.results.data[node];
    if (state == 0) {
        // Nearly every node pushed is popped later in the run, and its
        // adjacency entry is the first link of the chain that fetches its
        // edges; asking for it now lets the chain's later links start from
        // the cache however high in the frontier the record lands.
        __builtin_prefetch(&query.graph->adjacency.data[node]);
        fill_record(record, cost, via_edge, origin, hops);
        query.touched.data[query.touched.count++] = node;
        return frontier_push<false>(query, frontier_entry{node, via_edge, cost});
    }
    // A mask rather than a condition, which the compiler would turn back
    // into a branch; the empty asm keeps it from seeing through.
    uint32_t slot = state & (0u - static_cast<uint32_t>(state < query.frontier.count));
    asm("" : "+r"(slot));
    if (!(cost < query.frontier.data[slot].cost)) return 0;
    fill_record(record, cost, via_edge, origin, hops);
    return frontier_lower<false>(frontier_view_of(query), frontier_entry{node, via_edge, cost});
}

// Clears what the last run wrote and sizes the tables to the graph. Only
// records listed in `touched` can be non-zero.
void prepare_tables(graph_graph_query_t& query) {
    clear_touched(query.results, query.touched);
    query.touched.count = 0;
    const uint32_t node_slots = query.graph->nodes.count;
    array_resize(query.results, node_slots);
    array_resize(query.positions, node_slots);
    // A node is pushed at most once per run, so this never grows mid-run.
    array_ensure(query.touched, node_slots);
}

void seed(graph_graph_query_t& query, const graph_graph_query_args_t& args) {
    for_each_start(query, args, [&](uint32_t node, int64_t cost) { offer_visible(query, node, cost, 0, node, 0); });
}

// Adjacency entries looked at ahead of the work on them: their edge records,
// then the search state of the nodes they lead to, are fetched together
// rather than one miss after another. Bounded so that a hub's list does not push
// its own first lines out of the cache before they are used.
constexpr uint32_t kLookahead = 16;

// The edges of one chunk of the popped node's list that the relaxing looks
// at, with where each leads.
struct edge_chunk {
    const graph_graph_edge_t* edges[kLookahead];
    uint32_t far_ends[kLookahead];
    uint32_t count;
};

// Finds where entries [begin, end) of n's list lead and fetches those
// nodes' search state ahead of the work on them. Without an edge hook only
// the edges that lead somewhere are kept, so that the relaxing never looks
// at the others; with one, every edge is kept, as the hook sees each edge
// before its direction is checked, and one that leads nowhere gets
// node_slots. Only reads; forced inline, as a call to a function without
// effects may be dropped by the compiler.
template <bool kIndexVisible, bool kKeepAll>
[[gnu::always_inline]] inline void locate_far_ends(const graph_graph_query_t& query, const graph_graph_edge_t* edges,
                                                   const uint32_t* list, uint32_t begin, uint32_t end, uint32_t n,
                                                   bool reverse, uint32_t node_slots, edge_chunk& chunk) {
    uint32_t kept = 0;
    for (uint32_t k = begin; k < end; ++k) {
        const graph_graph_edge_t* const edge = &edges[list[k]];
        const uint32_t f = far_end(*edge, n, reverse, node_slots);
        if (!kKeepAll && f >= node_slots) continue;
        chunk.edges[kept] = edge;
        chunk.far_ends[kept] = f;
        ++kept;
        if (f >= node_slots) continue;
        __builtin_prefetch(&query.positions.data[f]);
        if constexpr (kIndexVisible) {
            // With a visible index a waiting node's cost is read from its record.
            __builtin_prefetch(&query.results.data[f]);
        } else {
            // Without one the record is only written, if the path is taken;
            // asking for the line to write spares a second trip for it.
            __builtin_prefetch(&query.results.data[f], 1);
        }
    }
    chunk.count = kept;
}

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
    int64_t step = edge->cost;
    if constexpr (kScale) {
        const int64_t factor = args.type_cost_scale[word & kEdgeTypeWordMask];
        if (factor <= 0) return 0;
        step = scale_cost(step, factor);
    }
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

// The search reads, for each node it pops, four tables one after the
// other: adjacency entry, list, edge records, then the state of the nodes
// those lead to. In a large graph each is likely a cache miss, so the chain
// runs ahead along the frontier heap, one link per level, as the nodes that
// can be popped soon wait near the top: a record arriving among the top's
// great-grandchildren (positions 8 to 15) gets its adjacency entry fetched,
// among the grandchildren (4 to 7) its list, among the children (2, 3) the
// records of the first edges in that list, and the top, popped next, where
// its edges lead and those nodes' states, while the pop sinks. A record is
// looked at when it arrives at a level, not on every pop: from one pop to
// the next, only the records on the path the pop sank along have moved.
constexpr uint32_t kListFrom = 4;
constexpr uint32_t kEntryFrom = 8;
constexpr uint32_t kFetchAheadEnd = 16;

// How many edge records of a child's list are fetched. In an edge table
// that outgrows the cache, as many as the first pass over a popped list
// reads (kLookahead, one line of the list): with fewer, the longer lists
// of a random graph reach the top half fetched, and every record left out
// is a miss. In a smaller table the records come from a nearer cache, and
// half as many suffice; the rest would only cost the fetching.
constexpr uint64_t kLargeEdgeTable = 16u << 20;
inline uint32_t edges_fetched_ahead(const graph_graph_t& graph) {
    const uint64_t table_bytes = static_cast<uint64_t>(graph.edges.count) * sizeof(graph_graph_edge_t);
    return table_bytes > kLargeEdgeTable ? kLookahead : kLookahead / 2;
}

// The tables the chain reads, held in registers for the run.
struct chain_tables {
    const graph_graph_adjacency_t* adjacency;
    const graph_graph_edge_t* edges;
    uint32_t edges_ahead;
};

// Runs the step of the chain for the record now at `position`, in [2, 16).
// Only reads; forced inline, as a call to a function without effects may be
// dropped by the compiler.
[[gnu::always_inline]] inline void fetch_ahead(const frontier_entry* heap, const chain_tables& tables,
                                               uint32_t position) {
    const uint32_t node = heap[position].node;
    if (position >= kEntryFrom) {
        __builtin_prefetch(&tables.adjacency[node]);
    } else if (position >= kListFrom) {
        __builtin_prefetch(tables.adjacency[node].edges);
    } else {
        const graph_graph_adjacency_t& entry = tables.adjacency[node];
        // Two loops with fixed bounds: the choice is the same all run long.
        if (tables.edges_ahead == kLookahead) {
            for (uint32_t k = 0; k < entry.count && k < kLookahead; ++k)
                __builtin_prefetch(&tables.edges[entry.edges[k]]);
        } else {
            for (uint32_t k = 0; k < entry.count && k < kLookahead / 2; ++k) {
                __builtin_prefetch(&tables.edges[entry.edges[k]]);
            }
        }
    }
}

// After a pop whose last record came to rest at `settled`: every position on
// the path from there up to the top holds a record new to its level.
[[gnu::always_inline]] inline void fetch_ahead_along(const frontier_entry* heap, const chain_tables& tables,
                                                     uint32_t settled) {
    if (settled < 2) return;
    uint32_t position = settled;
    while (position >= kFetchAheadEnd) position >>= 1;
    for (; position >= 2; position >>= 1) fetch_ahead(heap, tables, position);
}

// Pops records until the frontier is empty, relaxing each popped node's
// edges; a targeted drain also stops once it has popped every marked target,
// before relaxing the last one's edges. Instantiated per hook/scale
// combination so that the common case (no hooks, no scale) carries no tests
// for them, and a full run none for targets.
template <bool kScale, bool kEdgeHook, bool kNodeHook, bool kTargeted>
void drain(graph_graph_query_t& query, const graph_graph_query_args_t& args) {
    // Only a hook can look at the result table before the run returns.
    constexpr bool kIndexVisible = kEdgeHook || kNodeHook;
    const graph_graph_t& graph = *query.graph;
    const graph_graph_edge_t* const edges = graph.edges.data;
    const graph_graph_adjacency_t* const adjacency = graph.adjacency.data;
    const uint32_t node_slots = query.results.count;
    const int64_t max_cost = query.max_cost;
    const bool reverse = args.reverse != 0;
    const chain_tables chain{adjacency, edges, edges_fetched_ahead(graph)};

    if constexpr (!kIndexVisible) {
        frontier_hide_index(query);
        // Read in place of the waiting cost of a node that is not waiting.
        query.frontier.data[0].cost = INT64_MIN;
    }
    uint64_t settled_count = 0;
    while (query.frontier.count > 1) {
        const uint32_t next = query.frontier.data[1].node;
        const uint32_t* const list = adjacency[next].edges;
        const uint32_t degree = adjacency[next].count;
        const uint32_t first_chunk = degree < kLookahead ? degree : kLookahead;
        edge_chunk chunk;
        locate_far_ends<kIndexVisible, kEdgeHook>(query, edges, list, 0, first_chunk, next, reverse, node_slots, chunk);
        for (uint32_t k = first_chunk; k < degree && k < 2 * kLookahead; ++k) __builtin_prefetch(&edges[list[k]]);
        __builtin_prefetch(&query.results.data[next]);

        uint32_t settled;
        const frontier_entry top = frontier_pop<kIndexVisible>(query, settled);
        fetch_ahead_along(query.frontier.data, chain, settled);
        const uint32_t n = top.node;
        if constexpr (kTargeted) {
            ++settled_count;
            if (query.target_marks.data[n] != 0) {
                query.target_marks.data[n] = 0;
                if (--query.targets_left == 0) {
                    // The records still waiting keep the cost of the path
                    // found so far; the frontier is dropped with them.
                    query.frontier.count = 1;
                    break;
                }
            }
        }
        const int64_t cost = top.cost;
        const graph_graph_query_node_t& popped = query.results.data[n];
        const uint32_t origin = popped.origin;
        const auto hops = static_cast<uint16_t>(popped.hops + 1);

        for (uint32_t begin = 0; begin < degree; begin += kLookahead) {
            const uint32_t end = degree - begin > kLookahead ? begin + kLookahead : degree;
            if (begin != 0) {
                for (uint32_t j = end; j < degree && j < end + kLookahead; ++j) __builtin_prefetch(&edges[list[j]]);
                locate_far_ends<kIndexVisible, kEdgeHook>(query, edges, list, begin, end, n, reverse, node_slots,
                                                          chunk);
            }
            for (uint32_t k = 0; k < chunk.count; ++k) {
                const uint32_t landed = relax_edge<kScale, kEdgeHook, kNodeHook>(
                    query, args, chunk.edges[k], chunk.far_ends[k], node_slots, max_cost, cost, origin, hops);
                if (landed - 2 < kFetchAheadEnd - 2) fetch_ahead(query.frontier.data, chain, landed);
            }
        }
    }
    // Every node pushed in this run has been popped or dropped; the position
    // table goes back to all zero for the next run.
    clear_touched(query.positions, query.touched);
    if constexpr (kTargeted) query.settled = settled_count;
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
    prepare_tables(query);
    query.frontier.count = 1;
    if (query.frontier.capacity == 0) array_ensure(query.frontier, 8);
    query.max_cost = args.max_cost > 0 ? args.max_cost : GRAPH_GRAPH_QUERY_NO_LIMIT;
}

void start_run(graph_graph_query_t& query, const graph_graph_query_args_t& args) {
    prepare_run(query, args);
    seed(query, args);
}

void drain_to_targets(graph_graph_query_t& query, const graph_graph_query_args_t& args) {
    query.settled = 0;
    if (query.frontier.count <= 1 || query.targets_left == 0) {
        query.frontier.count = 1;
        clear_touched(query.positions, query.touched);
        return;
    }
    kDrains[8 | drain_variant(args)](query, args);
}

}  // namespace graph

extern "C" GRAPH_API void graph_graph_query_continue_query(graph_graph_query_t* query,
                                                           const graph_graph_query_args_t* args) {
    if (query->frontier.count <= 1) return;
    graph::kDrains[graph::drain_variant(*args)](*query, *args);
}

extern "C" GRAPH_API void graph_graph_query_run(graph_graph_query_t* query, const graph_graph_query_args_t* args,
                                                graph_graph_query_node_t** result) {
    graph::prepare_run(*query, *args);
    // Hooks called while seeding may already read the table through it.
    if (result != nullptr) *result = query->results.data;
    graph::seed(*query, *args);
    graph_graph_query_continue_query(query, args);
}
