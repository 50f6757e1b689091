// The search frontier: a 1-based binary min-heap of waiting records.
//
// Any search_side owns one. Positions are kept in one of two ways, chosen per
// run:
// - When a hook may look at the result table mid-run (kIndexVisible), a
//   waiting record's heap_index reads exactly as if every move were a swap:
//   the position's low 16 bits are written there on every move, and
//   the side's positions keep 1 plus the bits above them (never 0 while the
//   record waits), so decrease-key finds the record at any frontier size.
//   Only a full run's side does this: goal-directed searches document
//   heap_index as not kept.
// - Without hooks nobody can read a record until the run returns, by which
//   time every record has been popped. Moves then write only the full
//   position into the side's positions, 4 bytes per node instead of a field in a
//   20-byte record, and heap_index gets its final (stale) value at the pop.
// Either way, positions[node] is 0 for a node not reached yet in this run
// and kPopped for one that has left the frontier, so that relaxing an edge
// learns a node's state from this 4-byte table without reading its record.
// Moves use a hole rather than swaps: the moving record is written once, at
// the position where it comes to rest, which is the only heap_index of it
// that anyone can observe (hooks run between heap operations, never inside).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "graph/search/search_side.h"

namespace graph {

// The tables a heap operation works on, held in registers: written through
// the side, a 16- or 32-bit store could alias its counts and pointers and
// force them to be read again after every move.
struct frontier_view {
    frontier_entry* heap;
    graph_graph_query_node_t* results;
    uint32_t* positions;
};

inline frontier_view frontier_view_of(search_side& side) {
    return {side.frontier.data, side.records.data, side.positions.data};
}

// The frontier order is cost, via_edge, origin, hops, then heap_index. For
// two distinct waiting records it is decided by (cost, via_edge, node):
// - Equal via_edge other than 0 would make them the two ends of one edge,
//   each reached from the other; but a record that left the frontier never
//   waits again, so this cannot happen.
// - Equal via_edge 0 makes both start records that no path has lowered, and
//   a start record's origin is its own node (and its hops 0), so origin
//   decides as node does.
// An entry therefore reads as one 128-bit key: cost above, then via_edge,
// then node; a comparison is one wide subtraction and never reads a record.
__extension__ using frontier_wide = __int128;
__extension__ using frontier_wide_bits = unsigned __int128;

static_assert(offsetof(frontier_entry, node) == 0 && offsetof(frontier_entry, via_edge) == 4 &&
                  offsetof(frontier_entry, cost) == 8,
              "the entry's bytes are its key, lowest word first");

inline frontier_wide frontier_key(const frontier_entry& e) {
    // On a little-endian machine the entry's 16 bytes are that number: node
    // in the lowest word, via_edge above it, the signed cost on top. Reading
    // them as one spares the shifts that assembling it would take.
    if constexpr (std::endian::native == std::endian::little) {
        frontier_wide key;
        std::memcpy(&key, &e, sizeof key);
        return key;
    } else {
        const auto low = (static_cast<uint64_t>(e.via_edge) << 32) | e.node;
        return static_cast<frontier_wide>((static_cast<frontier_wide_bits>(static_cast<uint64_t>(e.cost)) << 64) | low);
    }
}

inline bool frontier_before(const frontier_entry& a, const frontier_entry& b) {
    return frontier_key(a) < frontier_key(b);
}

// Full frontier position of a waiting record.
template <bool kIndexVisible>
inline uint32_t frontier_position(const frontier_view& view, uint32_t node) {
    if constexpr (kIndexVisible) {
        return ((view.positions[node] - 1) << 16) | view.results[node].heap_index;
    } else {
        return view.positions[node];
    }
}

// Notes that a record now waits at `to` (it waited at `from`, or nowhere).
// With a visible index, the position table only changes when the move
// crosses a multiple of 65,536, which in a frontier of fewer waiting
// records never happens.
template <bool kIndexVisible>
inline void frontier_place(const frontier_view& view, uint32_t node, uint32_t from, uint32_t to) {
    if constexpr (kIndexVisible) {
        view.results[node].heap_index = static_cast<uint16_t>(to);
        if (((from ^ to) >> 16) != 0) view.positions[node] = (to >> 16) + 1;
    } else {
        (void)from;
        view.positions[node] = to;
    }
}

// Puts a record that waits at `from` down at `to`.
template <bool kIndexVisible>
inline void frontier_move(const frontier_view& view, const frontier_entry& entry, uint32_t from, uint32_t to) {
    view.heap[to] = entry;
    frontier_place<kIndexVisible>(view, entry.node, from, to);
}

// Switches the waiting records' positions to the form without a visible
// index; the first run step with hooks absent calls it once on the seeds.
inline void frontier_hide_index(search_side& side) {
    for (uint32_t i = 1; i < side.frontier.count; ++i) side.positions.data[side.frontier.data[i].node] = i;
}

// Moves parents down into the hole at `hole` while `entry` comes before
// them; returns where the climb stops.
template <bool kIndexVisible>
inline uint32_t frontier_climb(const frontier_view& view, const frontier_entry& entry, uint32_t hole) {
    while (hole > 1) {
        const uint32_t parent = hole >> 1;
        const frontier_entry above = view.heap[parent];
        if (!frontier_before(entry, above)) break;
        frontier_move<kIndexVisible>(view, above, parent, hole);
        hole = parent;
    }
    return hole;
}

// Frontiers up to this many slots (512 KiB of entries) choose a child
// without a branch: the processor would guess that branch wrong half the
// time. In a heap far larger than the cache a guessed branch lets the next
// level's loads start early, and the branching form wins.
constexpr uint32_t kBranchlessSinkLimit = 32768;

// Asks for the cache lines of `count` entries from slot `first` on. In a
// heap that large every level a sink goes down is a miss, and the slots
// below a level are known before the level is compared: the grandchildren
// of a hole are four entries back to back, its great-grandchildren eight.
// The slots may lie past the heap's end, where only a hint may go, so the
// address is worked out as an integer rather than as a pointer into it.
inline void frontier_prefetch(const frontier_entry* heap, uint64_t first, uint64_t count) {
    constexpr uintptr_t kLine = 64;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(heap) + first * sizeof(frontier_entry);
    const uintptr_t end = begin + count * sizeof(frontier_entry);
    for (uintptr_t line = begin & ~(kLine - 1); line < end; line += kLine) {
        __builtin_prefetch(reinterpret_cast<const void*>(line));
    }
}

// The child of `left`'s parent that comes first: the right one unless the
// left one comes before it.
template <bool kBranchless>
inline uint32_t frontier_first_child(const frontier_view& view, uint32_t left) {
    if constexpr (kBranchless) {
        // Two distinct entries never have equal keys, so "not left before
        // right" is "right before left", computed as a 0 or 1 to add.
        return left + static_cast<uint32_t>(frontier_before(view.heap[left + 1], view.heap[left]));
    } else {
        return frontier_before(view.heap[left], view.heap[left + 1]) ? left : left + 1;
    }
}

// Sinks `entry`, which waited at `from`, from the hole at `hole` in a heap
// of `count` slots: towards the child that comes first, while that child
// comes before the entry. Returns where the entry comes to rest.
template <bool kIndexVisible, bool kBranchless>
inline uint32_t frontier_sink(const frontier_view& view, const frontier_entry& entry, uint32_t from, uint32_t hole,
                              uint32_t count) {
    uint32_t left = hole * 2;
    while (left + 1 < count) {
        if constexpr (!kBranchless) {
            // The sink goes on down one of these subtrees; asking for both
            // next levels now overlaps their misses with this one.
            frontier_prefetch(view.heap, static_cast<uint64_t>(left) * 2, 4);
            frontier_prefetch(view.heap, static_cast<uint64_t>(left) * 4, 8);
        }
        const uint32_t child = frontier_first_child<kBranchless>(view, left);
        const frontier_entry below = view.heap[child];
        if (!frontier_before(below, entry)) break;
        frontier_move<kIndexVisible>(view, below, child, hole);
        hole = child;
        left = hole * 2;
    }
    if (left + 1 == count && frontier_before(view.heap[left], entry)) {
        frontier_move<kIndexVisible>(view, view.heap[left], left, hole);
        hole = left;
    }
    frontier_move<kIndexVisible>(view, entry, from, hole);
    return hole;
}

// Appends a record that was not waiting and climbs it into place; returns
// its position.
template <bool kIndexVisible>
inline uint32_t frontier_push(search_side& side, const frontier_entry& entry) {
    if (side.frontier.count == side.frontier.capacity) {
        array_ensure(side.frontier, static_cast<uint64_t>(side.frontier.count) + 1);
    }
    const frontier_view view = frontier_view_of(side);
    const uint32_t hole = frontier_climb<kIndexVisible>(view, entry, side.frontier.count++);
    view.heap[hole] = entry;
    if constexpr (kIndexVisible) {
        view.results[entry.node].heap_index = static_cast<uint16_t>(hole);
        view.positions[entry.node] = (hole >> 16) + 1;
    } else {
        view.positions[entry.node] = hole;
    }
    return hole;
}

// After a waiting record's cost went down. Its cost is strictly lower than
// before, so it still comes before both children and only ever climbs.
template <bool kIndexVisible>
inline uint32_t frontier_lower(const frontier_view& view, const frontier_entry& entry) {
    const uint32_t from = frontier_position<kIndexVisible>(view, entry.node);
    const uint32_t to = frontier_climb<kIndexVisible>(view, entry, from);
    frontier_move<kIndexVisible>(view, entry, from, to);
    return to;
}

// Takes the top record off. It keeps the last position as its stale
// heap_index; its position entry becomes kPopped. `settled` receives where
// the last record came to rest (0 when the frontier is left empty): every
// position from there up to the top now holds a record that moved up one
// level.
template <bool kIndexVisible>
inline frontier_entry frontier_pop(search_side& side, uint32_t& settled) {
    const frontier_view view = frontier_view_of(side);
    const frontier_entry top = view.heap[1];
    const uint32_t last = --side.frontier.count;
    view.results[top.node].heap_index = static_cast<uint16_t>(last);
    view.positions[top.node] = kPopped;
    settled = 0;
    if (last > kBranchlessSinkLimit) {
        settled = frontier_sink<kIndexVisible, false>(view, view.heap[last], last, 1, last);
    } else if (last > 1) {
        settled = frontier_sink<kIndexVisible, true>(view, view.heap[last], last, 1, last);
    }
    return top;
}

}  // namespace graph
