// The search frontier: a 1-based binary min-heap of waiting records.
//
// A waiting record's position is split: its low 16 bits are the record's
// heap_index, which reads exactly as if every move were a swap, and the
// bits above are kept in query->positions, so decrease-key finds the record
// at any frontier size.
// Moves use a hole rather than swaps: the moving record is written once, at
// the position where it comes to rest, which is the only heap_index of it
// that anyone can observe (hooks run between heap operations, never inside).
#pragma once

#include "graph/query_object.h"

namespace graph {

// The tables a heap operation works on, held in registers: written through
// the query, a 16- or 32-bit store could alias its counts and pointers and
// force them to be read again after every move.
struct frontier_view {
    frontier_entry* heap;
    graph_graph_query_node_t* results;
    uint32_t* positions;
};

inline frontier_view frontier_view_of(graph_graph_query_t& query) {
    return {query.frontier.data, query.results.data, query.positions.data};
}

// The comparison after equal cost and via_edge: origin and hops, then the
// frontier position, smaller first. Two waiting records never get this far
// (equal via_edge means the two ends of one edge, each reached from the
// other, and a record is never lowered after it left the frontier), so it
// stays out of the sift loops.
[[gnu::noinline]] bool frontier_tie_before(const graph_graph_query_node_t* results, uint32_t a_node,
                                           uint32_t a_position, uint32_t b_node, uint32_t b_position);

// Whether record a (at frontier position a_position) comes before record b:
// cost, then via_edge, both kept in the entries so that the records
// themselves are not read; equal costs are common with integer weights.
inline bool frontier_before(const frontier_view& view, const frontier_entry& a, uint32_t a_position,
                            const frontier_entry& b, uint32_t b_position) {
    if (a.cost != b.cost) return a.cost < b.cost;
    if (a.via_edge != b.via_edge) return a.via_edge < b.via_edge;
    return frontier_tie_before(view.results, a.node, a_position, b.node, b_position);
}

// The same order with bitwise rather than short-circuit operators, so that
// choosing a child compiles without a branch the processor guesses wrong
// half the time. That pays while the heap sits in cache; in a heap far
// larger than the cache, a guessed branch lets the next level's loads start
// early, and the branching form wins.
inline bool frontier_before_branchless(const frontier_view& view, const frontier_entry& a, uint32_t a_position,
                                       const frontier_entry& b, uint32_t b_position) {
    const bool same_cost = a.cost == b.cost;
    const bool same_via = a.via_edge == b.via_edge;
    if (same_cost & same_via) [[unlikely]] {
        return frontier_tie_before(view.results, a.node, a_position, b.node, b_position);
    }
    return (a.cost < b.cost) | (same_cost & (a.via_edge < b.via_edge));
}

// Frontiers up to this many slots (512 KiB of entries) sink branch-free.
constexpr uint32_t kBranchlessSinkLimit = 32768;

// Full frontier position of a waiting record.
inline uint32_t frontier_position(const frontier_view& view, uint32_t node) {
    return ((view.positions[node] - 1) << 16) | view.results[node].heap_index;
}

// Puts a record that waits at `from` down at `to`. The position table only
// changes when the move crosses a multiple of 65,536, which in a frontier
// of fewer waiting records never happens.
inline void frontier_move(const frontier_view& view, const frontier_entry& entry, uint32_t from, uint32_t to) {
    view.heap[to] = entry;
    view.results[entry.node].heap_index = static_cast<uint16_t>(to);
    if (((from ^ to) >> 16) != 0) view.positions[entry.node] = (to >> 16) + 1;
}

// Moves parents down into the hole at `hole` while `entry` comes before
// them; returns where the climb stops.
inline uint32_t frontier_climb(const frontier_view& view, const frontier_entry& entry, uint32_t hole) {
    while (hole > 1) {
        const uint32_t parent = hole >> 1;
        const frontier_entry above = view.heap[parent];
        if (!frontier_before(view, entry, hole, above, parent)) break;
        frontier_move(view, above, parent, hole);
        hole = parent;
    }
    return hole;
}

// Sinks `entry`, which waited at `from`, from the hole at `hole` in a heap
// of `count` slots: towards the right child unless the left one comes
// before it, while that child comes before the entry.
template <bool kBranchless>
inline void frontier_sink(const frontier_view& view, const frontier_entry& entry, uint32_t from, uint32_t hole,
                          uint32_t count) {
    uint32_t left = hole * 2;
    while (left + 1 < count) {
        const bool take_left =
            kBranchless ? frontier_before_branchless(view, view.heap[left], left, view.heap[left + 1], left + 1)
                        : frontier_before(view, view.heap[left], left, view.heap[left + 1], left + 1);
        const uint32_t child = take_left ? left : left + 1;
        const frontier_entry below = view.heap[child];
        if (!frontier_before(view, below, child, entry, hole)) break;
        frontier_move(view, below, child, hole);
        hole = child;
        left = hole * 2;
    }
    if (left + 1 == count && frontier_before(view, view.heap[left], left, entry, hole)) {
        frontier_move(view, view.heap[left], left, hole);
        hole = left;
    }
    frontier_move(view, entry, from, hole);
}

// Appends a record that was not waiting and climbs it into place.
inline void frontier_push(graph_graph_query_t& query, const frontier_entry& entry) {
    if (query.frontier.count == query.frontier.capacity) {
        array_ensure(query.frontier, static_cast<uint64_t>(query.frontier.count) + 1);
    }
    const frontier_view view = frontier_view_of(query);
    const uint32_t hole = frontier_climb(view, entry, query.frontier.count++);
    view.heap[hole] = entry;
    view.results[entry.node].heap_index = static_cast<uint16_t>(hole);
    view.positions[entry.node] = (hole >> 16) + 1;
}

// After a waiting record's cost went down. Its cost is strictly lower than
// before, so it still comes before both children and only ever climbs.
inline void frontier_lower(const frontier_view& view, const frontier_entry& entry) {
    const uint32_t from = frontier_position(view, entry.node);
    frontier_move(view, entry, from, frontier_climb(view, entry, from));
}

// Takes the top record off. It keeps the last position as its stale
// heap_index; its position entry goes back to 0 (not waiting).
inline frontier_entry frontier_pop(graph_graph_query_t& query) {
    const frontier_view view = frontier_view_of(query);
    const frontier_entry top = view.heap[1];
    const uint32_t last = --query.frontier.count;
    view.results[top.node].heap_index = static_cast<uint16_t>(last);
    view.positions[top.node] = 0;
    if (last > kBranchlessSinkLimit) {
        frontier_sink<false>(view, view.heap[last], last, 1, last);
    } else if (last > 1) {
        frontier_sink<true>(view, view.heap[last], last, 1, last);
    }
    return top;
}

}  // namespace graph
