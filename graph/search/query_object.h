// The query object as the search keeps it.
#pragma once

#include "graph/graph.h"
#include "graph/search/climb_scratch.h"
#include "graph/search/search_side.h"
#include "graph/store/containers.h"
#include "graph/store/graph_object.h"

struct graph_graph_query_t {
    graph_graph_t* graph;
    // Limit of the current or last run; continue_query reads it from here.
    int64_t max_cost;
    // The run's own search; its records are the table callers read.
    graph::search_side ahead;
    // Open-addressing set of removed edge identifiers, used by refresh when
    // the list is too long to scan once per checked node.
    graph::growable_array<uint32_t> edge_set;

    // Route runs only. One byte per node slot: 1 while the node is a target
    // not yet settled; all zero between runs.
    graph::growable_array<uint8_t> target_marks;
    // Targets still to settle in the current route run; nodes a route run
    // took off its frontiers.
    uint64_t targets_left;
    uint64_t settled;
    // Goal-directed runs: the bound a node was given when first reached,
    // read again each time a cheaper path is found (valid while the node's
    // position entry on either side is not 0).
    graph::growable_array<int64_t> estimates;
    // Bidirectional runs: the search from the target, against the edges. Its
    // records keep only cost and via_edge.
    graph::search_side behind;
    // Runs over a shortcut index: its two climbs, in rank space.
    graph::climb_scratch climb;
};
