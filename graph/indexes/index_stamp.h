// Whether an index still describes its graph, decided in one place. An index
// keeps the stamp of the graph it was built over and names the kinds of
// change it survives; any other change since the build leaves it stale.
#pragma once

#include "graph/store/graph_object.h"

namespace graph {

enum change_kind : uint32_t {
    kEdgesAdded = 1u << 0,
    kEdgesRemoved = 1u << 1,
    kDataChanged = 1u << 2,
};

// The graph as an index saw it at its build.
struct index_stamp {
    // Compared by value only, never followed: an index does not keep its
    // graph alive, and the serial tells a new graph at the same address apart.
    const graph_graph_t* graph;
    uint64_t serial;
    change_counts changes;
};

inline index_stamp stamp_of(const graph_graph_t& graph) { return {&graph, graph.serial, graph.changes}; }

// True while an index stamped `stamp`, which survives the change kinds in
// `survives`, still describes `graph`.
inline bool index_current(const index_stamp& stamp, const graph_graph_t& graph, uint32_t survives) {
    if (stamp.graph != &graph || stamp.serial != graph.serial) return false;
    if ((survives & kEdgesAdded) == 0 && stamp.changes.edges_added != graph.changes.edges_added) return false;
    if ((survives & kEdgesRemoved) == 0 && stamp.changes.edges_removed != graph.changes.edges_removed) return false;
    if ((survives & kDataChanged) == 0 && stamp.changes.data_changed != graph.changes.data_changed) return false;
    return true;
}

// Memory the graph's own tables hold: what an index's size is weighed
// against.
inline uint64_t graph_bytes_of(const graph_graph_t& graph) {
    return uint64_t{graph.nodes.capacity} * sizeof(graph_graph_node_t) +
           uint64_t{graph.edges.capacity} * sizeof(graph_graph_edge_t) +
           uint64_t{graph.adjacency.capacity} * sizeof(graph_graph_adjacency_t) + graph.adjacency_pool.bytes.capacity +
           (uint64_t{graph.node_ids.slots.capacity} + graph.edge_ids.slots.capacity) * sizeof(uint32_t);
}

}  // namespace graph
