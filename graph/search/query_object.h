// The query object as the search keeps it.
#pragma once

#include "graph/store/containers.h"
#include "graph/graph.h"
#include "graph/store/graph_object.h"

namespace graph {

// One waiting record on the frontier. Cost and via_edge, the keys of the
// frontier order, are kept beside the node so that ordering the heap reads
// the heap array alone; the record holds the same values while the node
// waits. The field order makes the entry, read as one 128-bit number, the
// key that orders the frontier (query_frontier.h).
struct frontier_entry {
    uint32_t node;
    uint32_t via_edge;
    int64_t cost;
};
static_assert(sizeof(frontier_entry) == 16, "two frontier entries share half a cache line");

}  // namespace graph

struct graph_graph_query_t {
    graph_graph_t* graph;
    // Limit of the current or last run; continue_query reads it from here.
    int64_t max_cost;
    // 1-based binary min-heap; slot 0 is a sentinel, so count is the number
    // of waiting records plus one. Between calls it holds only the sentinel.
    graph::growable_array<graph::frontier_entry> frontier;
    // One record per node slot of the graph, indexed by node identifier.
    graph::growable_array<graph_graph_query_node_t> results;

    // Private bookkeeping follows; callers never see it.

    // Per node, during a run: 0 while the node is unreached, kPopped once it
    // has left the frontier, and its frontier position while it waits, in
    // the form that query_frontier.h describes. Between runs every entry is
    // 0, so growing the table never needs a clear.
    graph::growable_array<uint32_t> positions;
    // Every node whose record a run wrote, in push order. Each record that is
    // not listed is all zero, so the next run clears only these instead of
    // the whole table.
    graph::growable_array<uint32_t> touched;
    // Open-addressing set of removed edge identifiers, used by refresh when
    // the list is too long to scan once per checked node.
    graph::growable_array<uint32_t> edge_set;

    // Route runs only. One byte per node slot: 1 while the node is a target
    // not yet settled; all zero between runs.
    graph::growable_array<uint8_t> target_marks;
    // Targets still to settle in the current route run; nodes a route run
    // took off its frontier.
    uint64_t targets_left;
    uint64_t settled;
    // Goal-directed runs: the bound a node was given when first reached,
    // read again each time a cheaper path is found (valid while the node's
    // position entry is not 0).
    graph::growable_array<int64_t> estimates;
    // The search from the target of a bidirectional run: its frontier,
    // positions, costs, entering edges and the nodes it reached, kept as the
    // forward search keeps them.
    graph::growable_array<graph::frontier_entry> back_frontier;
    graph::growable_array<uint32_t> back_positions;
    graph::growable_array<int64_t> back_costs;
    graph::growable_array<uint32_t> back_via;
    graph::growable_array<uint32_t> back_touched;
};
