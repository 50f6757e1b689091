// Adding nodes and edges in batches.
#include "graph/store/adjacency.h"
#include "graph/store/edge_journal.h"
#include "graph/store/graph_object.h"

namespace graph {

namespace {

// Lists up to this many entries grow by one 16-byte step per move. Beyond
// it a list grows by half its capacity: with fixed steps a node of degree d
// copies d * d / 8 entries and leaves d * d / 2 bytes of released blocks, so
// a hub of 100,000 edges would need some 5 GB of pool, beyond its 32-bit
// size. Geometric steps keep both linear in the degree.
constexpr uint32_t kFixedStepEntries = 1024;

uint64_t new_list_bytes(const graph_graph_adjacency_t& list) {
    const uint64_t entries = static_cast<uint64_t>(list.count) + 1;
    if (list.capacity < kFixedStepEntries) return entries * 4;
    const uint64_t grown = static_cast<uint64_t>(list.capacity) + list.capacity / 2;
    return (grown > entries ? grown : entries) * 4;
}

}  // namespace

void adjacency_append(graph_graph_t& graph, uint32_t v, uint32_t e) {
    graph_graph_adjacency_t* list = &graph.adjacency[v];
    if (list->count + 1 > list->capacity) {
        const uint64_t needed = new_list_bytes(*list);
        uint64_t offset = block_pool_allocate(graph.adjacency_pool, needed);
        while (offset == kBlockFailed) {
            block_pool_grow(graph.adjacency_pool, graph.adjacency);
            offset = block_pool_allocate(graph.adjacency_pool, needed);
        }
        // Growing the pool moved every list, this one included.
        list = &graph.adjacency[v];
        auto* block = reinterpret_cast<uint32_t*>(graph.adjacency_pool.bytes.data + offset);
        if (list->count != 0) std::memcpy(block, list->edges, static_cast<uint64_t>(list->count) * 4);
        adjacency_release_block(graph.adjacency_pool, *list);
        list->edges = block;
        list->capacity = static_cast<uint32_t>((needed + 15) / 16 * 4);
    }
    list->edges[list->count++] = e;
}

namespace {

// Issues `count` identifiers into the tail of `log` and returns that tail.
uint32_t* issue_into_log(id_allocator& ids, growable_array<uint32_t>& log, uint64_t count) {
    const uint64_t first = log.count;
    array_resize(log, first + count);
    uint32_t* issued = log.data + first;
    id_allocator_issue(ids, count, issued, sizeof(uint32_t));
    return issued;
}

// True when the caller's records lie in the table's own storage, which the
// insertion may move before it has read them all.
template <class T>
bool input_in_table(const T* input, uint64_t count, const growable_array<T>& table) {
    const auto first = reinterpret_cast<uintptr_t>(input);
    const auto last = first + count * sizeof(T);
    const auto begin = reinterpret_cast<uintptr_t>(table.data);
    const auto end = begin + static_cast<uint64_t>(table.capacity) * sizeof(T);
    return first < end && begin < last;
}

// A private copy of records that alias a table, released on scope exit.
template <class T>
struct input_copy {
    T* records;
    input_copy(const T* input, uint64_t count) : records(static_cast<T*>(sys_malloc(count * sizeof(T)))) {
        std::memcpy(records, input, count * sizeof(T));
    }
    ~input_copy() { sys_free(records); }
    input_copy(const input_copy&) = delete;
    input_copy& operator=(const input_copy&) = delete;
};

// Stores record i at slot ids[i], all its bytes, with the issued id in `id`.
template <class T>
void store_records(growable_array<T>& table, const T* records, const uint32_t* ids, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        T& record = table[ids[i]];
        record = records[i];
        record.id = ids[i];
    }
}

// Edges whose endpoints are fetched ahead of linking them, per stage.
constexpr uint64_t kLinkAhead = 8;

// Forced inline: a call that only reads and prefetches looks free of
// effects to the compiler, which then drops it.
[[gnu::always_inline]] inline void prefetch_entry(const graph_graph_t& graph, uint32_t v) {
    if (v < graph.adjacency.count) __builtin_prefetch(&graph.adjacency.data[v]);
}

[[gnu::always_inline]] inline void prefetch_list_tail(const graph_graph_t& graph, uint32_t v) {
    if (v >= graph.adjacency.count) return;
    const graph_graph_adjacency_t& list = graph.adjacency.data[v];
    if (list.edges != nullptr) __builtin_prefetch(list.edges + list.count, 1);
}

void write_ids(const uint32_t* ids, uint64_t count, uint32_t* out, uint64_t stride) {
    if (out == nullptr) return;
    auto* place = reinterpret_cast<uint8_t*>(out);
    for (uint64_t i = 0; i < count; ++i, place += stride) std::memcpy(place, &ids[i], sizeof(uint32_t));
}

}  // namespace

}  // namespace graph

extern "C" GRAPH_API void graph_graph_add_nodes(graph_graph_t* graph, const graph_graph_node_t* nodes, uint64_t count,
                                                uint32_t* out_ids, uint64_t out_stride) {
    if (count == 0 || graph::graph_refuses_changes(*graph)) return;
    if (graph::input_in_table(nodes, count, graph->nodes)) {
        // Records read from this graph's own table, e.g. to duplicate nodes.
        const graph::input_copy<graph_graph_node_t> copy(nodes, count);
        graph_graph_add_nodes(graph, copy.records, count, out_ids, out_stride);
        return;
    }
    const uint32_t* ids = graph::issue_into_log(graph->node_ids, graph->added_nodes, count);
    const uint32_t slots = graph->node_ids.slots.count;
    if (slots > graph->nodes.count) {
        graph::array_resize(graph->nodes, slots);
        graph::array_resize(graph->adjacency, slots);
    }
    graph::store_records(graph->nodes, nodes, ids, count);
    graph::write_ids(ids, count, out_ids, out_stride);
}

extern "C" GRAPH_API void graph_graph_add_edges(graph_graph_t* graph, const graph_graph_edge_t* edges, uint64_t count,
                                                uint32_t* out_ids, uint64_t out_stride) {
    if (count == 0 || graph::graph_refuses_changes(*graph)) return;
    if (graph::input_in_table(edges, count, graph->edges)) {
        const graph::input_copy<graph_graph_edge_t> copy(edges, count);
        graph_graph_add_edges(graph, copy.records, count, out_ids, out_stride);
        return;
    }
    ++graph->changes.edges_added;
    const uint64_t first = graph->added_edges.count;
    graph::issue_into_log(graph->edge_ids, graph->added_edges, count);
    const uint32_t slots = graph->edge_ids.slots.count;
    if (slots > graph->edges.count) graph::array_resize(graph->edges, slots);
    // The log is not touched again in this call, so its tail stays put.
    const uint32_t* ids = graph->added_edges.data + first;
    graph::store_records(graph->edges, edges, ids, count);
    const uint32_t node_slots = graph->nodes.count;
    for (uint64_t i = 0; i < count; ++i) {
        // Endpoints lie anywhere in the tables: their adjacency entries, and
        // then the list slots that take the new entry, are fetched some
        // edges ahead, so that the misses of many edges overlap.
        if (i + 2 * graph::kLinkAhead < count) {
            graph::prefetch_entry(*graph, edges[i + 2 * graph::kLinkAhead].from);
            graph::prefetch_entry(*graph, edges[i + 2 * graph::kLinkAhead].to);
        }
        if (i + graph::kLinkAhead < count) {
            graph::prefetch_list_tail(*graph, edges[i + graph::kLinkAhead].from);
            graph::prefetch_list_tail(*graph, edges[i + graph::kLinkAhead].to);
        }
        const graph_graph_edge_t& record = graph->edges[ids[i]];
        const uint32_t from = record.from;
        const uint32_t to = record.to;
        // An endpoint outside the node table has no list to join; the edge
        // stays unlinked there and the graph fails validation.
        if (from < node_slots) graph::adjacency_append(*graph, from, ids[i]);
        if (to < node_slots) graph::adjacency_append(*graph, to, ids[i]);
    }
    graph::journal_edges(*graph, ids, count);
    graph::write_ids(ids, count, out_ids, out_stride);
}
