// The recycle-callback registry and the recycle that reports every change
// since the last one and only then frees the removed identifiers.
#include "graph/store/graph_object.h"

namespace graph {
namespace {

// Logs that grew beyond this keep no storage between cycles; smaller ones
// keep theirs, so a steady small workload allocates nothing per cycle.
constexpr uint32_t kKeptLogCapacity = 1024;

void empty_log(growable_array<uint32_t>& log) {
    if (log.capacity > kKeptLogCapacity) {
        array_release(log);
    } else {
        log.count = 0;
    }
}

bool all_logs_empty(const graph_graph_t& graph) {
    return graph.added_nodes.count == 0 && graph.added_edges.count == 0 && graph.removed_nodes.count == 0 &&
           graph.removed_edges.count == 0 && graph.changed_nodes.count == 0 && graph.changed_edges.count == 0 &&
           graph.touched_nodes.count == 0;
}

}  // namespace
}  // namespace graph

extern "C" GRAPH_API void graph_graph_add_recycle_callbacks(graph_graph_t* graph,
                                                            const graph_graph_recycle_callback_t* callbacks,
                                                            uint64_t count) {
    if (count == 0 || graph::graph_refuses_changes(*graph)) return;
    graph::growable_array<graph_graph_recycle_callback_t>& registry = graph->recycle_callbacks;
    const uint64_t first = registry.count;
    graph::array_ensure(registry, first + count);
    for (uint64_t i = 0; i < count; ++i) registry[first + i] = callbacks[i];
    registry.count = static_cast<uint32_t>(first + count);
}

extern "C" GRAPH_API void graph_graph_remove_recycle_callbacks(graph_graph_t* graph,
                                                               const graph_graph_recycle_callback_t* callbacks,
                                                               uint64_t count) {
    if (count == 0 || graph::graph_refuses_changes(*graph)) return;
    graph::growable_array<graph_graph_recycle_callback_t>& registry = graph->recycle_callbacks;
    for (uint64_t c = 0; c < count; ++c) {
        const graph_graph_recycle_callback_t wanted = callbacks[c];
        for (uint32_t i = 0; i < registry.count;) {
            if (registry[i].fn == wanted.fn && registry[i].user == wanted.user) {
                // The last entry fills the hole; the same index is examined again.
                registry[i] = registry[registry.count - 1];
                --registry.count;
            } else {
                ++i;
            }
        }
    }
}

extern "C" GRAPH_API void graph_graph_recycle_node_edge_ids(graph_graph_t* graph) {
    if (graph::graph_refuses_changes(*graph) || graph::all_logs_empty(*graph)) return;
    const graph_graph_recycle_info_t info{
        graph,
        graph->added_nodes.data,
        graph->added_nodes.count,
        graph->added_edges.data,
        graph->added_edges.count,
        graph->removed_nodes.data,
        graph->removed_nodes.count,
        graph->removed_edges.data,
        graph->removed_edges.count,
        graph->changed_nodes.data,
        graph->changed_nodes.count,
        graph->changed_edges.data,
        graph->changed_edges.count,
        graph->touched_nodes.data,
        graph->touched_nodes.count,
    };
    graph->recycling = true;
    // Calls that a callback makes on this graph are refused, so the registry
    // and the logs stay as the record describes them.
    const graph::growable_array<graph_graph_recycle_callback_t>& registry = graph->recycle_callbacks;
    for (uint32_t i = 0; i < registry.count; ++i) registry[i].fn(registry[i].user, &info);
    graph->recycling = false;

    graph::id_allocator_release(graph->node_ids, graph->removed_nodes.data, graph->removed_nodes.count);
    graph::id_allocator_release(graph->edge_ids, graph->removed_edges.data, graph->removed_edges.count);
    graph::empty_log(graph->removed_nodes);
    graph::empty_log(graph->removed_edges);
    graph::empty_log(graph->added_nodes);
    graph::empty_log(graph->added_edges);
    graph::empty_log(graph->changed_nodes);
    graph::empty_log(graph->changed_edges);
    // Clearing only the marks of logged nodes keeps the recycle linear in
    // what changed rather than in the size of the graph.
    for (uint32_t i = 0; i < graph->touched_nodes.count; ++i) {
        graph->node_marks[graph->touched_nodes[i]] &= static_cast<uint8_t>(~graph::kTouchedMark);
    }
    graph->touched_nodes.count = 0;
}
