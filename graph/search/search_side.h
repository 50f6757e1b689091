// One side of a search: its frontier and the state it keeps per node. A full
// run, A*, and each of the two searches of a bidirectional run own one each,
// and the heap, the offers and the scan loop work on any of them alike.
#pragma once

#include <cstring>

#include "graph/graph.h"
#include "graph/store/containers.h"

namespace graph {

// One waiting record on the frontier. Cost and via_edge, the keys of the
// frontier order, are kept beside the node so that ordering the heap reads
// the heap array alone; the record holds the same values while the node
// waits. The field order makes the entry, read as one 128-bit number, the
// key that orders the frontier (frontier.h). A goal-directed search keeps
// its key (cost plus bound) in `cost`.
struct frontier_entry {
    uint32_t node;
    uint32_t via_edge;
    int64_t cost;
};
static_assert(sizeof(frontier_entry) == 16, "two frontier entries share half a cache line");

// What a side's position table holds for a node that is not waiting: a
// waiting node's entry is its frontier position instead, which never comes
// near these values.
enum node_state : uint32_t {
    kUnreached = 0,
    // Met, with a bound that carries its cost past the limit: it has its
    // bound but no record, and waits for a cheaper path.
    kParked = UINT32_MAX - 2,
    // Met, and its bound says no target can be reached from it: no record,
    // never pushed in this run.
    kPruned = UINT32_MAX - 1,
    // Left the frontier; final for the run unless the search reopens nodes.
    kPopped = UINT32_MAX,
};

struct search_side {
    // 1-based binary min-heap; slot 0 is a sentinel, so count is the number
    // of waiting records plus one. Between runs it holds only the sentinel.
    growable_array<frontier_entry> frontier;
    // One record per node slot, indexed by node identifier. The run side's
    // records are the result table callers read.
    growable_array<graph_graph_query_node_t> records;
    // Per node, during a run: a node_state, or its frontier position while
    // it waits, in the form frontier.h describes. Between runs every entry
    // is 0, so growing the table never needs a clear.
    growable_array<uint32_t> positions;
    // Every node whose record or state a run wrote, in first-reached order.
    // Each record that is not listed is all zero, so the next run clears
    // only these instead of the whole table.
    growable_array<uint32_t> touched;
};

// Zeroes the entries of `table` that `touched` lists, or the whole table
// when they are so many that one sweep over it beats a write per entry in
// push order, which lands all over it.
template <class T>
void clear_touched(growable_array<T>& table, const growable_array<uint32_t>& touched) {
    if (touched.count > table.count / 8) {
        std::memset(static_cast<void*>(table.data), 0, static_cast<uint64_t>(table.count) * sizeof(T));
    } else {
        for (uint32_t i = 0; i < touched.count; ++i) table.data[touched.data[i]] = T{};
    }
}

// Clears what the last run wrote and sizes the tables to `node_slots`, with
// an empty frontier.
void side_prepare(search_side& side, uint32_t node_slots);

// Drops what still waits and puts every position back to 0.
void side_finish(search_side& side);

void side_release(search_side& side);

// Bytes the side's tables hold.
uint64_t side_bytes(const search_side& side);

}  // namespace graph
