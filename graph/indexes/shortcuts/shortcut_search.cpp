// Searching with a shortcut index. Every cheapest path climbs to its highest
// node and descends from it, and the nodes any climb from a node can pass
// are that node's ancestors in the elimination tree: a climb walks that
// chain in rank order and follows each node's arcs once, with no frontier.
#include "graph/indexes/shortcuts/shortcut_search.h"

#include <algorithm>

#include "graph/search/query_steps.h"

namespace graph {
namespace {

// The costs of the run's direction: towards the head of an arc
// (`ascending`), and back down it. A reverse run walks the edges backwards,
// so it climbs an arc at the cost of the edges' way down.
struct arc_costs {
    const int64_t* ascending;
    const int64_t* descending;
    const uint16_t* ascending_hops;
    const uint16_t* descending_hops;
};

arc_costs costs_for(const graph_graph_shortcuts_t& index, bool reverse) {
    if (reverse) return {index.down.data, index.up.data, index.down_hops.data, index.up_hops.data};
    return {index.up.data, index.down.data, index.up_hops.data, index.down_hops.data};
}

inline uint32_t rank_of_node(const shortcut_layout& layout, uint32_t node) {
    return node < layout.rank_of.count ? layout.rank_of.data[node] : kNoRank;
}

// Marks the chain of ranks from `rank` up to the top on `side`, each with no
// cost yet, stopping at a rank already marked (its chain is marked too).
inline void mark_chain(const shortcut_layout& layout, climb_side& side, uint32_t rank) {
    for (uint32_t x = rank; x != kNoRank && side.seen.data[x] == 0; x = layout.parent.data[x]) {
        side.seen.data[x] = 1;
        side.costs.data[x] = kNoPath;
        side.preds.data[x] = kNoRank;
        array_push(side.visited, x);
    }
}

// Follows the arcs of every marked rank, lowest first: a rank's cost is
// final once all ranks below it have been followed. Ranks whose cost is past
// `max_cost` are not followed: every step is 0 or more. Returns the ranks
// followed.
uint64_t climb(const shortcut_layout& layout, climb_side& side, const int64_t* arc_cost, const uint16_t* arc_hops,
               int64_t max_cost) {
    uint64_t followed = 0;
    const uint32_t* heads = layout.heads.data;
    int64_t* costs = side.costs.data;
    for (uint32_t i = 0; i < side.visited.count; ++i) {
        const uint32_t x = side.visited.data[i];
        const int64_t cost = costs[x];
        if (cost > max_cost) continue;  // kNoPath included
        ++followed;
        const uint16_t hops = side.hops.data[x];
        for (uint32_t a = layout.arc_first.data[x]; a < layout.arc_first.data[x + 1]; ++a) {
            const int64_t through = saturating_add(cost, arc_cost[a]);
            const uint32_t y = heads[a];
            if (through < costs[y]) {
                costs[y] = through;
                side.preds.data[y] = x;
                side.arcs.data[y] = a;
                side.hops.data[y] = static_cast<uint16_t>(hops + arc_hops[a]);
            }
        }
    }
    return followed;
}

// The edge that steps from `from` to `to` in the run's direction at exactly
// `cost` under the index's profile, or 0.
uint32_t edge_at_cost(const graph_graph_t& graph, const graph_graph_shortcuts_t& index, uint32_t from, uint32_t to,
                      int64_t cost, bool reverse) {
    const graph_graph_adjacency_t& list = graph.adjacency.data[from];
    const uint32_t node_slots = graph.nodes.count;
    for (uint32_t i = 0; i < list.count; ++i) {
        const uint32_t e = list.edges[i];
        const graph_graph_edge_t& edge = graph.edges.data[e];
        if (far_end(edge, from, reverse, node_slots) != to || edge.from == edge.to) continue;
        const int64_t factor = index.factors[first_word(&edge) & kEdgeTypeWordMask];
        if (factor > 0 && scale_cost(edge.cost, factor) == cost) return e;
    }
    return 0;
}

// Appends the edges arc `arc` stands for, walked up (`ascending`) or down
// in the run's direction, to scratch.path_edges: the edge itself where one
// has the arc's cost, else the two arcs through a lower node whose costs
// sum to it, unpacked in turn.
bool unpack_arc(const graph_graph_t& graph, const graph_graph_shortcuts_t& index, const arc_costs& costs, bool reverse,
                uint32_t arc, bool ascending, climb_scratch& scratch) {
    const shortcut_layout& layout = *index.layout;
    growable_array<uint64_t>& stack = scratch.unpack_stack;
    stack.count = 0;
    array_push(stack, uint64_t{arc} << 1 | (ascending ? 1u : 0u));
    while (stack.count != 0) {
        const uint64_t top = stack.data[--stack.count];
        const auto a = static_cast<uint32_t>(top >> 1);
        const bool up = (top & 1) != 0;
        const int64_t cost = up ? costs.ascending[a] : costs.descending[a];
        const uint32_t low = arc_tail(layout, a);
        const uint32_t high = layout.heads.data[a];
        const uint32_t from = layout.node_of.data[up ? low : high];
        const uint32_t to = layout.node_of.data[up ? high : low];
        const uint32_t edge = edge_at_cost(graph, index, from, to, cost, reverse);
        if (edge != 0) {
            array_push(scratch.path_edges, edge);
            continue;
        }
        bool found = false;
        for (uint32_t i = layout.below_first.data[low]; i < layout.below_first.data[low + 1] && !found; ++i) {
            const uint32_t z = layout.below_tails.data[i];
            const uint32_t low_arc = layout.below_arcs.data[i];  // z-low
            const uint32_t high_arc = find_arc(layout, z, high);
            if (high_arc == kNoArc) continue;
            if (up) {
                // low -> z -> high: down the low arc, up the high one.
                if (saturating_add(costs.descending[low_arc], costs.ascending[high_arc]) != cost) continue;
                array_push(stack, uint64_t{high_arc} << 1 | 1u);
                array_push(stack, uint64_t{low_arc} << 1);
            } else {
                // high -> z -> low.
                if (saturating_add(costs.descending[high_arc], costs.ascending[low_arc]) != cost) continue;
                array_push(stack, uint64_t{low_arc} << 1 | 1u);
                array_push(stack, uint64_t{high_arc} << 1);
            }
            found = true;
        }
        if (!found) return false;
    }
    return true;
}

// Writes the records along scratch.path_edges, which leads from `start`:
// a node that already has a record keeps it (its cost is the same, its path
// one of the same cost), and the next node is written from it.
void write_path(graph_graph_query_t& query, const graph_graph_shortcuts_t& index, uint32_t start, int64_t start_cost,
                const climb_scratch& scratch) {
    search_side& side = query.ahead;
    const graph_graph_edge_t* edges = query.graph->edges.data;
    auto claim = [&](uint32_t node) {
        if (side.positions.data[node] != kUnreached) return false;
        side.positions.data[node] = kPopped;
        side.touched.data[side.touched.count++] = node;
        return true;
    };
    if (claim(start)) fill_record(side.records.data[start], start_cost, 0, start, 0);
    uint32_t at = start;
    for (uint32_t i = 0; i < scratch.path_edges.count; ++i) {
        const uint32_t e = scratch.path_edges.data[i];
        const graph_graph_edge_t& edge = edges[e];
        const uint32_t next = edge.from == at ? edge.to : edge.from;
        if (claim(next)) {
            const graph_graph_query_node_t& here = side.records.data[at];
            const int64_t factor = index.factors[first_word(&edge) & kEdgeTypeWordMask];
            fill_record(side.records.data[next], saturating_add(here.cost, scale_cost(edge.cost, factor)), e,
                        here.origin, static_cast<uint16_t>(here.hops + 1));
        }
        at = next;
    }
}

// The start a target's route begins at when it is itself a start the index
// does not rank: its cheapest listed cost within the limit.
bool unranked_start_cost(const graph_graph_query_args_t& run, uint32_t node, int64_t max_cost, int64_t& cost) {
    bool found = false;
    for (uint64_t i = 0; i < run.start_count; ++i) {
        if (run.start_nodes[i] != node) continue;
        const int64_t c = run.start_costs != nullptr ? run.start_costs[i] : 0;
        if (c <= max_cost && (!found || c < cost)) cost = c;
        found = found || c <= max_cost;
    }
    return found;
}

}  // namespace

uint32_t shortcuts_unusable(const graph_graph_shortcuts_t& index, const graph_graph_t& graph,
                            const graph_graph_query_args_t& run, uint32_t flags) {
    if ((flags & GRAPH_GRAPH_ROUTE_STEPS_MAY_FALL) != 0) return GRAPH_GRAPH_FALLBACK_DECLARED;
    if (!shortcuts_current(index, graph)) return GRAPH_GRAPH_FALLBACK_STALE_INDEX;
    if (index.negative_step) return GRAPH_GRAPH_FALLBACK_STEP_FELL;
    for (uint32_t t = 0; t < GRAPH_GRAPH_TYPE_COUNT; ++t) {
        const int64_t factor = run.type_cost_scale != nullptr ? run.type_cost_scale[t] : GRAPH_GRAPH_SCALE_ONE;
        // Every factor of 0 or below bars its type alike.
        const bool same = factor == index.factors[t] || (factor <= 0 && index.factors[t] <= 0);
        if (!same) return GRAPH_GRAPH_FALLBACK_SCALE;
    }
    if (run.edge_fn != nullptr || run.node_fn != nullptr) return GRAPH_GRAPH_FALLBACK_HOOKS;
    if (run.max_cost > GRAPH_GRAPH_QUERY_NO_LIMIT) return GRAPH_GRAPH_FALLBACK_LARGE_COST;
    return GRAPH_GRAPH_FALLBACK_NONE;
}

bool shortcut_start_costs_fit(const graph_graph_query_args_t& run) {
    if (run.start_costs == nullptr) return true;
    constexpr int64_t kCeiling = int64_t{1} << 60;
    for (uint64_t i = 0; i < run.start_count; ++i) {
        if (run.start_costs[i] > kCeiling || run.start_costs[i] < -kCeiling) return false;
    }
    return true;
}

bool shortcut_route(graph_graph_query_t& query, const graph_graph_query_args_t& run,
                    const graph_graph_shortcuts_t& index, const uint32_t* targets, uint64_t target_count) {
    const shortcut_layout& layout = *index.layout;
    const graph_graph_t& graph = *query.graph;
    climb_scratch& scratch = query.climb;
    climb_side& ahead = scratch.ahead;
    climb_side& behind = scratch.behind;
    climb_prepare(ahead, layout.node_count);
    climb_prepare(behind, layout.node_count);
    const bool reverse = run.reverse != 0;
    const arc_costs costs = costs_for(index, reverse);
    const int64_t max_cost = query.max_cost;
    const uint32_t node_slots = query.ahead.records.count;

    // The climb from the starts: their chains marked, then their costs.
    uint32_t start_ranks = 0;
    for (uint64_t i = 0; i < run.start_count; ++i) {
        const uint32_t node = run.start_nodes[i];
        if (node == 0 || node >= node_slots) continue;
        const uint32_t rank = rank_of_node(layout, node);
        if (rank == kNoRank) continue;
        if (ahead.seen.data[rank] == 0) ++start_ranks;
        mark_chain(layout, ahead, rank);
    }
    for (uint64_t i = 0; i < run.start_count; ++i) {
        const uint32_t node = run.start_nodes[i];
        if (node == 0 || node >= node_slots) continue;
        const uint32_t rank = rank_of_node(layout, node);
        const int64_t cost = run.start_costs != nullptr ? run.start_costs[i] : 0;
        if (rank == kNoRank || cost > max_cost) continue;
        // A node listed twice keeps its cheaper start, the first on a tie.
        if (cost < ahead.costs.data[rank]) {
            ahead.costs.data[rank] = cost;
            ahead.arcs.data[rank] = node;
            ahead.hops.data[rank] = 0;
        }
    }
    // One chain is in rank order already; several interleave.
    if (start_ranks > 1) std::sort(ahead.visited.data, ahead.visited.data + ahead.visited.count);
    uint64_t settled = climb(layout, ahead, costs.ascending, costs.ascending_hops, max_cost);

    bool unpacked = true;
    uint8_t* marks = query.target_marks.data;
    for (uint64_t k = 0; k < target_count && unpacked; ++k) {
        const uint32_t target = targets[k];
        if (marks[target] != 1) continue;
        marks[target] = 2;
        const uint32_t target_rank = rank_of_node(layout, target);
        if (target_rank == kNoRank) {
            int64_t cost = 0;
            if (unranked_start_cost(run, target, max_cost, cost)) {
                scratch.path_edges.count = 0;
                write_path(query, index, target, cost, scratch);
            }
            continue;
        }
        // The climb from the target against the run's direction, meeting
        // the starts' climb at the best common rank.
        mark_chain(layout, behind, target_rank);
        behind.costs.data[target_rank] = 0;
        behind.hops.data[target_rank] = 0;
        int64_t best = kNoPath;
        uint32_t meeting = kNoRank;
        const uint32_t* heads = layout.heads.data;
        for (uint32_t i = 0; i < behind.visited.count; ++i) {
            const uint32_t x = behind.visited.data[i];
            const int64_t cost = behind.costs.data[x];
            if (cost == kNoPath) continue;
            ++settled;
            if (ahead.seen.data[x] != 0 && ahead.costs.data[x] <= max_cost) {
                const int64_t total = saturating_add(ahead.costs.data[x], cost);
                if (total < best) {
                    best = total;
                    meeting = x;
                }
            }
            const uint16_t hops = behind.hops.data[x];
            for (uint32_t a = layout.arc_first.data[x]; a < layout.arc_first.data[x + 1]; ++a) {
                const int64_t through = saturating_add(cost, costs.descending[a]);
                const uint32_t y = heads[a];
                if (through < behind.costs.data[y]) {
                    behind.costs.data[y] = through;
                    behind.preds.data[y] = x;
                    behind.arcs.data[y] = a;
                    behind.hops.data[y] = static_cast<uint16_t>(hops + costs.descending_hops[a]);
                }
            }
        }
        if (best <= max_cost) {
            // Up from the start to the meeting rank, then down to the target.
            scratch.path_edges.count = 0;
            scratch.arc_path.count = 0;
            uint32_t x = meeting;
            for (; ahead.preds.data[x] != kNoRank; x = ahead.preds.data[x])
                array_push(scratch.arc_path, ahead.arcs.data[x]);
            const uint32_t start = ahead.arcs.data[x];
            const int64_t start_cost = ahead.costs.data[x];
            for (uint32_t i = scratch.arc_path.count; i-- > 0 && unpacked;) {
                unpacked = unpack_arc(graph, index, costs, reverse, scratch.arc_path.data[i], true, scratch);
            }
            for (uint32_t y = meeting; behind.preds.data[y] != kNoRank && unpacked; y = behind.preds.data[y]) {
                unpacked = unpack_arc(graph, index, costs, reverse, behind.arcs.data[y], false, scratch);
            }
            if (unpacked) write_path(query, index, start, start_cost, scratch);
        }
        climb_clear(behind);
    }
    climb_clear(ahead);
    climb_clear(behind);
    // Positions go back to 0 for the next run; the records stay.
    side_finish(query.ahead);
    query.settled = settled;
    return unpacked;
}

uint64_t buckets_bound(const graph_graph_shortcuts_t& index, uint64_t target_count) {
    const uint64_t height = index.layout->tree_height;
    return target_count > UINT64_MAX / (height + 1) ? UINT64_MAX : target_count * height;
}

void buckets_build(const graph_graph_shortcuts_t& index, bool reverse, const uint32_t* targets, uint64_t target_count,
                   climb_side& side, shortcut_buckets& buckets) {
    const shortcut_layout& layout = *index.layout;
    const arc_costs costs = costs_for(index, reverse);
    climb_prepare(side, layout.node_count);
    const uint32_t n = layout.node_count;
    array_resize(buckets.first, uint64_t{n} + 1);
    std::memset(buckets.first.data, 0, (uint64_t{n} + 1) * sizeof(uint32_t));
    buckets.unranked.count = 0;
    // Entries gathered target by target, with their rank in `column`'s
    // place for now; then laid out by rank, targets ascending within each.
    growable_array<bucket_entry> gathered{};
    growable_array<uint32_t> gathered_ranks{};
    for (uint64_t j = 0; j < target_count; ++j) {
        const uint32_t rank = rank_of_node(layout, targets[j]);
        if (rank == kNoRank) {
            array_push(buckets.unranked, static_cast<uint32_t>(j));
            continue;
        }
        mark_chain(layout, side, rank);
        side.costs.data[rank] = 0;
        side.hops.data[rank] = 0;
        climb(layout, side, costs.descending, costs.descending_hops, GRAPH_GRAPH_QUERY_NO_LIMIT);
        for (uint32_t i = 0; i < side.visited.count; ++i) {
            const uint32_t x = side.visited.data[i];
            if (side.costs.data[x] == kNoPath) continue;
            array_push(gathered, bucket_entry{side.costs.data[x], static_cast<uint32_t>(j), side.hops.data[x]});
            array_push(gathered_ranks, x);
            ++buckets.first.data[x + 1];
        }
        climb_clear(side);
    }
    for (uint32_t x = 0; x < n; ++x) buckets.first.data[x + 1] += buckets.first.data[x];
    array_resize(buckets.entries, gathered.count);
    growable_array<uint32_t> fill{};
    array_resize(fill, n);
    for (uint32_t i = 0; i < gathered.count; ++i) {
        const uint32_t x = gathered_ranks.data[i];
        buckets.entries.data[buckets.first.data[x] + fill.data[x]++] = gathered.data[i];
    }
    array_release(fill);
    array_release(gathered);
    array_release(gathered_ranks);
}

void buckets_release(shortcut_buckets& buckets) {
    array_release(buckets.first);
    array_release(buckets.entries);
    array_release(buckets.unranked);
}

void shortcut_row(const graph_graph_shortcuts_t& index, bool reverse, uint32_t source, int64_t start_cost,
                  int64_t max_cost, const shortcut_buckets& buckets, const uint32_t* targets, uint64_t target_count,
                  climb_side& side, int64_t* costs, uint16_t* hops) {
    const shortcut_layout& layout = *index.layout;
    const arc_costs arc = costs_for(index, reverse);
    for (uint64_t j = 0; j < target_count; ++j) costs[j] = GRAPH_GRAPH_TABLE_UNREACHED;
    if (hops != nullptr) std::memset(hops, 0, target_count * sizeof(uint16_t));
    if (start_cost > max_cost) return;
    for (uint32_t i = 0; i < buckets.unranked.count; ++i) {
        const uint32_t j = buckets.unranked.data[i];
        if (targets[j] == source) costs[j] = start_cost;
    }
    const uint32_t rank = rank_of_node(layout, source);
    if (rank == kNoRank) return;
    climb_prepare(side, layout.node_count);
    mark_chain(layout, side, rank);
    side.costs.data[rank] = start_cost;
    side.hops.data[rank] = 0;
    const uint32_t* heads = layout.heads.data;
    for (uint32_t i = 0; i < side.visited.count; ++i) {
        const uint32_t x = side.visited.data[i];
        const int64_t cost = side.costs.data[x];
        if (cost > max_cost) continue;
        const uint16_t here_hops = side.hops.data[x];
        for (uint32_t b = buckets.first.data[x]; b < buckets.first.data[x + 1]; ++b) {
            const bucket_entry& entry = buckets.entries.data[b];
            const int64_t total = saturating_add(cost, entry.cost);
            if (total < costs[entry.column]) {
                costs[entry.column] = total;
                if (hops != nullptr) hops[entry.column] = static_cast<uint16_t>(here_hops + entry.hops);
            }
        }
        for (uint32_t a = layout.arc_first.data[x]; a < layout.arc_first.data[x + 1]; ++a) {
            const int64_t through = saturating_add(cost, arc.ascending[a]);
            const uint32_t y = heads[a];
            if (through < side.costs.data[y]) {
                side.costs.data[y] = through;
                side.hops.data[y] = static_cast<uint16_t>(here_hops + arc.ascending_hops[a]);
            }
        }
    }
    climb_clear(side);
    for (uint64_t j = 0; j < target_count; ++j) {
        if (costs[j] > max_cost) {
            costs[j] = GRAPH_GRAPH_TABLE_UNREACHED;
            if (hops != nullptr) hops[j] = 0;
        }
    }
}

}  // namespace graph
