// The graph object as the store keeps it.
#pragma once

#include "graph/graph.h"
#include "graph/growable_array.h"

struct graph_graph_t {
    graph::id_allocator node_ids;
    graph::id_allocator edge_ids;
    graph::growable_array<graph_graph_node_t> nodes;
    graph::growable_array<graph_graph_edge_t> edges;
    graph::growable_array<graph_graph_adjacency_t> adjacency;
    graph::block_pool adjacency_pool;
    // The change logs, emptied by each recycle.
    graph::growable_array<uint32_t> removed_nodes;
    graph::growable_array<uint32_t> removed_edges;
    graph::growable_array<uint32_t> added_nodes;
    graph::growable_array<uint32_t> added_edges;
    graph::growable_array<uint32_t> changed_nodes;
    graph::growable_array<uint32_t> changed_edges;
    graph::growable_array<uint32_t> touched_nodes;
    graph::growable_array<graph_graph_recycle_callback_t> recycle_callbacks;
    // Private bookkeeping of the store follows; none of it is observable.
};

namespace graph {

// Grows the pool to max(2 * size, 8) bytes and moves every list pointer by
// the distance the storage moved.
void block_pool_grow(block_pool& pool, growable_array<graph_graph_adjacency_t>& adjacency);

}  // namespace graph

namespace graph {

// Releases the store's private bookkeeping (see graph_graph_t's tail).
void graph_release_private(graph_graph_t& graph);

}  // namespace graph
