// Pricing a laid-out shortcut index for its profile.
#pragma once

#include "graph/indexes/shortcuts/shortcuts.h"

namespace graph {

// Fills index.up, down and via from the graph's edges under index.factors,
// then the arcs climbs follow (prune_for_climbs), and index.negative_step,
// customize_nanoseconds (both passes, after the tables are allocated) and
// customize_workers. The subtrees of the layout's plan
// run on up to thread_count workers (0: one per processor), through
// parallel_fn when given; the top ranks then on the calling thread. The
// graph must still have the edges of the layout.
void customize(graph_graph_shortcuts_t& index, const graph_graph_t& graph, uint32_t thread_count,
               graph_graph_parallel_fn parallel_fn, void* parallel_user);

// Prices again the ranks `seeds` (any order, repeats allowed) and, lowest
// first, every rank above whose arcs read an arc whose cost or hop count
// changed: what an edge added or removed at those ranks can reach. The
// arc tables must already have the layout's size; arcs new to the layout
// must be among the seeds' arcs. Sets index.negative_step when a priced
// node's edges step below 0 (never clears it). Appends to `changed_ranks`
// each rank whose arcs' costs or hop counts changed. Returns the ranks
// priced.
uint64_t reprice(graph_graph_shortcuts_t& index, const graph_graph_t& graph, const uint32_t* seeds, uint64_t count,
                 growable_array<uint32_t>& changed_ranks);

uint64_t customization_bytes(const graph_graph_shortcuts_t& index);

void customization_release(graph_graph_shortcuts_t& index);

}  // namespace graph
