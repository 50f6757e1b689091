// Invariant checks for the graph ABI fuzzer. They read the store's private
// structures, which the public check (graph_graph_validate) does not look
// at: the allocators' free lists, the block pool and the change logs. Each
// failed check prints what broke and aborts, so libFuzzer keeps the input.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "graph/graph_object.h"
#include "graph/query_object.h"

namespace graph_abi_fuzz {

[[noreturn]] inline void fail(const char* what, unsigned long long a = 0, unsigned long long b = 0) {
    std::fprintf(stderr, "graph_abi_fuzz: %s (%llu, %llu)\n", what, a, b);
    std::abort();
}

inline void expect(bool condition, const char* what, unsigned long long a = 0, unsigned long long b = 0) {
    if (!condition) fail(what, a, b);
}

// Identifiers in a log must name distinct slots inside the table: a repeat
// would be released twice and issued twice afterwards.
inline void expect_distinct(const uint32_t* ids, uint64_t count, uint64_t table_count, const char* what) {
    std::vector<uint32_t> sorted(ids, ids + count);
    std::sort(sorted.begin(), sorted.end());
    for (uint64_t i = 0; i < count; ++i) {
        expect(sorted[i] != 0 && sorted[i] < table_count, what, sorted[i], table_count);
        if (i != 0) expect(sorted[i] != sorted[i - 1], what, sorted[i], i);
    }
}

// Every identifier ever issued is live, removed (waiting in its log) or on
// the free list; the free list is a chain of empty slots without cycles.
template <class Record>
void check_allocator(const graph::id_allocator& ids, const graph::growable_array<Record>& table,
                     const graph::growable_array<uint32_t>& removed, const char* what) {
    expect(ids.slots.count == table.count, what, ids.slots.count, table.count);
    uint64_t live = 0;
    for (uint32_t i = 1; i < table.count; ++i) {
        if (table[i].id == i) ++live;
    }
    expect(live + removed.count == ids.live_count, "allocator live_count differs from live slots plus removed log",
           live + removed.count, ids.live_count);
    uint64_t free_count = 0;
    for (uint32_t id = ids.free_head; id != 0; id = ids.slots[id]) {
        expect(id < ids.slots.count, "free list leaves the slot table", id, ids.slots.count);
        expect(table[id].id == 0, "free list names a live slot", id);
        ++free_count;
        expect(free_count < ids.slots.count, "free list has a cycle", free_count);
    }
    expect(free_count + ids.live_count + 1 == ids.slots.count, "identifiers lost between free list and issued",
           free_count + ids.live_count + 1, ids.slots.count);
}

// Adjacency blocks lie inside the handed-out part of the pool, 16-byte
// aligned, and overlap neither each other nor any block on a free list.
inline void check_pool(const graph_graph_t& graph) {
    const graph::block_pool& pool = graph.adjacency_pool;
    expect(pool.top <= pool.bytes.count, "pool top beyond its size", pool.top, pool.bytes.count);
    std::vector<std::pair<uint64_t, uint64_t>> blocks;  // offset, bytes
    for (uint32_t n = 0; n < graph.adjacency.count; ++n) {
        const graph_graph_adjacency_t& list = graph.adjacency[n];
        expect(list.count <= list.capacity, "list count above capacity", n, list.count);
        if (list.edges == nullptr) {
            expect(list.capacity == 0, "list without block has capacity", n, list.capacity);
            continue;
        }
        const auto offset = static_cast<uint64_t>(reinterpret_cast<const uint8_t*>(list.edges) - pool.bytes.data);
        expect(offset % 16 == 0 && list.capacity % 4 == 0, "list block misaligned", n, offset);
        expect(offset + uint64_t{list.capacity} * 4 <= pool.top, "list block beyond pool top", n, offset);
        blocks.emplace_back(offset, uint64_t{list.capacity} * 4);
    }
    for (uint32_t k = 0; k < pool.free_lists.count; ++k) {
        const graph::growable_array<uint64_t>& list = pool.free_lists[k];
        for (uint32_t i = 0; i < list.count; ++i) {
            expect(list[i] % 16 == 0 && list[i] + (k + 1) * 16 <= pool.top, "free block outside pool", k, list[i]);
            blocks.emplace_back(list[i], (k + 1) * 16);
        }
    }
    std::sort(blocks.begin(), blocks.end());
    for (size_t i = 1; i < blocks.size(); ++i) {
        expect(blocks[i - 1].first + blocks[i - 1].second <= blocks[i].first, "pool blocks overlap",
               blocks[i - 1].first, blocks[i].first);
    }
}

// What holds after every call, whatever the caller passed.
inline void check_store(const graph_graph_t& graph) {
    expect(graph.nodes.count >= 1 && graph.edges.count >= 1, "slot 0 missing");
    expect(graph.adjacency.count == graph.nodes.count, "adjacency and node tables differ in size",
           graph.adjacency.count, graph.nodes.count);
    expect(graph.nodes[0].id == 0 && graph.edges[0].id == 0, "slot 0 became live");
    check_allocator(graph.node_ids, graph.nodes, graph.removed_nodes, "node slots and allocator differ");
    check_allocator(graph.edge_ids, graph.edges, graph.removed_edges, "edge slots and allocator differ");
    expect_distinct(graph.removed_nodes.data, graph.removed_nodes.count, graph.nodes.count, "removed_nodes repeats");
    expect_distinct(graph.removed_edges.data, graph.removed_edges.count, graph.edges.count, "removed_edges repeats");
    expect_distinct(graph.touched_nodes.data, graph.touched_nodes.count, graph.nodes.count, "touched_nodes repeats");
    for (uint32_t i = 0; i < graph.removed_nodes.count; ++i) {
        expect(graph.nodes[graph.removed_nodes[i]].id == 0, "removed node is live", graph.removed_nodes[i]);
    }
    for (uint32_t i = 0; i < graph.removed_edges.count; ++i) {
        expect(graph.edges[graph.removed_edges[i]].id == 0, "removed edge is live", graph.removed_edges[i]);
    }
    for (uint32_t i = 1; i < graph.nodes.count; ++i) {
        const graph_graph_node_t& node = graph.nodes[i];
        expect(node.id == i || (node.id == 0 && node.kind == 0 && node.data == 0), "node slot half cleared", i);
    }
    for (uint32_t i = 1; i < graph.edges.count; ++i) {
        const graph_graph_edge_t& edge = graph.edges[i];
        expect(edge.id == i || (edge.id == 0 && edge.from == 0 && edge.to == 0 && edge.cost == 0),
               "edge slot half cleared", i);
    }
    check_pool(graph);
}

// What holds only while every edge was added between live nodes.
inline void check_valid_store(const graph_graph_t& graph) {
    expect(graph_graph_validate(&graph), "graph_graph_validate failed on a graph built from valid calls");
    expect(graph.adjacency[0].count == 0, "slot 0 has an adjacency list", graph.adjacency[0].count);
    for (uint32_t e = 1; e < graph.edges.count; ++e) {
        const graph_graph_edge_t& edge = graph.edges[e];
        if (edge.id == 0) continue;
        // validate does not count: each live edge stands once in each
        // endpoint's list, twice in the list of a loop's only node.
        for (const uint32_t end : {edge.from, edge.to}) {
            const graph_graph_adjacency_t& list = graph.adjacency[end];
            const auto times = static_cast<uint32_t>(std::count(list.edges, list.edges + list.count, e));
            expect(times == (edge.from == edge.to ? 2u : 1u), "edge stands in a list the wrong number of times", e,
                   times);
        }
    }
    uint64_t entries = 0;
    uint64_t live_edges = 0;
    for (uint32_t n = 0; n < graph.adjacency.count; ++n) entries += graph.adjacency[n].count;
    for (uint32_t e = 1; e < graph.edges.count; ++e) live_edges += graph.edges[e].id != 0;
    expect(entries == 2 * live_edges, "adjacency lists hold stale entries", entries, 2 * live_edges);
}

}  // namespace graph_abi_fuzz
