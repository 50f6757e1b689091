// Repairing a shortcut index in place. An edge removed, or added between
// nodes the layout already joins, changes the price of one arc: its low
// end is priced again, and each rank above whose arcs read a price that
// changed. An edge between nodes not yet joined needs new arcs: inserting
// arc x-y keeps the layout chordal by the rule the elimination follows
// (every head of a node but its parent is a head of its parent), which
// adds the fill the new edge implies along the elimination tree, nothing
// more. A node that gains its first edge takes the top rank.
#include "graph/indexes/shortcuts/shortcut_update.h"

#include <algorithm>

#include "graph/indexes/shortcuts/shortcut_customize.h"
#include "graph/indexes/shortcuts/shortcut_layout.h"
#include "graph/search/query_steps.h"
#include "graph/store/edge_journal.h"

namespace graph {
namespace {

// Arcs a layout may hold: its tables count in 32 bits, and kNoArc is taken.
constexpr uint64_t kArcLimit = UINT32_MAX - 1;

// The heads of the ranks an insertion changed, each list whole and
// ascending; every other rank keeps the layout's.
struct head_lists {
    const shortcut_layout* layout;
    uint32_t old_ranks;
    growable_array<uint32_t> list_of;  // per rank: its list, or kNoRank
    growable_array<growable_array<uint32_t>> lists;
    growable_array<uint32_t> owner;  // per list: its rank
    uint64_t added = 0;
};

growable_array<uint32_t>& heads_of(head_lists& changed, uint32_t x) {
    if (changed.list_of.data[x] == kNoRank) {
        changed.list_of.data[x] = changed.lists.count;
        array_resize(changed.lists, uint64_t{changed.lists.count} + 1);
        array_push(changed.owner, x);
        if (x < changed.old_ranks) {
            const shortcut_layout& layout = *changed.layout;
            const uint32_t first = layout.arc_first.data[x];
            array_append(changed.lists.data[changed.lists.count - 1], layout.heads.data + first,
                         layout.arc_first.data[x + 1] - first);
        }
    }
    return changed.lists.data[changed.list_of.data[x]];
}

// Adds arc x-y (x < y) and the arcs it implies: when y lies above x's
// parent p, y must be a head of p too; when y lies below it (or x had no
// head), y becomes x's parent and every other head of x must be one of y's.
void insert_arc(head_lists& changed, growable_array<uint64_t>& pending, uint32_t low, uint32_t high) {
    array_push(pending, (uint64_t{low} << 32) | high);
    while (pending.count != 0) {
        const uint64_t pair = pending.data[--pending.count];
        const auto x = static_cast<uint32_t>(pair >> 32);
        const auto y = static_cast<uint32_t>(pair);
        growable_array<uint32_t>& heads = heads_of(changed, x);
        uint32_t* at = std::lower_bound(heads.data, heads.data + heads.count, y);
        if (at != heads.data + heads.count && *at == y) continue;
        const auto position = static_cast<uint64_t>(at - heads.data);
        const uint32_t parent = heads.count != 0 ? heads.data[0] : kNoRank;
        array_push(heads, y);
        std::memmove(heads.data + position + 1, heads.data + position, (heads.count - 1 - position) * sizeof(uint32_t));
        heads.data[position] = y;
        ++changed.added;
        if (parent != kNoRank && y > parent) {
            array_push(pending, (uint64_t{parent} << 32) | y);
        } else {
            for (uint32_t i = 1; i < heads.count; ++i) array_push(pending, (uint64_t{y} << 32) | heads.data[i]);
        }
    }
}

void release_lists(head_lists& changed) {
    for (uint32_t i = 0; i < changed.lists.count; ++i) array_release(changed.lists.data[i]);
    array_release(changed.lists);
    array_release(changed.list_of);
    array_release(changed.owner);
}

// Lays the changed lists into the layout's arc tables and moves every
// price, way and edge link to the arc's new place; new arcs start with no
// path. Returns false, touching nothing, when the arcs would not fit.
bool rewrite_arcs(graph_graph_shortcuts_t& index, head_lists& changed, uint32_t rank_count) {
    shortcut_layout& layout = *index.layout;
    const uint32_t old_ranks = changed.old_ranks;
    const uint64_t total = uint64_t{layout.heads.count} + changed.added;
    if (total > kArcLimit) return false;
    const auto old_count = [&](uint32_t x) {
        return x < old_ranks ? layout.arc_first.data[x + 1] - layout.arc_first.data[x] : 0;
    };
    growable_array<uint32_t> arc_first{};
    growable_array<uint32_t> heads{};
    array_resize(arc_first, uint64_t{rank_count} + 1);
    array_resize(heads, total);
    for (uint32_t x = 0; x < rank_count; ++x) {
        const uint32_t list = changed.list_of.data[x];
        const uint32_t count = list != kNoRank ? changed.lists.data[list].count : old_count(x);
        arc_first.data[x + 1] = arc_first.data[x] + count;
        const uint32_t* from = list != kNoRank ? changed.lists.data[list].data
                                               : layout.heads.data + (x < old_ranks ? layout.arc_first.data[x] : 0);
        std::memcpy(heads.data + arc_first.data[x], from, uint64_t{count} * sizeof(uint32_t));
    }
    // Old arc -> new arc.
    growable_array<uint32_t> moved{};
    array_resize(moved, layout.heads.count);
    for (uint32_t x = 0; x < old_ranks; ++x) {
        const uint32_t first = layout.arc_first.data[x];
        const uint32_t list = changed.list_of.data[x];
        for (uint32_t a = first; a < layout.arc_first.data[x + 1]; ++a) {
            if (list == kNoRank) {
                moved.data[a] = arc_first.data[x] + (a - first);
            } else {
                const growable_array<uint32_t>& own = changed.lists.data[list];
                const uint32_t* at = std::lower_bound(own.data, own.data + own.count, layout.heads.data[a]);
                moved.data[a] = arc_first.data[x] + static_cast<uint32_t>(at - own.data);
            }
        }
    }
    growable_array<int64_t> up{};
    growable_array<int64_t> down{};
    growable_array<arc_via> via{};
    growable_array<arc_hops> hops{};
    array_resize(up, total);
    array_resize(down, total);
    array_resize(via, total);
    array_resize(hops, total);
    for (uint64_t a = 0; a < total; ++a) {
        up.data[a] = kNoPath;
        down.data[a] = kNoPath;
        via.data[a] = arc_via{{0, 0}, {kNoArc, kNoArc}};
    }
    for (uint32_t a = 0; a < layout.heads.count; ++a) {
        const uint32_t to = moved.data[a];
        up.data[to] = index.up.data[a];
        down.data[to] = index.down.data[a];
        hops.data[to] = index.hops.data[a];
        arc_via way = index.via.data[a];
        for (uint32_t side = 0; side < 2; ++side) {
            if (way.second[side] == kNoArc) continue;  // first names an edge
            way.first[side] = moved.data[way.first[side]];
            way.second[side] = moved.data[way.second[side]];
        }
        via.data[to] = way;
    }
    for (uint32_t e = 0; e < layout.edge_arc.count; ++e) {
        const uint32_t a = layout.edge_arc.data[e];
        if (a != kNoArc) layout.edge_arc.data[e] = moved.data[a];
    }
    array_release(moved);
    array_release(layout.arc_first);
    array_release(layout.heads);
    layout.arc_first = arc_first;
    layout.heads = heads;
    customization_release(index);
    index.up = up;
    index.down = down;
    index.via = via;
    index.hops = hops;
    return true;
}

// The journal's slots since the layout, each once, ascending.
void distinct_slots(const uint32_t* ids, uint64_t count, growable_array<uint32_t>& slots) {
    array_resize(slots, count);
    std::memcpy(slots.data, ids, count * sizeof(uint32_t));
    std::sort(slots.data, slots.data + count);
    slots.count = static_cast<uint32_t>(std::unique(slots.data, slots.data + count) - slots.data);
}

// More changed edges than this, and a fresh build costs less than pricing
// each change up the tree; an insertion that more than doubles the arcs
// has made every climb longer than a fresh order would.
bool too_much_changed(const shortcut_layout& layout, uint64_t slots) {
    return slots > 256 + layout.fresh_arc_count / 64;
}
bool drifted_too_far(const shortcut_layout& layout, uint64_t arcs) { return arcs > 2 * layout.fresh_arc_count + 4096; }

}  // namespace

repair_outcome repair_shortcuts(graph_graph_shortcuts_t& index, const graph_graph_t& graph, uint32_t thread_count,
                                graph_graph_parallel_fn parallel_fn, void* parallel_user, repair_counts& counts) {
    shortcut_layout& layout = *index.layout;
    const uint32_t* ids = nullptr;
    uint64_t entries = 0;
    if (layout.needs_rebuild || !journal_since(graph, layout.journal_position, ids, entries)) {
        return repair_outcome::rebuild;
    }
    counts.edges_read = entries;
    growable_array<uint32_t> slots{};
    distinct_slots(ids, entries, slots);
    if (too_much_changed(layout, slots.count)) {
        array_release(slots);
        return repair_outcome::rebuild;
    }
    // From here the tables change: a failure leaves the layout to rebuild.
    layout.needs_rebuild = true;
    const uint32_t old_ranks = layout.node_count;
    // Node slots added since get no rank until an edge reaches them.
    if (graph.nodes.count > layout.rank_of.count) {
        const uint32_t from = layout.rank_of.count;
        array_resize(layout.rank_of, graph.nodes.count);
        for (uint32_t v = from; v < layout.rank_of.count; ++v) layout.rank_of.data[v] = kNoRank;
        layout.node_slots = layout.rank_of.count;
    }
    const auto rank_for = [&](uint32_t node) {
        uint32_t& rank = layout.rank_of.data[node];
        if (rank == kNoRank) {
            rank = layout.node_count++;
            array_push(layout.node_of, node);
        }
        return rank;
    };
    growable_array<uint32_t> seeds{};
    growable_array<uint64_t> joins{};  // (low << 32 | high) of edges with no arc yet
    for (uint32_t i = 0; i < slots.count; ++i) {
        const uint32_t e = slots.data[i];
        const uint32_t old_arc = e < layout.edge_arc.count ? layout.edge_arc.data[e] : kNoArc;
        if (old_arc != kNoArc) array_push(seeds, layout.tails.data[old_arc]);
        if (!edge_is_live(graph, e)) continue;
        const graph_graph_edge_t& edge = graph.edges.data[e];
        // Each live end is looked at again for a step below 0 (a loop prices
        // nothing but counts there, as does an edge whose other end is not a
        // live node in a graph that no longer validates); the low end prices
        // the arc.
        const bool from_live = node_is_live(graph, edge.from);
        const bool to_live = node_is_live(graph, edge.to);
        if (from_live) array_push(seeds, rank_for(edge.from));
        if (to_live) array_push(seeds, rank_for(edge.to));
        if (!from_live || !to_live || edge.from == edge.to) continue;
        const uint32_t a = layout.rank_of.data[edge.from];
        const uint32_t b = layout.rank_of.data[edge.to];
        const uint32_t low = a < b ? a : b;
        const uint32_t high = a < b ? b : a;
        if (high >= old_ranks || find_arc(layout, low, high) == kNoArc) array_push(joins, (uint64_t{low} << 32) | high);
    }
    const uint32_t rank_count = layout.node_count;
    uint64_t added = 0;
    if (joins.count != 0 || rank_count != old_ranks) {
        head_lists changed{};
        changed.layout = &layout;
        changed.old_ranks = old_ranks;
        array_resize(changed.list_of, rank_count);
        for (uint32_t x = 0; x < rank_count; ++x) changed.list_of.data[x] = kNoRank;
        growable_array<uint64_t> pending{};
        for (uint32_t i = 0; i < joins.count; ++i) {
            insert_arc(changed, pending, static_cast<uint32_t>(joins.data[i] >> 32),
                       static_cast<uint32_t>(joins.data[i]));
        }
        array_release(pending);
        added = changed.added;
        const uint64_t arcs = uint64_t{layout.heads.count} + added;
        bool fits = !drifted_too_far(layout, arcs);
        if (fits) {
            for (uint32_t i = 0; i < changed.owner.count; ++i) array_push(seeds, changed.owner.data[i]);
            fits = rewrite_arcs(index, changed, rank_count);
        }
        release_lists(changed);
        if (!fits) {
            array_release(seeds);
            array_release(joins);
            array_release(slots);
            return arcs > kArcLimit ? repair_outcome::too_large : repair_outcome::rebuild;
        }
        layout.node_count = rank_count;
        layout_derive(layout);
    }
    array_release(joins);
    // Each slot's arc as the graph now stands.
    if (graph.edges.count > layout.edge_arc.count) {
        const uint32_t from = layout.edge_arc.count;
        array_resize(layout.edge_arc, graph.edges.count);
        for (uint32_t e = from; e < layout.edge_arc.count; ++e) layout.edge_arc.data[e] = kNoArc;
    }
    for (uint32_t i = 0; i < slots.count; ++i) {
        const uint32_t e = slots.data[i];
        uint32_t arc = kNoArc;
        if (edge_is_live(graph, e)) {
            const graph_graph_edge_t& edge = graph.edges.data[e];
            if (node_is_live(graph, edge.from) && node_is_live(graph, edge.to) && edge.from != edge.to) {
                const uint32_t a = layout.rank_of.data[edge.from];
                const uint32_t b = layout.rank_of.data[edge.to];
                arc = a < b ? find_arc(layout, a, b) : find_arc(layout, b, a);
            }
        }
        layout.edge_arc.data[e] = arc;
    }
    array_release(slots);
    if (index.negative_step) {
        // Only a full pricing tells whether the step below 0 is gone.
        customize(index, graph, thread_count, parallel_fn, parallel_user);
        counts.ranks_priced = layout.node_count;
    } else {
        counts.ranks_priced = reprice(index, graph, seeds.data, seeds.count);
    }
    array_release(seeds);
    counts.shortcuts_added = added;
    layout.built_on = stamp_of(graph);
    layout.journal_position = journal_end(graph);
    layout.graph_bytes = graph_bytes_of(graph);
    ++layout.updates;
    layout.needs_rebuild = false;
    return repair_outcome::repaired;
}

}  // namespace graph
