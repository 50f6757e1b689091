// The search frontier: a 1-based binary min-heap of waiting records.
//
// Moves write both the full position (query->positions) and its low 16 bits
// (the record's heap_index), so a record's heap_index reads exactly as if
// every move were a swap, and decrease-key works at any frontier size.
// Moves use a hole rather than swaps: the moving record is written once, at
// the position where it comes to rest, which is the only heap_index of it
// that anyone can observe (hooks run between heap operations, never inside).
#pragma once

#include "graph/query_object.h"

namespace graph {

// The comparison after a cost tie: via_edge, origin and hops, then the
// frontier position, smaller first. Equal costs are uncommon enough that
// this stays out of the sift loops.
[[gnu::noinline]] bool frontier_tie_before(const graph_graph_query_node_t* results, uint32_t a_node, uint32_t a_position,
                                           uint32_t b_node, uint32_t b_position);

// Whether record a (at frontier position a_position) comes before record b.
inline bool frontier_before(const graph_graph_query_node_t* results, const frontier_entry& a, uint32_t a_position,
                            const frontier_entry& b, uint32_t b_position) {
    if (a.cost != b.cost) return a.cost < b.cost;
    return frontier_tie_before(results, a.node, a_position, b.node, b_position);
}

inline void frontier_place(graph_graph_query_t& query, frontier_entry entry, uint32_t position) {
    query.frontier.data[position] = entry;
    query.positions.data[entry.node] = position;
    query.results.data[entry.node].heap_index = static_cast<uint16_t>(position);
}

// Moves `entry` up from the hole at `hole` while it comes before its parent.
inline void frontier_climb(graph_graph_query_t& query, frontier_entry entry, uint32_t hole) {
    frontier_entry* heap = query.frontier.data;
    const graph_graph_query_node_t* results = query.results.data;
    while (hole > 1) {
        const uint32_t parent = hole >> 1;
        if (!frontier_before(results, entry, hole, heap[parent], parent)) break;
        frontier_place(query, heap[parent], hole);
        hole = parent;
    }
    frontier_place(query, entry, hole);
}

// Moves `entry` down from the hole at `hole`: towards the right child unless
// the left one comes before it, while that child comes before the entry.
inline void frontier_sink(graph_graph_query_t& query, frontier_entry entry, uint32_t hole) {
    frontier_entry* heap = query.frontier.data;
    const graph_graph_query_node_t* results = query.results.data;
    const uint32_t count = query.frontier.count;
    uint32_t left = hole * 2;
    while (left + 1 < count) {
        const uint32_t child = frontier_before(results, heap[left], left, heap[left + 1], left + 1) ? left : left + 1;
        if (!frontier_before(results, heap[child], child, entry, hole)) {
            frontier_place(query, entry, hole);
            return;
        }
        frontier_place(query, heap[child], hole);
        hole = child;
        left = hole * 2;
    }
    if (left + 1 == count && frontier_before(results, heap[left], left, entry, hole)) {
        frontier_place(query, heap[left], hole);
        hole = left;
    }
    frontier_place(query, entry, hole);
}

inline void frontier_push(graph_graph_query_t& query, uint32_t node, int64_t cost) {
    if (query.frontier.count == query.frontier.capacity) {
        array_ensure(query.frontier, static_cast<uint64_t>(query.frontier.count) + 1);
    }
    const uint32_t hole = query.frontier.count++;
    frontier_climb(query, frontier_entry{cost, node, 0}, hole);
}

// After a waiting record's cost went down. Its cost is strictly lower than
// before, so it still comes before both children and only ever climbs.
inline void frontier_lower(graph_graph_query_t& query, uint32_t node, int64_t cost) {
    frontier_climb(query, frontier_entry{cost, node, 0}, query.positions.data[node]);
}

// Takes the top record off. It keeps the last position as its stale
// heap_index; its position entry goes back to 0 (not waiting).
inline frontier_entry frontier_pop(graph_graph_query_t& query) {
    frontier_entry* heap = query.frontier.data;
    const frontier_entry top = heap[1];
    const uint32_t last = --query.frontier.count;
    query.results.data[top.node].heap_index = static_cast<uint16_t>(last);
    query.positions.data[top.node] = 0;
    if (last > 1) frontier_sink(query, heap[last], 1);
    return top;
}

}  // namespace graph
