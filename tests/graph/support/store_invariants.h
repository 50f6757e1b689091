// The store's private invariants, checked by the random tests, the ABI
// fuzzer and the soak run alike. They read what graph_graph_validate does not
// look at: the allocators' free lists, the block pool and the change logs.
// Each check returns the first broken invariant (or none), and the caller
// reports it in its own way: a test failure, an abort that libFuzzer keeps
// the input of, or a soak that stops with the row it reached.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "graph/store/graph_object.h"

namespace graph_test {

// What broke, with two numbers that locate it; `what` is null when nothing did.
struct store_fault {
    const char* what = nullptr;
    unsigned long long a = 0;
    unsigned long long b = 0;

    explicit operator bool() const { return what != nullptr; }
    std::string text() const {
        return what == nullptr ? std::string("no fault")
                               : std::string(what) + " (" + std::to_string(a) + ", " + std::to_string(b) + ")";
    }
};

// Identifiers in a log must name distinct slots inside the table: a repeat
// would be released twice and issued twice afterwards.
inline store_fault check_distinct(const uint32_t* ids, uint64_t count, uint64_t table_count, const char* what) {
    std::vector<uint32_t> sorted(ids, ids + count);
    std::sort(sorted.begin(), sorted.end());
    for (uint64_t i = 0; i < count; ++i) {
        if (sorted[i] == 0 || sorted[i] >= table_count) return {what, sorted[i], table_count};
        if (i != 0 && sorted[i] == sorted[i - 1]) return {what, sorted[i], i};
    }
    return {};
}

// Every identifier ever issued is live, removed (waiting in its log) or on
// the free list; the free list is a chain of empty slots without cycles, and
// every slot off it holds its own identifier.
template <class Record>
store_fault check_allocator(const graph::id_allocator& ids, const graph::growable_array<Record>& table,
                            const graph::growable_array<uint32_t>& removed, const char* what) {
    if (ids.slots.count != table.count) return {what, ids.slots.count, table.count};
    uint64_t live = 0;
    for (uint32_t i = 1; i < table.count; ++i) live += table[i].id == i;
    if (live + removed.count != ids.live_count) {
        return {"allocator live_count differs from live slots plus removed log", live + removed.count, ids.live_count};
    }
    std::vector<bool> on_free_list(ids.slots.count);
    uint64_t free_count = 0;
    for (uint32_t id = ids.free_head; id != 0; id = ids.slots[id]) {
        if (id >= ids.slots.count) return {"free list leaves the slot table", id, ids.slots.count};
        if (table[id].id != 0) return {"free list names a live slot", id};
        if (on_free_list[id]) return {"free list has a cycle", id, free_count};
        on_free_list[id] = true;
        ++free_count;
    }
    if (free_count + ids.live_count + 1 != ids.slots.count) {
        return {"identifiers lost between free list and issued", free_count + ids.live_count + 1, ids.slots.count};
    }
    for (uint32_t i = 0; i < ids.slots.count; ++i) {
        if (!on_free_list[i] && ids.slots[i] != i) return {"slot off the free list names another", i, ids.slots[i]};
    }
    return {};
}

// Adjacency blocks lie inside the handed-out part of the pool, 16-byte
// aligned, and overlap neither each other nor any block on a free list.
inline store_fault check_pool(const graph_graph_t& graph) {
    const graph::block_pool& pool = graph.adjacency_pool;
    if (pool.top > pool.bytes.count) return {"pool top beyond its size", pool.top, pool.bytes.count};
    std::vector<std::pair<uint64_t, uint64_t>> blocks;  // offset, bytes
    for (uint32_t n = 0; n < graph.adjacency.count; ++n) {
        const graph_graph_adjacency_t& list = graph.adjacency[n];
        if (list.count > list.capacity) return {"list count above capacity", n, list.count};
        if (list.edges == nullptr) {
            if (list.capacity != 0) return {"list without block has capacity", n, list.capacity};
            continue;
        }
        const auto offset = static_cast<uint64_t>(reinterpret_cast<const uint8_t*>(list.edges) - pool.bytes.data);
        if (offset % 16 != 0 || list.capacity % 4 != 0) return {"list block misaligned", n, offset};
        if (offset + uint64_t{list.capacity} * 4 > pool.top) return {"list block beyond pool top", n, offset};
        blocks.emplace_back(offset, uint64_t{list.capacity} * 4);
    }
    for (uint32_t k = 0; k < pool.free_lists.count; ++k) {
        const graph::growable_array<uint64_t>& list = pool.free_lists[k];
        for (uint32_t i = 0; i < list.count; ++i) {
            if (list[i] % 16 != 0 || list[i] + (k + 1) * 16 > pool.top) return {"free block outside pool", k, list[i]};
            blocks.emplace_back(list[i], (k + 1) * 16);
        }
    }
    std::sort(blocks.begin(), blocks.end());
    for (size_t i = 1; i < blocks.size(); ++i) {
        if (blocks[i - 1].first + blocks[i - 1].second > blocks[i].first) {
            return {"pool blocks overlap", blocks[i - 1].first, blocks[i].first};
        }
    }
    return {};
}

// What holds after every call, whatever the caller passed.
inline store_fault check_store(const graph_graph_t& graph) {
    if (graph.nodes.count < 1 || graph.edges.count < 1) return {"slot 0 missing"};
    if (graph.adjacency.count != graph.nodes.count) {
        return {"adjacency and node tables differ in size", graph.adjacency.count, graph.nodes.count};
    }
    if (graph.nodes[0].id != 0 || graph.edges[0].id != 0) return {"slot 0 became live"};
    if (store_fault f =
            check_allocator(graph.node_ids, graph.nodes, graph.removed_nodes, "node slots and allocator differ")) {
        return f;
    }
    if (store_fault f =
            check_allocator(graph.edge_ids, graph.edges, graph.removed_edges, "edge slots and allocator differ")) {
        return f;
    }
    const struct {
        const graph::growable_array<uint32_t>& log;
        uint64_t table_count;
        const char* what;
    } logs[] = {
        {graph.removed_nodes, graph.nodes.count, "removed_nodes repeats"},
        {graph.removed_edges, graph.edges.count, "removed_edges repeats"},
        {graph.touched_nodes, graph.nodes.count, "touched_nodes repeats"},
    };
    for (const auto& entry : logs) {
        if (store_fault f = check_distinct(entry.log.data, entry.log.count, entry.table_count, entry.what)) return f;
    }
    for (uint32_t i = 0; i < graph.removed_nodes.count; ++i) {
        if (graph.nodes[graph.removed_nodes[i]].id != 0) return {"removed node is live", graph.removed_nodes[i]};
    }
    for (uint32_t i = 0; i < graph.removed_edges.count; ++i) {
        if (graph.edges[graph.removed_edges[i]].id != 0) return {"removed edge is live", graph.removed_edges[i]};
    }
    for (uint32_t i = 1; i < graph.nodes.count; ++i) {
        const graph_graph_node_t& node = graph.nodes[i];
        if (node.id != i && !(node.id == 0 && node.kind == 0 && node.data == 0)) return {"node slot half cleared", i};
    }
    for (uint32_t i = 1; i < graph.edges.count; ++i) {
        const graph_graph_edge_t& edge = graph.edges[i];
        if (edge.id != i && !(edge.id == 0 && edge.from == 0 && edge.to == 0 && edge.cost == 0)) {
            return {"edge slot half cleared", i};
        }
    }
    return check_pool(graph);
}

// What holds only while every edge was added between live nodes.
inline store_fault check_valid_store(const graph_graph_t& graph) {
    if (!graph_graph_validate(&graph)) return {"graph_graph_validate failed on a graph built from valid calls"};
    if (graph.adjacency[0].count != 0) return {"slot 0 has an adjacency list", graph.adjacency[0].count};
    for (uint32_t e = 1; e < graph.edges.count; ++e) {
        const graph_graph_edge_t& edge = graph.edges[e];
        if (edge.id == 0) continue;
        // validate does not count: each live edge stands once in each
        // endpoint's list, twice in the list of a loop's only node.
        for (const uint32_t end : {edge.from, edge.to}) {
            const graph_graph_adjacency_t& list = graph.adjacency[end];
            const auto times = static_cast<uint32_t>(std::count(list.edges, list.edges + list.count, e));
            if (times != (edge.from == edge.to ? 2u : 1u)) {
                return {"edge stands in a list the wrong number of times", e, times};
            }
        }
    }
    uint64_t entries = 0;
    uint64_t live_edges = 0;
    for (uint32_t n = 0; n < graph.adjacency.count; ++n) entries += graph.adjacency[n].count;
    for (uint32_t e = 1; e < graph.edges.count; ++e) live_edges += graph.edges[e].id != 0;
    if (entries != 2 * live_edges) return {"adjacency lists hold stale entries", entries, 2 * live_edges};
    return {};
}

}  // namespace graph_test
