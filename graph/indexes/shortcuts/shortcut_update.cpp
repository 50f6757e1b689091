// Repairing a shortcut index in place. An edge removed, or added between
// nodes the layout already joins, changes the price of one arc: its low
// end is priced again, and each rank above whose arcs read a price that
// changed. An edge between nodes not yet joined needs new arcs: inserting
// arc x-y keeps the layout chordal by the rule the elimination follows
// (every head of a node but its parent is a head of its parent), which
// adds the fill the new edge implies along the elimination tree, nothing
// more. When the edge joins two separate climbs, one end moves to a rank
// opened just below where the climbs meet instead (open_ranks). A node
// that gains its first edge takes the top rank.
#include "graph/indexes/shortcuts/shortcut_update.h"

#include <algorithm>

#include "graph/indexes/shortcuts/shortcut_customize.h"
#include "graph/indexes/shortcuts/shortcut_layout.h"
#include "graph/indexes/shortcuts/shortcut_prune.h"
#include "graph/store/edge_journal.h"

namespace graph {
namespace {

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

// The ranks of a live edge's two ends, lower first.
struct rank_pair {
    uint32_t low;
    uint32_t high;
};
rank_pair ranks_of(const shortcut_layout& layout, const graph_graph_edge_t& edge) {
    const uint32_t a = layout.rank_of.data[edge.from];
    const uint32_t b = layout.rank_of.data[edge.to];
    return a < b ? rank_pair{a, b} : rank_pair{b, a};
}

// True when an arc low-high stands, in the layout or inserted since.
bool joined(const head_lists& changed, uint32_t low, uint32_t high) {
    const uint32_t list = changed.list_of.data[low];
    if (list != kNoRank) {
        const growable_array<uint32_t>& heads = changed.lists.data[list];
        return std::binary_search(heads.data, heads.data + heads.count, high);
    }
    return low < changed.old_ranks && find_arc(*changed.layout, low, high) != kNoArc;
}

// A node an update moves out of the way of a new edge: to a rank opened
// just below `anchor`, the lowest node both ends' climbs meet (kNoRank:
// they never meet, and the node takes the top rank).
struct move {
    uint32_t node;
    uint32_t anchor;
    uint32_t rank;  // the rank opened for it
};

// The lowest rank both climbs pass, or kNoRank.
uint32_t meeting(const shortcut_layout& layout, uint32_t x, uint32_t y) {
    while (x != y && x != kNoRank && y != kNoRank) {
        if (x < y) {
            x = layout.parent.data[x];
        } else {
            y = layout.parent.data[y];
        }
    }
    return x == y ? x : kNoRank;
}

// Opens one rank just below each move's anchor, the ranks at and above it
// moving up, in every table that holds ranks (heads, node and rank maps,
// first arcs, parents, the ranks to price); no arc moves. A node placed
// there has both ends' climbs below it and their meeting above, so the
// arcs it needs fill only the climbs up to it and it joins them under one
// parent: the tree grows by one level at most, where moving it to the top
// would give every climb an arc to it and, move after move, a clique at
// the top that every pricing above pays for.
void open_ranks(shortcut_layout& layout, head_lists& changed, growable_array<move>& moves,
                growable_array<uint32_t>& seeds) {
    uint32_t opened = 0;
    for (uint32_t m = 0; m < moves.count; ++m) opened += moves.data[m].anchor != kNoRank ? 1 : 0;
    for (uint32_t m = 0; m < moves.count; ++m) moves.data[m].rank = kNoRank;
    if (opened == 0) return;
    const uint32_t old_ranks = changed.old_ranks;
    const uint32_t ranks = layout.node_count;
    // Anchored moves by anchor; rank r moves up by the anchors at or below it.
    growable_array<uint32_t> order{};
    for (uint32_t m = 0; m < moves.count; ++m) {
        if (moves.data[m].anchor != kNoRank) array_push(order, m);
    }
    std::sort(order.data, order.data + order.count,
              [&](uint32_t a, uint32_t b) { return moves.data[a].anchor < moves.data[b].anchor; });
    growable_array<uint32_t> shifted{};
    array_resize(shifted, ranks);
    uint32_t below = 0;
    for (uint32_t r = 0; r < ranks; ++r) {
        while (below < order.count && moves.data[order.data[below]].anchor == r) {
            moves.data[order.data[below]].rank = r + below;
            ++below;
        }
        shifted.data[r] = r + below;
    }
    array_release(order);
    for (uint32_t v = 0; v < layout.rank_of.count; ++v) {
        const uint32_t r = layout.rank_of.data[v];
        if (r != kNoRank) layout.rank_of.data[v] = shifted.data[r];
    }
    for (uint32_t a = 0; a < layout.heads.count; ++a) layout.heads.data[a] = shifted.data[layout.heads.data[a]];
    for (uint32_t i = 0; i < seeds.count; ++i) seeds.data[i] = shifted.data[seeds.data[i]];
    // From the top down, every rank's entries land at or above where they
    // lay; an opened rank has no arc yet and no parent.
    array_resize(layout.node_of, uint64_t{ranks} + opened);
    array_resize(layout.parent, uint64_t{old_ranks} + opened);
    array_resize(layout.arc_first, uint64_t{old_ranks} + opened + 1);
    for (uint32_t r = ranks; r-- > 0;) layout.node_of.data[shifted.data[r]] = layout.node_of.data[r];
    uint32_t next_first = layout.arc_first.data[old_ranks];
    layout.arc_first.data[old_ranks + opened] = next_first;
    uint32_t above = old_ranks + opened;  // the new rank of old rank r + 1
    for (uint32_t r = old_ranks; r-- > 0;) {
        const uint32_t to = shifted.data[r];
        const uint32_t first = layout.arc_first.data[r];
        const uint32_t parent = layout.parent.data[r];
        for (uint32_t p = to + 1; p < above; ++p) {
            layout.arc_first.data[p] = next_first;
            layout.parent.data[p] = kNoRank;
        }
        layout.arc_first.data[to] = first;
        layout.parent.data[to] = parent != kNoRank ? shifted.data[parent] : kNoRank;
        next_first = first;
        above = to;
    }
    for (uint32_t p = 0; p < above; ++p) {
        layout.arc_first.data[p] = 0;
        layout.parent.data[p] = kNoRank;
    }
    array_release(shifted);
    layout.node_count = ranks + opened;
    changed.old_ranks = old_ranks + opened;
    array_resize(changed.list_of, layout.node_count);
    for (uint32_t r = 0; r < layout.node_count; ++r) changed.list_of.data[r] = kNoRank;
}

void release_lists(head_lists& changed) {
    for (uint32_t i = 0; i < changed.lists.count; ++i) array_release(changed.lists.data[i]);
    array_release(changed.lists);
    array_release(changed.list_of);
    array_release(changed.owner);
}

// Lays the changed lists into the layout's arc tables in place and moves
// every price, way and edge link to the arc's new place; new arcs start
// with no path. Arcs only move up (each rank keeps its arcs and gains some),
// so the tables are rewritten from the top rank down, reading each arc
// before anything lands on it, within the room kept spare where it
// suffices. Returns false, touching nothing, when the arcs would not fit.
bool rewrite_arcs(graph_graph_shortcuts_t& index, head_lists& changed, uint32_t rank_count) {
    shortcut_layout& layout = *index.layout;
    const uint32_t old_ranks = changed.old_ranks;
    const uint32_t old_arcs = layout.heads.count;
    const uint64_t total = uint64_t{old_arcs} + changed.added;
    if (total > kArcLimit) return false;
    const uint32_t* lists_of = changed.list_of.data;
    const auto old_count = [&](uint32_t x) {
        return x < old_ranks ? layout.arc_first.data[x + 1] - layout.arc_first.data[x] : 0;
    };
    // Each rank's first arc after the rewrite. The below lists are derived
    // again afterwards, so their table serves meanwhile.
    growable_array<uint32_t>& first = layout.below_first;
    array_resize(first, uint64_t{rank_count} + 1);
    first.data[0] = 0;
    for (uint32_t x = 0; x < rank_count; ++x) {
        const uint32_t list = lists_of[x];
        first.data[x + 1] = first.data[x] + (list != kNoRank ? changed.lists.data[list].count : old_count(x));
    }
    // Old arc -> new arc, rank by rank in one pass; the below lists' table
    // serves too, derived again afterwards like the first arcs.
    growable_array<uint32_t>& moved_to = layout.below_arcs;
    for (uint32_t x = 0; x < old_ranks; ++x) {
        const uint32_t old_first = layout.arc_first.data[x];
        const uint32_t count = old_count(x);
        const uint32_t list = lists_of[x];
        if (list == kNoRank) {
            for (uint32_t k = 0; k < count; ++k) moved_to.data[old_first + k] = first.data[x] + k;
            continue;
        }
        const growable_array<uint32_t>& own = changed.lists.data[list];
        uint32_t j = 0;
        for (uint32_t k = 0; k < count; ++k) {
            while (own.data[j] != layout.heads.data[old_first + k]) ++j;
            moved_to.data[old_first + k] = first.data[x] + j;
        }
    }
    const auto moved = [&](uint32_t a) { return moved_to.data[a]; };
    for (uint32_t a = 0; a < old_arcs; ++a) {
        arc_via& way = index.via.data[a];
        for (uint32_t side = 0; side < 2; ++side) {
            if (way.second[side] == kNoArc) continue;  // first names an edge
            way.first[side] = moved(way.first[side]);
            way.second[side] = moved(way.second[side]);
        }
    }
    for (uint32_t e = 0; e < layout.edge_arc.count; ++e) {
        const uint32_t a = layout.edge_arc.data[e];
        if (a != kNoArc) layout.edge_arc.data[e] = moved(a);
    }
    array_resize(layout.heads, total);
    array_resize(index.up, total);
    array_resize(index.down, total);
    array_resize(index.via, total);
    array_resize(index.hops, total);
    array_resize(index.shortest_up, total);
    array_resize(index.shortest_down, total);
    const auto carry = [&](uint32_t from, uint32_t to) {
        layout.heads.data[to] = layout.heads.data[from];
        index.up.data[to] = index.up.data[from];
        index.down.data[to] = index.down.data[from];
        index.shortest_up.data[to] = index.shortest_up.data[from];
        index.shortest_down.data[to] = index.shortest_down.data[from];
        index.via.data[to] = index.via.data[from];
        index.hops.data[to] = index.hops.data[from];
    };
    for (uint32_t x = rank_count; x-- > 0;) {
        const uint32_t list = lists_of[x];
        const uint32_t old_first = x < old_ranks ? layout.arc_first.data[x] : 0;
        const uint32_t count = old_count(x);
        if (list == kNoRank) {
            if (first.data[x] == old_first) continue;
            for (uint32_t k = count; k-- > 0;) carry(old_first + k, first.data[x] + k);
            continue;
        }
        // Old heads and the whole list, both ascending, merged from the top:
        // an old arc lands at or above where it lay.
        const growable_array<uint32_t>& own = changed.lists.data[list];
        uint32_t k = count;
        for (uint32_t j = own.count; j-- > 0;) {
            const uint32_t to = first.data[x] + j;
            if (k != 0 && layout.heads.data[old_first + k - 1] == own.data[j]) {
                --k;
                carry(old_first + k, to);
            } else {
                layout.heads.data[to] = own.data[j];
                index.up.data[to] = kNoPath;
                index.down.data[to] = kNoPath;
                index.shortest_up.data[to] = kNoPath;
                index.shortest_down.data[to] = kNoPath;
                index.via.data[to] = arc_via{{0, 0}, {kNoArc, kNoArc}};
                index.hops.data[to] = arc_hops{{0, 0}};
            }
        }
    }
    array_resize(layout.arc_first, uint64_t{rank_count} + 1);
    std::memcpy(layout.arc_first.data, first.data, (uint64_t{rank_count} + 1) * sizeof(uint32_t));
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
// each change up the tree; an insertion that takes the arcs half as many
// again as a fresh build's has made every climb longer than a fresh order
// would.
bool too_much_changed(const shortcut_layout& layout, uint64_t slots) {
    return slots > 256 + layout.fresh_arc_count / 64;
}
bool drifted_too_far(const shortcut_layout& layout, uint64_t arcs) {
    return arcs > layout.fresh_arc_count + layout.fresh_arc_count / 2 + 4096;
}
// Climbs half as long again as a fresh build's: every route pays for the
// drift, and so does every pricing near the top, which gains a separator's
// worth of arcs from each node moved there. A fresh order costs less.
bool climbs_too_long(const shortcut_layout& layout) {
    return layout.tree_height > layout.fresh_tree_height + layout.fresh_tree_height / 2 + 16;
}

// Removals since the order was found: on a road network a few percent of
// its edges removed at random leave climbs half as long again as a fresh
// order over what remains would give, so past one in 64 a fresh order
// costs less than the routes' drift.
bool removed_too_many(const shortcut_layout& layout, uint64_t removed) {
    return layout.removed_since_order + removed > 64 + layout.fresh_edge_count / 64;
}

// The journal's slots whose edge the layout priced and the graph no longer
// holds.
uint64_t removed_edges(const shortcut_layout& layout, const graph_graph_t& graph,
                       const growable_array<uint32_t>& slots) {
    uint64_t removed = 0;
    for (uint32_t i = 0; i < slots.count; ++i) {
        const uint32_t e = slots.data[i];
        const bool priced = e < layout.edge_arc.count && layout.edge_arc.data[e] != kNoArc;
        if (priced && !edge_is_live(graph, e)) ++removed;
    }
    return removed;
}

}  // namespace

repair_outcome repair_shortcuts(graph_graph_shortcuts_t& index, const graph_graph_t& graph, uint32_t thread_count,
                                graph_graph_parallel_fn parallel_fn, void* parallel_user, repair_counts& counts) {
    shortcut_layout& layout = *index.layout;
    const uint32_t* ids = nullptr;
    uint64_t entries = 0;
    if (layout.needs_rebuild || climbs_too_long(layout) ||
        !journal_since(graph, layout.journal_position, ids, entries)) {
        return repair_outcome::rebuild;
    }
    counts.edges_read = entries;
    growable_array<uint32_t> slots{};
    distinct_slots(ids, entries, slots);
    const uint64_t removed = removed_edges(layout, graph, slots);
    if (too_much_changed(layout, slots.count) || removed_too_many(layout, removed)) {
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
    head_lists changed{};
    changed.layout = &layout;
    changed.old_ranks = old_ranks;
    array_resize(changed.list_of, old_ranks);
    for (uint32_t x = 0; x < old_ranks; ++x) changed.list_of.data[x] = kNoRank;
    const auto top_rank = [&](uint32_t node) {
        const uint32_t rank = layout.node_count++;
        array_push(layout.node_of, node);
        array_push(changed.list_of, kNoRank);
        layout.rank_of.data[node] = rank;
        return rank;
    };
    const auto rank_for = [&](uint32_t node) {
        const uint32_t rank = layout.rank_of.data[node];
        return rank != kNoRank ? rank : top_rank(node);
    };
    growable_array<uint32_t> seeds{};
    growable_array<uint32_t> joins{};  // edges whose ends no arc joined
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
        const rank_pair ends = ranks_of(layout, edge);
        if (ends.high >= old_ranks || find_arc(layout, ends.low, ends.high) == kNoArc) array_push(joins, e);
    }
    // Which joins lie along a climb and which move a node (see open_ranks):
    // decided on the tree as it stands, before any arc is inserted.
    growable_array<uint32_t> along{};  // edges inserted as they are
    growable_array<move> moves{};
    for (uint32_t i = 0; i < joins.count; ++i) {
        const graph_graph_edge_t& edge = graph.edges.data[joins.data[i]];
        const rank_pair ends = ranks_of(layout, edge);
        // The lower end's climb passes the upper end exactly when the two
        // climbs meet there.
        const uint32_t meet = ends.high < old_ranks ? meeting(layout, ends.low, ends.high) : ends.high;
        if (meet == ends.high) {
            array_push(along, joins.data[i]);
            continue;
        }
        const bool from_fewer = graph.adjacency.data[edge.from].count <= graph.adjacency.data[edge.to].count;
        const uint32_t moving = from_fewer ? edge.from : edge.to;
        const uint32_t staying = from_fewer ? edge.to : edge.from;
        bool planned = false;
        for (uint32_t k = 0; k < moves.count && !planned; ++k) {
            planned = moves.data[k].node == moving || moves.data[k].node == staying;
        }
        if (planned) {
            array_push(along, joins.data[i]);  // joined when its moving end is
            continue;
        }
        // The rank left behind keeps its arcs, which will price no path: it
        // and every rank with an arc up to it are priced again.
        const uint32_t left = layout.rank_of.data[moving];
        array_push(seeds, left);
        for (uint32_t k = layout.below_first.data[left]; k < layout.below_first.data[left + 1]; ++k) {
            array_push(seeds, layout.tails.data[layout.below_arcs.data[k]]);
        }
        array_push(moves, move{moving, meet, 0});
    }
    array_release(joins);
    open_ranks(layout, changed, moves, seeds);
    // Edges whose arc moved with a node, besides the journal's.
    growable_array<uint32_t> relinked{};
    growable_array<uint64_t> pending{};
    for (uint32_t m = 0; m < moves.count; ++m) {
        const uint32_t moving = moves.data[m].node;
        layout.node_of.data[layout.rank_of.data[moving]] = kMovedAway;
        uint32_t place = moves.data[m].rank;
        if (place == kNoRank) {
            place = top_rank(moving);
        } else {
            layout.rank_of.data[moving] = place;
            layout.node_of.data[place] = moving;
        }
        const graph_graph_adjacency_t& list = graph.adjacency.data[moving];
        for (uint32_t k = 0; k < list.count; ++k) {
            const uint32_t e = list.edges[k];
            if (!edge_is_live(graph, e)) continue;
            const graph_graph_edge_t& other = graph.edges.data[e];
            const uint32_t far = other.from == moving ? other.to : other.from;
            if (far == moving || !node_is_live(graph, far)) continue;
            const uint32_t rank = rank_for(far);
            insert_arc(changed, pending, rank < place ? rank : place, rank < place ? place : rank);
            array_push(relinked, e);
        }
    }
    for (uint32_t i = 0; i < along.count; ++i) {
        const rank_pair ends = ranks_of(layout, graph.edges.data[along.data[i]]);
        if (!joined(changed, ends.low, ends.high)) insert_arc(changed, pending, ends.low, ends.high);
    }
    array_release(along);
    array_release(moves);
    array_release(pending);
    const uint64_t added = changed.added;
    const bool restructured = added != 0 || layout.node_count != old_ranks;
    if (restructured) {
        const uint64_t arcs = uint64_t{layout.heads.count} + added;
        bool fits = !drifted_too_far(layout, arcs);
        if (fits) {
            for (uint32_t i = 0; i < changed.owner.count; ++i) array_push(seeds, changed.owner.data[i]);
            fits = rewrite_arcs(index, changed, layout.node_count);
        }
        if (!fits) {
            release_lists(changed);
            growable_array<uint32_t>* tables[] = {&seeds, &slots, &relinked};
            for (auto* table : tables) array_release(*table);
            return arcs > kArcLimit ? repair_outcome::too_large : repair_outcome::rebuild;
        }
        layout_derive(layout);
    }
    release_lists(changed);
    // Each slot's arc as the graph now stands.
    if (graph.edges.count > layout.edge_arc.count) {
        const uint32_t from = layout.edge_arc.count;
        array_resize(layout.edge_arc, graph.edges.count);
        for (uint32_t e = from; e < layout.edge_arc.count; ++e) layout.edge_arc.data[e] = kNoArc;
    }
    const auto link = [&](uint32_t e) {
        uint32_t arc = kNoArc;
        if (edge_is_live(graph, e)) {
            const graph_graph_edge_t& edge = graph.edges.data[e];
            if (node_is_live(graph, edge.from) && node_is_live(graph, edge.to) && edge.from != edge.to) {
                const rank_pair ends = ranks_of(layout, edge);
                arc = find_arc(layout, ends.low, ends.high);
            }
        }
        layout.edge_arc.data[e] = arc;
    };
    for (uint32_t i = 0; i < slots.count; ++i) link(slots.data[i]);
    for (uint32_t i = 0; i < relinked.count; ++i) link(relinked.data[i]);
    array_release(slots);
    array_release(relinked);
    if (index.negative_step) {
        // Only a full pricing tells whether the step below 0 is gone.
        customize(index, graph, thread_count, parallel_fn, parallel_user);
        counts.ranks_priced = layout.node_count;
    } else {
        // The seeds' arcs changed as well as their prices, when arcs were
        // inserted: a new arc that prices no path may still join two ends
        // a path round them joins.
        growable_array<uint32_t> to_prune{};
        counts.ranks_priced = reprice(index, graph, seeds.data, seeds.count, to_prune);
        for (uint32_t i = 0; i < seeds.count; ++i) array_push(to_prune, seeds.data[i]);
        reprune(index, to_prune.data, to_prune.count, restructured);
        array_release(to_prune);
    }
    array_release(seeds);
    counts.shortcuts_added = added;
    layout.built_on = stamp_of(graph);
    layout.journal_position = journal_end(graph);
    layout.graph_bytes = graph_bytes_of(graph);
    ++layout.updates;
    layout.removed_since_order += removed;
    layout.needs_rebuild = false;
    return repair_outcome::repaired;
}

}  // namespace graph
