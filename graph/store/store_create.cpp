// Creating, destroying, validating and exposing a graph.
#include <atomic>
#include <initializer_list>

#include "graph/store/graph_object.h"

namespace {

// The node and edge tables count in 32 bits, and the pool holds 8 bytes per
// edge in a 32-bit count as well; larger hints are clamped, not wrapped.
constexpr uint64_t kMaxSlots = UINT32_MAX;
constexpr uint64_t kMaxPoolEdges = (uint64_t{UINT32_MAX} - 7) / 8;

bool list_contains(const graph_graph_adjacency_t& list, uint32_t id) {
    for (uint32_t i = 0; i < list.count; ++i) {
        if (list.edges[i] == id) return true;
    }
    return false;
}

std::atomic<uint64_t> last_serial{0};

}  // namespace

extern "C" GRAPH_API graph_graph_t* graph_graph_create(const graph_graph_create_args_t* args) {
    const uint64_t node_hint = args->node_capacity < kMaxSlots ? args->node_capacity : kMaxSlots;
    uint64_t edge_hint = args->edge_capacity < kMaxSlots ? args->edge_capacity : kMaxSlots;
    if (edge_hint > kMaxPoolEdges) edge_hint = kMaxPoolEdges;

    auto* graph = static_cast<graph_graph_t*>(sys_malloc(sizeof(graph_graph_t)));
    std::memset(static_cast<void*>(graph), 0, sizeof(graph_graph_t));
    graph->serial = last_serial.fetch_add(1, std::memory_order_relaxed) + 1;
    graph::id_allocator_init(graph->node_ids, node_hint);
    graph::id_allocator_init(graph->edge_ids, edge_hint);
    graph::array_reserve_exact(graph->nodes, node_hint);
    graph::array_resize(graph->nodes, 1);
    graph::array_reserve_exact(graph->edges, edge_hint);
    graph::array_resize(graph->edges, 1);
    graph::array_resize(graph->adjacency, 1);
    // Room for both endpoints of every hinted edge, so a graph built within
    // its hints never grows the pool.
    if (edge_hint != 0) graph::array_resize(graph->adjacency_pool.bytes, 8 * edge_hint);
    return graph;
}

extern "C" GRAPH_API void graph_graph_destroy(graph_graph_t* graph) {
    // Destroying the graph from one of its own recycle callbacks would free
    // the logs and the registry the recycle is still walking.
    if (graph == nullptr || graph::graph_refuses_changes(*graph)) return;
    graph::array_release(graph->removed_nodes);
    graph::array_release(graph->removed_edges);
    graph::array_release(graph->added_nodes);
    graph::array_release(graph->added_edges);
    graph::array_release(graph->changed_nodes);
    graph::array_release(graph->changed_edges);
    graph::array_release(graph->touched_nodes);
    graph::array_release(graph->edge_journal);
    graph::array_release(graph->recycle_callbacks);
    graph::block_pool_destroy(graph->adjacency_pool);
    graph::array_release(graph->nodes);
    graph::array_release(graph->edges);
    graph::array_release(graph->adjacency);
    graph::array_release(graph->node_ids.slots);
    graph::array_release(graph->edge_ids.slots);
    graph::array_release(graph->node_marks);
    sys_free(graph);
}

extern "C" GRAPH_API bool graph_graph_validate(const graph_graph_t* graph) {
    const uint32_t node_count = graph->nodes.count;
    const uint32_t edge_count = graph->edges.count;
    for (uint32_t e = 0; e < edge_count; ++e) {
        const graph_graph_edge_t& edge = graph->edges[e];
        if (edge.id == 0) continue;
        for (const uint32_t end : {edge.from, edge.to}) {
            // An endpoint outside the table is as broken as one whose list
            // lacks the edge; it must not be used as an index.
            if (end >= node_count) return false;
            if (!list_contains(graph->adjacency[end], edge.id)) return false;
            if (graph->nodes[end].id == 0) return false;
        }
    }
    for (uint32_t n = 0; n < node_count; ++n) {
        const graph_graph_adjacency_t& list = graph->adjacency[n];
        for (uint32_t i = 0; i < list.count; ++i) {
            const uint32_t e = list.edges[i];
            if (e >= edge_count || graph->edges[e].id == 0) return false;
        }
        if (graph->nodes[n].id == 0 && list.count != 0) return false;
    }
    return true;
}

extern "C" GRAPH_API void graph_graph_get_graph_data(const graph_graph_t* graph, graph_graph_node_t** nodes,
                                                     uint64_t* node_count, graph_graph_edge_t** edges,
                                                     uint64_t* edge_count, graph_graph_adjacency_t** adjacency) {
    if (nodes != nullptr) *nodes = graph->nodes.data;
    if (node_count != nullptr) *node_count = graph->nodes.count;
    if (edges != nullptr) *edges = graph->edges.data;
    if (edge_count != nullptr) *edge_count = graph->edges.count;
    if (adjacency != nullptr) *adjacency = graph->adjacency.data;
}

extern "C" GRAPH_API uint64_t graph_graph_get_shortening_count(const graph_graph_t* graph) {
    return graph->changes.edges_added;
}
