// Searching with a shortcut index. Every cheapest path climbs to its highest
// node and descends from it, and the nodes any climb from a node can pass
// are that node's ancestors in the elimination tree: a climb walks that
// chain in rank order and follows each node's arcs once, with no frontier.
#include "graph/indexes/shortcuts/shortcut_search.h"

#include <algorithm>
#include <utility>

#include "graph/search/query_steps.h"

namespace graph {
namespace {

// The arcs of the run's direction: climbed towards their heads from the
// starts (`ascending`), and from the targets against the run, for the way
// back down (`descending`). A reverse run walks the edges backwards, so it
// climbs an arc at the cost of the edges' way down.
struct arc_costs {
    const climb_arcs* ascending;
    const climb_arcs* descending;
    const arc_via* via;
    uint32_t up;    // the side of `via` for ascending
    uint32_t down;  // and for descending
};

arc_costs costs_for(const graph_graph_shortcuts_t& index, bool reverse) {
    if (reverse) return {&index.climbs[kDown], &index.climbs[kUp], index.via.data, kDown, kUp};
    return {&index.climbs[kUp], &index.climbs[kDown], index.via.data, kUp, kDown};
}

inline uint32_t rank_of_node(const shortcut_layout& layout, uint32_t node) {
    return node < layout.rank_of.count ? layout.rank_of.data[node] : kNoRank;
}

// Marks the chain of ranks from `rank` up to the top on `side`, each with no
// cost yet, stopping at a rank already marked (its chain is marked too).
inline void mark_chain(const shortcut_layout& layout, climb_side& side, uint32_t rank) {
    uint8_t* marks = side.marks.data;
    for (uint32_t x = rank; x != kNoRank && marks[x] == 0; x = layout.parent.data[x]) {
        marks[x] = 1;
        side.costs.data[x] = kNoPath;
        side.preds.data[x] = kNoRank;
        array_push(side.visited, x);
    }
}

// Sets the cost a climb begins with at `rank`, marked already.
inline void climb_begin(climb_side& side, uint32_t rank, int64_t cost) {
    side.costs.data[rank] = cost;
    side.preds.data[rank] = kNoRank;
    side.hops.data[rank] = 0;
}

// A climb knows every rank it will pass before it starts, and the arcs of
// the ranks on one chain lie scattered over the tables: those of a rank a
// little ahead are fetched while the current one's are followed.
constexpr uint32_t kFetchAhead = 2;

inline void fetch_arcs(const shortcut_layout& layout, const climb_arcs& arcs, const climb_side& side,
                       uint32_t position) {
    if (position >= side.visited.count) return;
    const uint32_t x = side.visited.data[position];
    const uint32_t first = layout.arc_first.data[x];
    const uint32_t last = first + arcs.kept.data[x];
    for (uint32_t a = first; a < last; a += 16) __builtin_prefetch(&arcs.heads.data[a]);
    for (uint32_t a = first; a < last; a += 8) __builtin_prefetch(&arcs.costs.data[a]);
    __builtin_prefetch(&side.costs.data[x]);
}

// What a climb keeps beside the costs: the rank each came from (a route's
// climbs, to find their path again), or the hops (tables that ask for
// them), or nothing (tables that do not).
enum class climb_keeps { preds, hops, costs };

// Follows the arcs of rank x, reached at `cost`, on one side of a climb;
// hop counts only where they are asked for, since reading them costs a
// climb more than the arcs' costs themselves.
template <climb_keeps kKeeps>
[[gnu::always_inline]] inline void relax_arcs(const shortcut_layout& layout, const climb_arcs& arcs, climb_side& side,
                                              uint32_t x, int64_t cost) {
    const uint32_t* heads = arcs.heads.data;
    const int64_t* arc_cost = arcs.costs.data;
    int64_t* costs = side.costs.data;
    uint32_t* preds = side.preds.data;
    const uint32_t first = layout.arc_first.data[x];
    const uint32_t last = first + arcs.kept.data[x];
    // Whether an arc lowers its head's cost follows no pattern a branch
    // predictor learns: the tables are written either way, except where
    // hops are kept.
    if constexpr (kKeeps == climb_keeps::hops) {
        uint16_t* hops = side.hops.data;
        const uint16_t here = hops[x];
        for (uint32_t a = first; a < last; ++a) {
            const int64_t through = saturating_add(cost, arc_cost[a]);
            const uint32_t far = heads[a];
            if (through < costs[far]) {
                costs[far] = through;
                hops[far] = static_cast<uint16_t>(here + arcs.hops.data[a]);
            }
        }
    } else if constexpr (kKeeps == climb_keeps::costs) {
        for (uint32_t a = first; a < last; ++a) {
            const int64_t through = saturating_add(cost, arc_cost[a]);
            const uint32_t far = heads[a];
            costs[far] = std::min(through, costs[far]);
        }
    } else {
        for (uint32_t a = first; a < last; ++a) {
            const int64_t through = saturating_add(cost, arc_cost[a]);
            const uint32_t far = heads[a];
            const int64_t known = costs[far];
            const bool lower = through < known;
            costs[far] = lower ? through : known;
            // By mask, where a compiler would branch on a conditional.
            const uint32_t pred = preds[far];
            preds[far] = pred ^ ((pred ^ x) & (0u - static_cast<uint32_t>(lower)));
        }
    }
}

// Follows the arcs of every marked rank, lowest first: a rank's cost is
// final once all ranks below it have been followed. Ranks whose cost is past
// `max_cost` are not followed: every step is 0 or more. Returns the ranks
// followed.
template <climb_keeps kKeeps>
uint64_t climb(const shortcut_layout& layout, const climb_arcs& arcs, climb_side& side, int64_t max_cost) {
    uint64_t followed = 0;
    for (uint32_t i = 0; i < kFetchAhead; ++i) fetch_arcs(layout, arcs, side, i);
    for (uint32_t i = 0; i < side.visited.count; ++i) {
        fetch_arcs(layout, arcs, side, i + kFetchAhead);
        const uint32_t x = side.visited.data[i];
        const int64_t cost = side.costs.data[x];
        if (cost > max_cost) continue;  // kNoPath included
        ++followed;
        relax_arcs<kKeeps>(layout, arcs, side, x, cost);
    }
    return followed;
}

constexpr uint32_t kAscending = 1;  // unpack_entry flags: walked up the arc
constexpr uint32_t kEdge = 2;       // and it stands for one edge

// Appends the edges that the arcs in scratch.unpack_level stand for, in the
// order listed, each walked up or down in the run's direction, to
// scratch.path, which leads from `start`. Every pass replaces each arc that
// is a shortcut by its two halves through the node below both, as its
// customization recorded: the reads of one pass do not wait on each other,
// so their cache misses overlap, where a walk down one shortcut at a time
// waits on every read.
bool unpack_route(const graph_graph_shortcuts_t& index, const graph_graph_t& graph, const arc_costs& costs,
                  uint32_t start, climb_scratch& scratch) {
    growable_array<unpack_entry>* level = &scratch.unpack_level;
    growable_array<unpack_entry>* next = &scratch.unpack_next;
    for (bool halved = true; halved;) {
        halved = false;
        array_ensure(*next, uint64_t{level->count} * 2);
        next->count = 0;
        unpack_entry* out = next->data;
        uint32_t n = 0;
        for (uint32_t i = 0; i < level->count; ++i) {
            const unpack_entry entry = level->data[i];
            if ((entry.flags & kEdge) != 0) {
                out[n++] = entry;
                continue;
            }
            const bool up = (entry.flags & kAscending) != 0;
            const uint32_t side = up ? costs.up : costs.down;
            const arc_via& via = costs.via[entry.arc];
            if (via.second[side] == kNoArc) {
                if (via.first[side] == 0) return false;
                out[n++] = unpack_entry{entry.arc, entry.flags | kEdge};
                continue;
            }
            // Up: low -> middle -> high, down the low arc (first) and up the
            // high one (second); down the other way round.
            halved = true;
            if (up) {
                out[n++] = unpack_entry{via.first[side], 0};
                out[n++] = unpack_entry{via.second[side], kAscending};
            } else {
                out[n++] = unpack_entry{via.second[side], 0};
                out[n++] = unpack_entry{via.first[side], kAscending};
            }
        }
        next->count = n;
        std::swap(level, next);
    }
    // Each edge's step and far end come from its own record, one read where
    // the arc's cost, its end and that end's node would be three: the
    // profile priced the arc at the same step, from the same record.
    array_ensure(scratch.path, uint64_t{scratch.path.count} + level->count);
    uint32_t at = start;
    for (uint32_t i = 0; i < level->count; ++i) {
        const uint32_t a = level->data[i].arc;
        const bool up = (level->data[i].flags & kAscending) != 0;
        const uint32_t edge = costs.via[a].first[up ? costs.up : costs.down];
        if (edge >= graph.edges.count) return false;
        const graph_graph_edge_t& record = graph.edges.data[edge];
        if (record.from != at && record.to != at) return false;
        const uint32_t far = record.from == at ? record.to : record.from;
        const int64_t factor = index.factors[first_word(&record) & kEdgeTypeWordMask];
        scratch.path.data[scratch.path.count++] = path_step{scale_cost(record.cost, factor), edge, far};
        at = far;
    }
    return true;
}

// Writes the records along scratch.path, which leads from `start`: a node
// that already has a record keeps it (its cost is the same, its path one of
// the same cost), and the next node is written from it.
void write_path(graph_graph_query_t& query, uint32_t start, int64_t start_cost, const climb_scratch& scratch) {
    search_side& side = query.ahead;
    graph_graph_query_node_t* records = side.records.data;
    auto claim = [&](uint32_t node) {
        if (side.positions.data[node] != kUnreached) return false;
        side.positions.data[node] = kPopped;
        side.touched.data[side.touched.count++] = node;
        return true;
    };
    if (claim(start)) fill_record(records[start], start_cost, 0, start, 0);
    uint32_t at = start;
    for (uint32_t i = 0; i < scratch.path.count; ++i) {
        const path_step& step = scratch.path.data[i];
        if (claim(step.node)) {
            const graph_graph_query_node_t& here = records[at];
            fill_record(records[step.node], saturating_add(here.cost, step.cost), step.edge, here.origin,
                        static_cast<uint16_t>(here.hops + 1));
        }
        at = step.node;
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

namespace {

// A target's route found: its cost, and the rank where the two climbs meet.
struct meeting_point {
    int64_t cost = kNoPath;
    uint32_t rank = kNoRank;
};

// The climb from `target_rank` against the run's direction, after the
// starts' climb, meeting it at the best common rank. A rank is not
// followed once no route through it can beat the best found: every step is
// 0 or more, and no start cost is below `cheapest_start`.
meeting_point climb_to_meet(const shortcut_layout& layout, const climb_side& ahead, climb_side& behind,
                            const arc_costs& costs, uint32_t target_rank, int64_t max_cost, int64_t cheapest_start,
                            uint64_t& followed) {
    mark_chain(layout, behind, target_rank);
    climb_begin(behind, target_rank, 0);
    meeting_point best;
    for (uint32_t i = 0; i < kFetchAhead; ++i) fetch_arcs(layout, *costs.descending, behind, i);
    for (uint32_t i = 0; i < behind.visited.count; ++i) {
        fetch_arcs(layout, *costs.descending, behind, i + kFetchAhead);
        const uint32_t x = behind.visited.data[i];
        const int64_t cost = behind.costs.data[x];
        if (saturating_add(cost, cheapest_start) >= best.cost) continue;  // kNoPath included
        ++followed;
        const int64_t there = ahead.costs.data[x];
        if (ahead.marks.data[x] != 0 && there <= max_cost) {
            const int64_t total = saturating_add(there, cost);
            if (total < best.cost) best = {total, x};
        }
        relax_arcs<climb_keeps::preds>(layout, *costs.descending, behind, x, cost);
    }
    return best;
}

// One start and one target: both climbs at once, in rank order, so that a
// route found where the chains join stops the climbs above it early.
meeting_point climb_both(const shortcut_layout& layout, climb_side& ahead, climb_side& behind, const arc_costs& costs,
                         uint32_t target_rank, int64_t max_cost, int64_t cheapest_start, uint64_t& followed) {
    mark_chain(layout, behind, target_rank);
    climb_begin(behind, target_rank, 0);
    const int64_t* back = behind.costs.data;
    const int64_t* forth = ahead.costs.data;
    meeting_point best;
    const uint32_t* up = ahead.visited.data;
    const uint32_t* down = behind.visited.data;
    for (uint32_t k = 0; k < kFetchAhead; ++k) {
        fetch_arcs(layout, *costs.ascending, ahead, k);
        fetch_arcs(layout, *costs.descending, behind, k);
    }
    uint32_t i = 0;
    uint32_t j = 0;
    while (i < ahead.visited.count || j < behind.visited.count) {
        const uint32_t x_up = i < ahead.visited.count ? up[i] : kNoRank;
        const uint32_t x_down = j < behind.visited.count ? down[j] : kNoRank;
        const uint32_t x = x_up < x_down ? x_up : x_down;
        const int64_t forth_cost = x == x_up ? forth[x] : kNoPath;
        const int64_t back_cost = x == x_down ? back[x] : kNoPath;
        if (x == x_up) fetch_arcs(layout, *costs.ascending, ahead, ++i + kFetchAhead - 1);
        if (x == x_down) fetch_arcs(layout, *costs.descending, behind, ++j + kFetchAhead - 1);
        if (forth_cost <= max_cost && back_cost != kNoPath) {
            const int64_t total = saturating_add(forth_cost, back_cost);
            if (total < best.cost) best = {total, x};
        }
        if (forth_cost <= max_cost && forth_cost < best.cost) {
            ++followed;
            relax_arcs<climb_keeps::preds>(layout, *costs.ascending, ahead, x, forth_cost);
        }
        if (back_cost != kNoPath && saturating_add(back_cost, cheapest_start) < best.cost) {
            ++followed;
            relax_arcs<climb_keeps::preds>(layout, *costs.descending, behind, x, back_cost);
        }
    }
    return best;
}

// Unpacks the route through `meeting` and writes its records.
bool write_route(graph_graph_query_t& query, const graph_graph_shortcuts_t& index, const arc_costs& costs,
                 uint32_t meeting) {
    climb_scratch& scratch = query.climb;
    const shortcut_layout& layout = *index.layout;
    const uint32_t* forth = scratch.ahead.preds.data;
    const uint32_t* back = scratch.behind.preds.data;
    scratch.path.count = 0;
    scratch.arc_path.count = 0;
    uint32_t x = meeting;
    for (; forth[x] != kNoRank; x = forth[x]) array_push(scratch.arc_path, x);
    // A climb begins at its start's own rank.
    const uint32_t start = layout.node_of.data[x];
    const int64_t start_cost = scratch.ahead.costs.data[x];
    // A climb keeps the rank each cost came from; the arc between two ranks
    // is found again, for the few on the route only.
    scratch.unpack_level.count = 0;
    for (uint32_t i = scratch.arc_path.count; i-- > 0;) {
        const uint32_t high = scratch.arc_path.data[i];
        const uint32_t arc = find_arc(layout, forth[high], high);
        if (arc == kNoArc) return false;
        array_push(scratch.unpack_level, unpack_entry{arc, kAscending});
    }
    for (uint32_t y = meeting; back[y] != kNoRank; y = back[y]) {
        const uint32_t arc = find_arc(layout, back[y], y);
        if (arc == kNoArc) return false;
        array_push(scratch.unpack_level, unpack_entry{arc, 0});
    }
    if (!unpack_route(index, *query.graph, costs, start, scratch)) return false;
    write_path(query, start, start_cost, scratch);
    return true;
}

}  // namespace

bool shortcut_route(graph_graph_query_t& query, const graph_graph_query_args_t& run,
                    const graph_graph_shortcuts_t& index, const uint32_t* targets, uint64_t target_count) {
    const shortcut_layout& layout = *index.layout;
    climb_scratch& scratch = query.climb;
    climb_side& ahead = scratch.ahead;
    climb_side& behind = scratch.behind;
    climb_prepare(ahead, layout.node_count);
    climb_prepare(behind, layout.node_count);
    const arc_costs costs = costs_for(index, run.reverse != 0);
    const int64_t max_cost = query.max_cost;
    const uint32_t node_slots = query.ahead.records.count;

    // The starts' chains marked, then their costs.
    uint32_t start_ranks = 0;
    int64_t cheapest_start = 0;
    for (uint64_t i = 0; i < run.start_count; ++i) {
        const uint32_t node = run.start_nodes[i];
        if (node == 0 || node >= node_slots) continue;
        const uint32_t rank = rank_of_node(layout, node);
        if (rank == kNoRank) continue;
        if (ahead.marks.data[rank] == 0) ++start_ranks;
        mark_chain(layout, ahead, rank);
    }
    for (uint64_t i = 0; i < run.start_count; ++i) {
        const uint32_t node = run.start_nodes[i];
        if (node == 0 || node >= node_slots) continue;
        const uint32_t rank = rank_of_node(layout, node);
        const int64_t cost = run.start_costs != nullptr ? run.start_costs[i] : 0;
        if (rank == kNoRank || cost > max_cost) continue;
        if (cost < cheapest_start) cheapest_start = cost;
        // A node listed twice keeps its cheaper start.
        if (cost < ahead.costs.data[rank]) climb_begin(ahead, rank, cost);
    }
    // One chain is in rank order already; several interleave.
    if (start_ranks > 1) std::sort(ahead.visited.data, ahead.visited.data + ahead.visited.count);

    // Targets in order of first mention, each once.
    uint8_t* marks = query.target_marks.data;
    uint32_t distinct = 0;
    uint32_t only = 0;
    for (uint64_t k = 0; k < target_count && distinct < 2; ++k) {
        if (marks[targets[k]] == 1 && (distinct == 0 || targets[k] != only)) {
            only = targets[k];
            ++distinct;
        }
    }
    uint64_t followed = 0;
    bool unpacked = true;
    const bool together = distinct == 1 && rank_of_node(layout, only) != kNoRank;
    if (!together) followed = climb<climb_keeps::preds>(layout, *costs.ascending, ahead, max_cost);
    scratch.met = ahead.visited.count;
    for (uint64_t k = 0; k < target_count && unpacked; ++k) {
        const uint32_t target = targets[k];
        if (marks[target] != 1) continue;
        marks[target] = 2;
        const uint32_t target_rank = rank_of_node(layout, target);
        if (target_rank == kNoRank) {
            int64_t cost = 0;
            if (unranked_start_cost(run, target, max_cost, cost)) {
                scratch.path.count = 0;
                write_path(query, target, cost, scratch);
            }
            continue;
        }
        const meeting_point best =
            together ? climb_both(layout, ahead, behind, costs, target_rank, max_cost, cheapest_start, followed)
                     : climb_to_meet(layout, ahead, behind, costs, target_rank, max_cost, cheapest_start, followed);
        if (best.cost <= max_cost) unpacked = write_route(query, index, costs, best.rank);
        scratch.met += behind.visited.count;
        climb_clear(behind);
    }
    climb_clear(ahead);
    climb_clear(behind);
    // Positions go back to 0 for the next run; the records stay.
    side_finish(query.ahead);
    query.settled = followed;
    return unpacked;
}

uint64_t buckets_bound(const graph_graph_shortcuts_t& index, uint64_t target_count) {
    const uint64_t height = index.layout->tree_height;
    return target_count > UINT64_MAX / (height + 1) ? UINT64_MAX : target_count * height;
}

void buckets_gather(const graph_graph_shortcuts_t& index, bool reverse, bool with_hops, const uint32_t* targets,
                    uint64_t first, uint64_t end, climb_side& side, bucket_chunk& chunk) {
    const shortcut_layout& layout = *index.layout;
    const arc_costs costs = costs_for(index, reverse);
    climb_prepare(side, layout.node_count);
    chunk.entries.count = 0;
    chunk.ranks.count = 0;
    for (uint64_t j = first; j < end; ++j) {
        const uint32_t rank = rank_of_node(layout, targets[j]);
        if (rank == kNoRank) continue;
        mark_chain(layout, side, rank);
        climb_begin(side, rank, 0);
        if (with_hops) {
            climb<climb_keeps::hops>(layout, *costs.descending, side, GRAPH_GRAPH_QUERY_NO_LIMIT);
        } else {
            climb<climb_keeps::costs>(layout, *costs.descending, side, GRAPH_GRAPH_QUERY_NO_LIMIT);
        }
        for (uint32_t i = 0; i < side.visited.count; ++i) {
            const uint32_t x = side.visited.data[i];
            const int64_t cost = side.costs.data[x];
            if (cost == kNoPath) continue;
            // Hops are counted only when asked for.
            const uint32_t hops = with_hops ? side.hops.data[x] : 0;
            array_push(chunk.entries, bucket_entry{cost, static_cast<uint32_t>(j), hops});
            array_push(chunk.ranks, x);
        }
        climb_clear(side);
    }
}

void buckets_merge(const graph_graph_shortcuts_t& index, const uint32_t* targets, uint64_t target_count,
                   const bucket_chunk* chunks, uint32_t chunk_count, shortcut_buckets& buckets) {
    const shortcut_layout& layout = *index.layout;
    const uint32_t n = layout.node_count;
    array_resize(buckets.first, uint64_t{n} + 1);
    std::memset(buckets.first.data, 0, (uint64_t{n} + 1) * sizeof(uint32_t));
    buckets.unranked.count = 0;
    for (uint64_t j = 0; j < target_count; ++j) {
        if (rank_of_node(layout, targets[j]) == kNoRank) array_push(buckets.unranked, static_cast<uint32_t>(j));
    }
    uint64_t total = 0;
    for (uint32_t c = 0; c < chunk_count; ++c) {
        total += chunks[c].ranks.count;
        for (uint32_t i = 0; i < chunks[c].ranks.count; ++i) ++buckets.first.data[chunks[c].ranks.data[i] + 1];
    }
    for (uint32_t x = 0; x < n; ++x) buckets.first.data[x + 1] += buckets.first.data[x];
    // Chunks in target order, so that each rank's entries come targets
    // ascending, whichever worker gathered which chunk.
    array_resize(buckets.entries, total);
    growable_array<uint32_t> fill{};
    array_resize(fill, n);
    for (uint32_t c = 0; c < chunk_count; ++c) {
        for (uint32_t i = 0; i < chunks[c].ranks.count; ++i) {
            const uint32_t x = chunks[c].ranks.data[i];
            buckets.entries.data[buckets.first.data[x] + fill.data[x]++] = chunks[c].entries.data[i];
        }
    }
    array_release(fill);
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
    climb_begin(side, rank, start_cost);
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
        if (hops != nullptr) {
            relax_arcs<climb_keeps::hops>(layout, *arc.ascending, side, x, cost);
        } else {
            relax_arcs<climb_keeps::costs>(layout, *arc.ascending, side, x, cost);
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
