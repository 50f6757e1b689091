// Changing the data word of nodes and edges in batches. Only real changes
// are logged, so a caller may pass its whole set of values every time.
#include "graph/store/graph_object.h"

namespace {

// A data value keeps the bits its field holds: 24 for a node, 23 for an edge.
constexpr uint32_t kNodeDataValueMask = 0xFFFFFF;
constexpr uint32_t kEdgeDataValueMask = 0x7FFFFF;

}  // namespace

extern "C" GRAPH_API void graph_graph_update_node_data(graph_graph_t* graph, const uint32_t* ids,
                                                       const uint32_t* values, uint64_t count) {
    if (count == 0 || graph::graph_refuses_changes(*graph)) return;
    const uint64_t logged = graph->changed_nodes.count;
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t id = ids[i];
        // An identifier that is not issued has no record to change.
        if (!graph::node_is_live(*graph, id)) continue;
        const uint32_t value = values[i] & kNodeDataValueMask;
        graph_graph_node_t& record = graph->nodes[id];
        if (record.data == value) continue;
        graph::array_push(graph->changed_nodes, id);
        record.data = value;
    }
    if (graph->changed_nodes.count != logged) ++graph->changes.data_changed;
}

extern "C" GRAPH_API void graph_graph_update_edge_data(graph_graph_t* graph, const uint32_t* ids,
                                                       const uint32_t* values, uint64_t count) {
    if (count == 0 || graph::graph_refuses_changes(*graph)) return;
    const uint64_t logged = graph->changed_edges.count;
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t id = ids[i];
        if (!graph::edge_is_live(*graph, id)) continue;
        const uint32_t value = values[i] & kEdgeDataValueMask;
        graph_graph_edge_t& record = graph->edges[id];
        if (record.data == value) continue;
        graph::array_push(graph->changed_edges, id);
        record.data = value;
    }
    if (graph->changed_edges.count != logged) ++graph->changes.data_changed;
}
