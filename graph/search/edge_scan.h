// The scan loop every search shares: pop the frontier's top, then look at
// each edge of the popped node, asking the search's step what to do with it.
//
// A step is a small class the search defines; the loop calls, all inlined:
//   static constexpr bool kKeepAll       every edge goes to relax, also one
//                                        that leads nowhere (an edge hook
//                                        sees each edge before its direction
//                                        is checked); else only edges that
//                                        lead away from the popped node
//   static constexpr bool kIndexVisible  the frontier's position form
//   bool reverse                         which way the side follows edges
//   void prefetch(uint32_t far)          asks for the state an offer to
//                                        `far` reads
//   bool settle(const frontier_entry&)   the popped record; false ends the
//                                        run before its edges are looked at
//   uint32_t relax(const graph_graph_edge_t*, uint32_t far)
//                                        where the far node's record came to
//                                        rest on the frontier (0: nowhere
//                                        new), or kScanStop to end the run
#pragma once

#include "graph/search/frontier.h"
#include "graph/search/query_steps.h"

namespace graph {

// What relax answers to end the run at once.
constexpr uint32_t kScanStop = UINT32_MAX;

// Adjacency entries looked at ahead of the work on them: their edge records,
// then the search state of the nodes they lead to, are fetched together
// rather than one miss after another. Bounded so that a hub's list does not
// push its own first lines out of the cache before they are used.
constexpr uint32_t kLookahead = 16;

// The edges of one chunk of the popped node's list that the relaxing looks
// at, with where each leads.
struct edge_chunk {
    const graph_graph_edge_t* edges[kLookahead];
    uint32_t far_ends[kLookahead];
    uint32_t count;
};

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

// The graph's tables a scan reads, held in registers for the run.
struct scan_tables {
    const graph_graph_adjacency_t* adjacency;
    const graph_graph_edge_t* edges;
    uint32_t node_slots;
    uint32_t edges_ahead;
};

inline scan_tables scan_tables_of(const graph_graph_t& graph, uint32_t node_slots) {
    const uint64_t table_bytes = static_cast<uint64_t>(graph.edges.count) * sizeof(graph_graph_edge_t);
    return {graph.adjacency.data, graph.edges.data, node_slots,
            table_bytes > kLargeEdgeTable ? kLookahead : kLookahead / 2};
}

// Runs the step of the chain for the record now at `position`, in [2, 16).
// Only reads; forced inline, as a call to a function without effects may be
// dropped by the compiler.
[[gnu::always_inline]] inline void fetch_ahead(const frontier_entry* heap, const scan_tables& tables,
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
[[gnu::always_inline]] inline void fetch_ahead_along(const frontier_entry* heap, const scan_tables& tables,
                                                     uint32_t settled) {
    if (settled < 2) return;
    uint32_t position = settled;
    while (position >= kFetchAheadEnd) position >>= 1;
    for (; position >= 2; position >>= 1) fetch_ahead(heap, tables, position);
}

// Finds where entries [begin, end) of n's list lead and asks for those
// nodes' state ahead of the work on them. Only reads; forced inline, as a
// call to a function without effects may be dropped by the compiler.
template <class Step>
[[gnu::always_inline]] inline void locate_far_ends(const scan_tables& tables, const uint32_t* list, uint32_t begin,
                                                   uint32_t end, uint32_t n, const Step& step, edge_chunk& chunk) {
    uint32_t kept = 0;
    for (uint32_t k = begin; k < end; ++k) {
        const graph_graph_edge_t* const edge = &tables.edges[list[k]];
        const uint32_t f = far_end(*edge, n, step.reverse, tables.node_slots);
        if (!Step::kKeepAll && f >= tables.node_slots) continue;
        chunk.edges[kept] = edge;
        chunk.far_ends[kept] = f;
        ++kept;
        if (f < tables.node_slots) step.prefetch(f);
    }
    chunk.count = kept;
}

// Pops the top of `side` and relaxes the popped node's edges through
// `step`. The first chunk of the top's list is located before the pop, so
// that its misses overlap the sink. Returns false once the step ended the
// run.
template <class Step>
[[gnu::always_inline]] inline bool settle_next(search_side& side, const scan_tables& tables, Step& step) {
    const graph_graph_edge_t* const edges = tables.edges;
    const uint32_t next = side.frontier.data[1].node;
    const uint32_t* const list = tables.adjacency[next].edges;
    const uint32_t degree = tables.adjacency[next].count;
    const uint32_t first_chunk = degree < kLookahead ? degree : kLookahead;
    edge_chunk chunk;
    locate_far_ends(tables, list, 0, first_chunk, next, step, chunk);
    for (uint32_t k = first_chunk; k < degree && k < 2 * kLookahead; ++k) __builtin_prefetch(&edges[list[k]]);
    __builtin_prefetch(&side.records.data[next]);

    uint32_t settled;
    const frontier_entry top = frontier_pop<Step::kIndexVisible>(side, settled);
    fetch_ahead_along(side.frontier.data, tables, settled);
    if (!step.settle(top)) return false;

    for (uint32_t begin = 0; begin < degree; begin += kLookahead) {
        const uint32_t end = degree - begin > kLookahead ? begin + kLookahead : degree;
        if (begin != 0) {
            for (uint32_t j = end; j < degree && j < end + kLookahead; ++j) __builtin_prefetch(&edges[list[j]]);
            locate_far_ends(tables, list, begin, end, next, step, chunk);
        }
        for (uint32_t k = 0; k < chunk.count; ++k) {
            const uint32_t landed = step.relax(chunk.edges[k], chunk.far_ends[k]);
            if (landed == kScanStop) [[unlikely]]
                return false;
            if (landed - 2 < kFetchAheadEnd - 2) fetch_ahead(side.frontier.data, tables, landed);
        }
    }
    return true;
}

}  // namespace graph
