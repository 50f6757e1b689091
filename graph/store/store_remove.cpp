// Removing nodes and edges in batches: records are cleared in place and the
// removals logged; identifiers stay out of circulation until the recycle.
#include <cstring>

#include "graph/store/adjacency.h"
#include "graph/store/edge_journal.h"
#include "graph/store/graph_object.h"

namespace graph {
namespace {

uint32_t read_id(const uint8_t* batch, uint64_t i, uint64_t stride) {
    uint32_t id;
    std::memcpy(&id, batch + i * stride, sizeof id);
    return id;
}

// Logs v in touched_nodes unless it stands there already. The mark makes
// this constant time; scanning the log instead costs billions of
// comparisons once a cycle has removed a hundred thousand edges. Endpoints
// outside the table (or 0) name no node and are not logged.
void touch(graph_graph_t& graph, uint32_t v) {
    if (v == 0 || v >= graph.node_marks.count) return;
    uint8_t& mark = graph.node_marks[v];
    if ((mark & kTouchedMark) != 0) return;
    mark |= kTouchedMark;
    array_push(graph.touched_nodes, v);
}

// Sizes node_marks to the node-slot count; new marks are clear. Only
// removals read or set marks, so the table grows here rather than with
// every insertion.
void node_marks_cover(graph_graph_t& graph) {
    if (graph.node_marks.count < graph.nodes.count) array_resize(graph.node_marks, graph.nodes.count);
}

// Gives the list's block back to the pool and leaves the entry empty.
void release_list(graph_graph_t& graph, uint32_t v) {
    graph_graph_adjacency_t& list = graph.adjacency[v];
    adjacency_release_block(graph.adjacency_pool, list);
    list = graph_graph_adjacency_t{};
}

// Marks (or unmarks) the nodes a batch names, once per batch, so that asking
// whether a far node belongs to the batch costs a lookup, not a batch scan.
void mark_batch(graph_graph_t& graph, const uint8_t* batch, uint64_t count, uint64_t stride, bool set) {
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t id = read_id(batch, i, stride);
        if (id >= graph.node_marks.count) continue;
        if (set) {
            graph.node_marks[id] |= kBatchMark;
        } else {
            graph.node_marks[id] &= static_cast<uint8_t>(~kBatchMark);
        }
    }
}

// Removal walks records that lie anywhere in memory, so each batch entry
// costs a chain of cache misses: the edge record, then its endpoints'
// adjacency entries and marks, then their lists (for a node: its entry, its
// list, its edge records, their far ends' entries and lists). The batch is
// known in full, so the chain runs ahead of the work, one link per stage,
// and the misses of many entries overlap instead of following one another.
// Prefetches only read, and only within the tables, so a batch that names
// an entry twice or names something not live is handled as before.
// The helpers below are forced inline: on its own, a function that only
// reads and prefetches looks free of effects to the compiler, which then
// drops the calls.
constexpr uint64_t kStage = 8;
constexpr uint64_t kEdgeStages[] = {3 * kStage, 2 * kStage, kStage};
constexpr uint64_t kNodeStages[] = {4 * kStage, 3 * kStage, 2 * kStage, kStage, kStage / 2};

[[gnu::always_inline]] inline void prefetch_node(const graph_graph_t& graph, uint32_t v) {
    if (v >= graph.adjacency.count) return;
    __builtin_prefetch(&graph.adjacency.data[v]);
    if (v < graph.node_marks.count) __builtin_prefetch(&graph.node_marks.data[v]);
}

[[gnu::always_inline]] inline void prefetch_list(const graph_graph_t& graph, uint32_t v) {
    if (v < graph.adjacency.count) __builtin_prefetch(graph.adjacency.data[v].edges);
}

const graph_graph_edge_t* edge_record_or_null(const graph_graph_t& graph, uint32_t e) {
    return e < graph.edges.count ? &graph.edges.data[e] : nullptr;
}

// Stages of an edge removal, `distance` entries before its turn.
[[gnu::always_inline]] inline void prefetch_edge_removal(const graph_graph_t& graph, uint32_t e, uint64_t distance) {
    if (e >= graph.edges.count) return;
    const graph_graph_edge_t& record = graph.edges.data[e];
    if (distance == 3 * kStage) {
        __builtin_prefetch(&record);
    } else if (distance == 2 * kStage) {
        prefetch_node(graph, record.from);
        prefetch_node(graph, record.to);
    } else {
        prefetch_list(graph, record.from);
        prefetch_list(graph, record.to);
    }
}

// Stages of a node removal, `distance` entries before its turn.
[[gnu::always_inline]] inline void prefetch_node_removal(const graph_graph_t& graph, uint32_t n, uint64_t distance) {
    if (n >= graph.adjacency.count || n >= graph.nodes.count) return;
    if (distance == 4 * kStage) {
        __builtin_prefetch(&graph.nodes.data[n]);
        __builtin_prefetch(&graph.adjacency.data[n]);
        return;
    }
    const graph_graph_adjacency_t& list = graph.adjacency.data[n];
    if (distance == 3 * kStage) {
        __builtin_prefetch(list.edges);
        return;
    }
    for (uint32_t k = 0; k < list.count && k < 2 * kStage; ++k) {
        const uint32_t e = list.edges[k];
        if (distance == 2 * kStage) {
            if (e < graph.edges.count) __builtin_prefetch(&graph.edges.data[e]);
            continue;
        }
        const graph_graph_edge_t* record = edge_record_or_null(graph, e);
        if (record == nullptr) continue;
        const uint32_t far = record->from == n ? record->to : record->from;
        if (distance == kStage) {
            prefetch_node(graph, far);
        } else {
            prefetch_list(graph, far);
        }
    }
}

// Removes edge e, found in the list of node n, which is being removed. n's
// own list is left alone: it is dropped whole afterwards, and the second
// entry of an edge from n to n is then skipped as no longer live.
void remove_edge_of_removed_node(graph_graph_t& graph, uint32_t n, uint32_t e, bool remove_isolated) {
    graph_graph_edge_t& record = graph.edges[e];
    const uint32_t from = record.from;
    const uint32_t to = record.to;
    const uint32_t far = n == from ? to : from;
    const bool far_has_list = far != n && far < graph.nodes.count;
    if (far_has_list) adjacency_take(graph.adjacency[far], e);
    touch(graph, from);
    touch(graph, to);
    record = graph_graph_edge_t{};
    array_push(graph.removed_edges, e);
    if (!remove_isolated || !far_has_list) return;
    // A far node that the batch names goes on its own turn; one that is not
    // live (a caller slip) was never added, so it must not be logged.
    if ((graph.node_marks[far] & kBatchMark) != 0 || !node_is_live(graph, far)) return;
    if (graph.adjacency[far].count != 0) return;
    release_list(graph, far);
    graph.nodes[far] = graph_graph_node_t{};
    array_push(graph.removed_nodes, far);
}

// Takes e out of v's list; with remove_isolated, a live v left without
// edges is removed but keeps its block for the node that reuses the slot.
void unlink_endpoint(graph_graph_t& graph, uint32_t v, uint32_t e, bool remove_isolated) {
    if (v >= graph.nodes.count) return;
    graph_graph_adjacency_t& list = graph.adjacency[v];
    adjacency_take(list, e);
    if (!remove_isolated || list.count != 0 || !node_is_live(graph, v)) return;
    graph.nodes[v] = graph_graph_node_t{};
    array_push(graph.removed_nodes, v);
}

}  // namespace
}  // namespace graph

extern "C" GRAPH_API void graph_graph_remove_nodes(graph_graph_t* graph, const uint32_t* ids, uint64_t count,
                                                   uint64_t stride, bool remove_isolated) {
    if (count == 0 || graph::graph_refuses_changes(*graph)) return;
    const uint64_t logged = graph->removed_edges.count;
    graph::node_marks_cover(*graph);
    const auto* batch = reinterpret_cast<const uint8_t*>(ids);
    if (remove_isolated) graph::mark_batch(*graph, batch, count, stride, true);
    for (uint64_t i = 0; i < count; ++i) {
        for (const uint64_t distance : graph::kNodeStages) {
            if (i + distance < count) {
                graph::prefetch_node_removal(*graph, graph::read_id(batch, i + distance, stride), distance);
            }
        }
        const uint32_t n = graph::read_id(batch, i, stride);
        // Not live covers 0, slots outside the table, empty slots and a node
        // named earlier in this batch: nothing is logged twice.
        if (!graph::node_is_live(*graph, n)) continue;
        // Removal never grows the adjacency table or moves the pool, and n's
        // own list is not changed below, so its storage stays put.
        const graph_graph_adjacency_t list = graph->adjacency[n];
        for (uint32_t k = 0; k < list.count; ++k) {
            const uint32_t e = list.edges[k];
            if (!graph::edge_is_live(*graph, e)) continue;
            graph::remove_edge_of_removed_node(*graph, n, e, remove_isolated);
        }
        graph::release_list(*graph, n);
        graph->nodes[n] = graph_graph_node_t{};
        graph::array_push(graph->removed_nodes, n);
    }
    if (remove_isolated) graph::mark_batch(*graph, batch, count, stride, false);
    if (graph->removed_edges.count != logged) {
        ++graph->changes.edges_removed;
        graph::journal_edges(*graph, graph->removed_edges.data + logged, graph->removed_edges.count - logged);
    }
}

extern "C" GRAPH_API void graph_graph_remove_edges(graph_graph_t* graph, const uint32_t* ids, uint64_t count,
                                                   uint64_t stride, bool remove_isolated) {
    if (count == 0 || graph::graph_refuses_changes(*graph)) return;
    const uint64_t logged = graph->removed_edges.count;
    graph::node_marks_cover(*graph);
    const auto* batch = reinterpret_cast<const uint8_t*>(ids);
    for (uint64_t i = 0; i < count; ++i) {
        for (const uint64_t distance : graph::kEdgeStages) {
            if (i + distance < count) {
                graph::prefetch_edge_removal(*graph, graph::read_id(batch, i + distance, stride), distance);
            }
        }
        const uint32_t e = graph::read_id(batch, i, stride);
        if (!graph::edge_is_live(*graph, e)) continue;
        graph_graph_edge_t& record = graph->edges[e];
        const uint32_t from = record.from;
        const uint32_t to = record.to;
        graph::unlink_endpoint(*graph, from, e, remove_isolated);
        if (to != from) graph::unlink_endpoint(*graph, to, e, remove_isolated);
        graph::touch(*graph, from);
        graph::touch(*graph, to);
        record = graph_graph_edge_t{};
        graph::array_push(graph->removed_edges, e);
    }
    if (graph->removed_edges.count != logged) {
        ++graph->changes.edges_removed;
        graph::journal_edges(*graph, graph->removed_edges.data + logged, graph->removed_edges.count - logged);
    }
}
