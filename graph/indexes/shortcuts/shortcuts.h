// The shortcut index: a node order, the shortcuts that eliminating the nodes
// in that order adds (the layout, which depends on the graph's shape alone
// and is shared by every profile), and per profile the cost of every
// shortcut in both directions.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "graph/graph.h"
#include "graph/indexes/index_stamp.h"
#include "graph/store/containers.h"

namespace graph {

constexpr uint32_t kNoRank = UINT32_MAX;
constexpr uint32_t kNoArc = UINT32_MAX;
// Arcs a layout may hold: its tables count in 32 bits, and kNoArc is taken.
constexpr uint64_t kArcLimit = UINT32_MAX - 1;
// The cost of a shortcut direction no path prices.
constexpr int64_t kNoPath = INT64_MAX;
// node_of at a rank whose node an update moved to the top (slot 0 is never
// a live node): the rank keeps its place in the tree, and its arcs price
// no path, so that no climb passes through it.
constexpr uint32_t kMovedAway = 0;

// Customization work (plan_tasks): tasks of ranks, each task's ranks
// ascending, in phases; the tasks of one phase touch no arc of each other,
// so workers price them at once, and read only arcs that earlier phases
// priced.
struct work_plan {
    growable_array<uint32_t> task_first;   // tasks + 1 entries into task_ranks
    growable_array<uint32_t> task_ranks;   // every rank once
    growable_array<uint32_t> phase_first;  // phases + 1 entries into the tasks
};

// Room for this many arcs beyond a layout's, written once when the tables
// are made: an update that inserts arcs fills it without meeting a fresh
// page, which costs more here than the rest of a small update.
inline uint64_t spare_arcs(uint64_t arcs) { return arcs / 32 + 1024; }

template <class T>
void keep_spare(growable_array<T>& array, uint64_t spare) {
    array_reserve_exact(array, uint64_t{array.count} + spare);
    std::memset(static_cast<void*>(array.data + array.count), 0, (uint64_t{array.capacity} - array.count) * sizeof(T));
}

// `count` entries, unwritten where they are new, and the spare beyond them
// written, in one block.
template <class T>
void size_for_pricing(growable_array<T>& array, uint32_t count) {
    array_reserve_exact(array, uint64_t{count} + spare_arcs(count));
    array.count = count;
    keep_spare(array, spare_arcs(count));
}

// Ranks are node positions in the order, lowest first. Each arc joins a
// node to a higher one (its head); a node's arcs are stored together,
// heads ascending, and every path between two nodes that climbs only
// through lower nodes has an arc (the layout is chordal), so a cheapest
// path always reads as arcs up to its highest node and arcs down from it.
struct shortcut_layout {
    std::atomic<uint32_t> holders;  // indexes sharing this layout
    index_stamp built_on;
    uint32_t node_count;  // ranked nodes: the live nodes at the layout
    uint32_t node_slots;  // the graph's node slots at the layout
    uint32_t tree_height;
    growable_array<uint32_t> rank_of;  // per node slot: its rank, or kNoRank
    growable_array<uint32_t> node_of;  // per rank: the node
    // Per rank: the lowest head of its arcs, the next node any climb from
    // it passes (kNoRank at a top node).
    growable_array<uint32_t> parent;
    growable_array<uint32_t> arc_first;  // per rank, node_count + 1 entries: its arcs
    growable_array<uint32_t> heads;      // per arc: the higher end
    growable_array<uint32_t> tails;      // per arc: the lower end
    // Per rank: the arcs that come up to it, lower ends ascending. A
    // shortcut x-y is priced from the nodes below both that it could pass,
    // found through these lists.
    growable_array<uint32_t> below_first;  // node_count + 1 entries
    growable_array<uint32_t> below_arcs;
    // Per edge slot at the layout: the arc joining its ends (kNoArc for a
    // loop or an empty slot).
    growable_array<uint32_t> edge_arc;
    // How customization shares its work, for the layout as built; an update
    // that changed the tree leaves it behind (plan_current false), and a
    // customization then plans for itself.
    work_plan plan;
    bool plan_current;
    uint64_t graph_bytes;
    uint64_t order_nanoseconds;
    uint64_t layout_nanoseconds;
    // Where the graph's edge journal stood when the layout last matched it.
    uint64_t journal_position;
    // The layout's size at its last fresh build, against which updates
    // that inserted shortcuts measure their drift.
    uint64_t fresh_arc_count;
    uint32_t fresh_tree_height;
    // The graph's edges (pairs of live nodes joined) when the order was
    // found, and the edges of the layout removed since: removals take away
    // paths the order was cut for, and after enough of them a fresh order
    // serves far shorter climbs.
    uint64_t fresh_edge_count;
    uint64_t removed_since_order;
    uint32_t updates;
    // An update that failed after touching the tables leaves the layout
    // stale and this set: the next update builds it again.
    bool needs_rebuild;
};

// How an arc's cheapest path goes, per direction ([kUp]: from its low end
// to its head, [kDown]: back): along the edge `first` when `second` is
// kNoArc, else through the node below both ends by its two arcs, `first`
// to the arc's low end and `second` to its head. Read only to unpack a
// route, so it lies apart from the costs the climbs read; 16 bytes, so
// that no record straddles two cache lines. The edges on that path (mod
// 65536) lie apart again, read only for tables that ask for hop counts.
constexpr uint32_t kUp = 0;
constexpr uint32_t kDown = 1;
struct arc_via {
    uint32_t first[2];
    uint32_t second[2];
};
struct arc_hops {
    uint16_t hops[2];
};

// The arc directions a climb follows from each rank: at [kUp] each arc from
// its low end to its head at its up cost, at [kDown] at its down cost, with
// the edges on that path (mod 65536). Only the directions some cheapest
// path may take are kept (prune_for_climbs), `kept` of them at the front of
// the rank's arcs' places (arc_first), heads ascending.
struct climb_arcs {
    growable_array<uint32_t> kept;  // per rank
    growable_array<uint32_t> heads;
    growable_array<int64_t> costs;
    growable_array<uint16_t> hops;
};

// Edges added or removed change the layout's arcs or prices; data words are
// read by hooks only, which the index never serves.
constexpr uint32_t kShortcutsSurvive = kDataChanged;

// The arc joining ranks low < high, or kNoArc.
uint32_t find_arc(const shortcut_layout& layout, uint32_t low, uint32_t high);

uint64_t layout_bytes(const shortcut_layout& layout);

void layout_release(shortcut_layout* layout);

}  // namespace graph

struct graph_graph_shortcuts_t {
    graph::shortcut_layout* layout;
    // The profile: the factor per edge type (65536 without a scale table).
    int64_t factors[GRAPH_GRAPH_TYPE_COUNT];
    // Some live edge steps below zero under the profile: no run uses it.
    bool negative_step;
    // Per arc: the cheapest cost from its low end to its head (up) and back
    // (down), along edges (kNoPath: none), and how that path goes.
    graph::growable_array<int64_t> up;
    graph::growable_array<int64_t> down;
    graph::growable_array<graph::arc_via> via;
    graph::growable_array<graph::arc_hops> hops;
    graph::climb_arcs climbs[2];
    // Per arc: the cheapest cost between its ends, up and down, by any path
    // (the pruning's, which an update brings up to date where it changed).
    graph::growable_array<int64_t> shortest_up;
    graph::growable_array<int64_t> shortest_down;
    uint64_t customize_nanoseconds;
    uint32_t customize_workers;
};

namespace graph {

inline bool shortcuts_current(const graph_graph_shortcuts_t& index, const graph_graph_t& graph) {
    return index_current(index.layout->built_on, graph, kShortcutsSurvive);
}

}  // namespace graph
