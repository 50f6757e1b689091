// The graph object as the store keeps it.
#pragma once

#include "graph/containers.h"
#include "graph/graph.h"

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
    // One byte per node slot, grown by the removals up to the node-slot
    // count: kTouchedMark while the node stands in touched_nodes (so each
    // append is a lookup, not a scan of the log), kBatchMark while a
    // removal batch with remove_isolated names it.
    graph::growable_array<uint8_t> node_marks;
    // Set while recycle callbacks run. A callback that changes the graph or
    // its registry would pull the logs and the registry from under the
    // recycle, so every mutating call is refused meanwhile.
    bool recycling;
};

namespace graph {

// Grows the pool to max(2 * size, 8) bytes and moves every list pointer by
// the distance the storage moved.
void block_pool_grow(block_pool& pool, growable_array<graph_graph_adjacency_t>& adjacency);

}  // namespace graph

namespace graph {

// Releases the store's private bookkeeping (see graph_graph_t's tail).
void graph_release_private(graph_graph_t& graph);

constexpr uint8_t kTouchedMark = 1;
constexpr uint8_t kBatchMark = 2;

// Sizes node_marks to the node-slot count; new marks are clear.
void node_marks_cover(graph_graph_t& graph);

// True while recycle callbacks run: the call must then do nothing.
inline bool graph_refuses_changes(const graph_graph_t& graph) { return graph.recycling; }

// A live slot's record carries its own index; an empty one is all zero.
inline bool node_is_live(const graph_graph_t& graph, uint32_t id) {
    return id != 0 && id < graph.nodes.count && graph.nodes[id].id == id;
}
inline bool edge_is_live(const graph_graph_t& graph, uint32_t id) {
    return id != 0 && id < graph.edges.count && graph.edges[id].id == id;
}

}  // namespace graph
