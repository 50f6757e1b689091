// Bringing a landmark index up to date after edges were added: each column
// is lowered from the new edges outward, or the index is built again.
//
// Why lowering suffices. A "from" column of landmark L holds, per node, a
// value with cell(y) <= cell(x) + step for every edge the search can take
// from x to y (an unreached cell counting as infinite); a "to" column holds
// cell(x) <= step + cell(y) for the same edges. Along any path from v to t
// these differences telescope: cell(t) - cell(v) and cell(v) - cell(t) of
// the two kinds stay at or below the path's cost, and a reached cell
// implies reached cells all along, so every bound term_bound gives is a
// lower bound and every "cannot reach" it concludes holds. The costs of the
// build satisfy this; a removal only drops a condition; an added edge may
// break one at its ends, and lowering the cells it breaks, then those
// broken by the lowering in turn, each only as far as an edge asks,
// restores it. The cells need not stay the landmark's true costs (after a
// removal they already are not), only consistent over the current edges.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

#include "graph/common/elapsed.h"
#include "graph/common/parallel_work.h"
#include "graph/common/record_size.h"
#include "graph/indexes/landmarks/landmarks_build.h"
#include "graph/search/query_steps.h"
#include "graph/store/edge_journal.h"

namespace graph {
namespace {

// An added edge that the index's factors let the searches take, and its
// step under them.
struct added_edge {
    uint32_t id;
    int64_t step;
};

// A cell as it was before the repair changed it, so that a repair that
// cannot finish leaves the index as it found it.
struct saved_cell {
    uint64_t at;
    uint32_t value;
};

struct frontier_item {
    uint64_t cost;
    uint32_t node;
};

// Orders the heap with the least cost on top.
inline bool costs_more(const frontier_item& a, const frontier_item& b) { return a.cost > b.cost; }

enum class repair_end { done, rebuild };

// The columns of one cache line of a row of cells, repaired by one worker,
// so that two workers never write the same line; what that worker keeps
// while it repairs them.
constexpr uint32_t kColumnsPerGroup = 64 / sizeof(uint32_t);

// Cells the first column must have lowered before the other columns are
// spread over workers: the rest then takes a millisecond or more, several
// thread starts.
constexpr uint64_t kSpreadFrom = 256;

struct column_group {
    growable_array<saved_cell> saved;
    growable_array<frontier_item> frontier;
    uint64_t lowered;
    uint32_t next_column;  // its first column not yet repaired
    // Cells the group may lower before the repair gives way: its share of
    // the index's cells (see lower).
    uint64_t limit;
};

struct repair_state {
    graph_graph_landmarks_t& index;
    const graph_graph_t& graph;
    growable_array<added_edge> added{};
    growable_array<column_group> groups{};
    uint64_t lowered = 0;
    // Node slots and cell count before new rows were added.
    uint32_t old_slots = 0;
    uint64_t old_cells = 0;
    // Set by the first group that cannot be repaired: the others stop.
    std::atomic<bool> give_way{false};
    std::atomic<uint32_t> next_group{0};

    repair_state(graph_graph_landmarks_t& i, const graph_graph_t& g) : index(i), graph(g) {}
    repair_state(const repair_state&) = delete;
    repair_state& operator=(const repair_state&) = delete;
    ~repair_state() {
        array_release(added);
        for (uint32_t g = 0; g < groups.count; ++g) {
            array_release(groups.data[g].saved);
            array_release(groups.data[g].frontier);
        }
        array_release(groups);
    }

    uint32_t& cell(uint32_t node, uint32_t column) { return index.cells.data[uint64_t{node} * index.columns + column]; }

    // Puts back every cell the repair changed and drops the rows it added.
    // Groups changed cells of their own columns only, so their logs may be
    // replayed in any order.
    void undo() {
        for (uint32_t g = 0; g < groups.count; ++g) {
            const growable_array<saved_cell>& saved = groups.data[g].saved;
            for (uint64_t k = saved.count; k > 0; --k) index.cells.data[saved.data[k - 1].at] = saved.data[k - 1].value;
        }
        index.cells.count = static_cast<uint32_t>(old_cells);
        index.node_slots = old_slots;
    }

    // Lowers `node`'s cell in `column` to `cost` and queues the node, or
    // false when the cost does not fit a cell, or when the group has lowered
    // its share of as many cells as the index holds: a build, some searches
    // over the whole graph per column, then costs less than going on.
    bool lower(column_group& group, uint32_t node, uint32_t column, uint64_t cost) {
        if (cost >= kUnreachedCell || group.saved.count >= group.limit) return false;
        uint32_t& target = cell(node, column);
        array_push(group.saved, saved_cell{uint64_t{node} * index.columns + column, target});
        target = static_cast<uint32_t>(cost);
        array_push(group.frontier, frontier_item{cost, node});
        std::push_heap(group.frontier.data, group.frontier.data + group.frontier.count, costs_more);
        return true;
    }

    // Offers `to` the cost of `from`'s cell plus `step` in `column`; false
    // when the repair must give way to a build (see lower).
    bool relax(column_group& group, uint32_t from, uint32_t to, int64_t step, uint32_t column) {
        const uint32_t base = cell(from, column);
        if (base == kUnreachedCell) return true;
        const uint32_t held = cell(to, column);
        // Steps reach 2^63; the sum is kept in 64 unsigned bits, where it
        // cannot wrap, and any sum past a cell is just too large.
        const uint64_t cost = uint64_t{base} + static_cast<uint64_t>(step);
        if (held != kUnreachedCell && cost >= held) return true;
        return lower(group, to, column, cost);
    }

    // Restores the condition in one column whose cells are exact (shift 0)
    // after the added edges: a search that only ever lowers cells, from the
    // ends of the added edges outward, following the edges as the column's
    // searches did (against them for a "to" column).
    bool repair_column(column_group& group, uint32_t column, bool reverse) {
        const uint32_t slots = index.node_slots;
        growable_array<frontier_item>& frontier = group.frontier;
        frontier.count = 0;
        for (uint64_t k = 0; k < added.count; ++k) {
            const graph_graph_edge_t& edge = graph.edges.data[added.data[k].id];
            for (const uint32_t end : {edge.from, edge.to}) {
                if (end >= slots) continue;
                const uint32_t to = far_end(edge, end, reverse, slots);
                if (to < slots && !relax(group, end, to, added.data[k].step, column)) return false;
                if (edge.from == edge.to) break;
            }
        }
        while (frontier.count != 0) {
            if (give_way.load(std::memory_order_relaxed)) return false;
            std::pop_heap(frontier.data, frontier.data + frontier.count, costs_more);
            const frontier_item top = frontier.data[--frontier.count];
            // A node queued again at a lower cost is settled at that one.
            if (top.cost != cell(top.node, column)) continue;
            ++group.lowered;
            const graph_graph_adjacency_t& list = graph.adjacency.data[top.node];
            for (uint32_t k = 0; k < list.count; ++k) {
                const graph_graph_edge_t& edge = graph.edges.data[list.edges[k]];
                const int64_t factor = index.factors[first_word(&edge) & kEdgeTypeWordMask];
                if (factor <= 0) continue;
                const uint32_t to = far_end(edge, top.node, reverse, slots);
                if (to >= slots) continue;
                // Every step is at least 0: the build found no negative one
                // (else the index would hold no landmarks) and each update
                // looked at the edges added since. One compare keeps a step
                // that is negative anyway from wrapping the sum.
                const int64_t step = scale_cost(edge.cost, factor);
                if (step < 0 || !relax(group, top.node, to, step, column)) return false;
            }
        }
        return true;
    }

    // Repairs the exact columns of group g not yet repaired, up to
    // `count` of them; false when the repair must give way to a build.
    bool repair_group(uint32_t g, uint32_t count = UINT32_MAX) {
        const uint32_t filled = index.landmark_count * index.directions;
        const uint32_t end = std::min(filled, (g + 1) * kColumnsPerGroup);
        column_group& group = groups.data[g];
        for (uint32_t done = 0; group.next_column < end && done < count; ++group.next_column) {
            const uint32_t column = group.next_column;
            if (index.shifts.data[column] != 0) continue;
            if (!repair_column(group, column, column % index.directions == 1)) return false;
            ++done;
        }
        return true;
    }

    static void repair_worker(void* user, uint32_t) {
        auto& state = *static_cast<repair_state*>(user);
        for (uint32_t g = state.next_group.fetch_add(1, std::memory_order_relaxed); g < state.groups.count;
             g = state.next_group.fetch_add(1, std::memory_order_relaxed)) {
            if (state.give_way.load(std::memory_order_relaxed)) return;
            if (!state.repair_group(g)) state.give_way.store(true, std::memory_order_relaxed);
        }
    }

    // Reads the journal's entries: the live edges among them are the ones
    // added (a removed slot reads empty, a slot issued again reads as its
    // new edge). Asks for a build when one of them steps below 0 or is
    // directed in an index of one table.
    repair_end gather(const uint32_t* ids, uint64_t count) {
        for (uint64_t k = 0; k < count; ++k) {
            const uint32_t e = ids[k];
            if (!edge_is_live(graph, e)) continue;
            const graph_graph_edge_t& edge = graph.edges.data[e];
            const uint32_t word = first_word(&edge);
            if (index.directions == 1 && (word & kEdgeDirectedWordBit) != 0) return repair_end::rebuild;
            const int64_t factor = index.factors[word & kEdgeTypeWordMask];
            if (factor <= 0) continue;
            const int64_t step = scale_cost(edge.cost, factor);
            if (step < 0) return repair_end::rebuild;
            array_push(added, added_edge{e, step});
        }
        return repair_end::done;
    }

    // True when an added edge may break the condition in a column whose
    // cells dropped `shift` low bits. Such a cell holds the floor of a cost
    // of the build, which the condition held for: the edge is harmless only
    // when it holds for every pair of costs the two floors allow, and a
    // cell lowered there would have to be a floor of a cost nobody knows.
    bool breaks_floors(uint32_t column, bool reverse, uint8_t shift) {
        const uint32_t slots = index.node_slots;
        for (uint64_t k = 0; k < added.count; ++k) {
            const graph_graph_edge_t& edge = graph.edges.data[added.data[k].id];
            for (const uint32_t end : {edge.from, edge.to}) {
                if (end >= slots) continue;
                const uint32_t to = far_end(edge, end, reverse, slots);
                if (to >= slots) continue;
                const uint32_t base = cell(end, column);
                const uint32_t held = cell(to, column);
                if (base == kUnreachedCell) continue;
                if (held == kUnreachedCell) return true;
                // The least cost `end` may have plus the step, against the
                // most `to` may have, in 128 bits: cells shifted by up to
                // 32 bits and steps up to 2^63.
                __extension__ using wide = __int128;
                const wide least = (static_cast<wide>(base) << shift) + added.data[k].step;
                const wide most = ((static_cast<wide>(held) + 1) << shift) - 1;
                if (most > least) return true;
            }
        }
        return false;
    }

    // Gives the node slots the graph gained rows of cells no search reached:
    // such a node had no edge at the build, and the added edges that reach
    // it lower its cells like any other.
    // False when the rows would pass the cell limit, which a build may meet
    // with fewer landmarks.
    bool add_rows() {
        old_slots = index.node_slots;
        old_cells = index.cells.count;
        const uint32_t slots = graph.nodes.count;
        if (slots <= index.node_slots) return true;
        if (uint64_t{slots} * index.columns > GRAPH_GRAPH_LANDMARK_CELL_LIMIT) return false;
        array_resize(index.cells, uint64_t{slots} * index.columns);
        for (uint64_t c = old_cells; c < index.cells.count; ++c) index.cells.data[c] = kUnreachedCell;
        index.node_slots = slots;
        return true;
    }

    // Repairs every column, or leaves the index as it was and asks for a
    // build. The columns' groups run on the workers args asks for.
    repair_end repair(const uint32_t* ids, uint64_t count, const graph_graph_index_update_args_t& args) {
        if (gather(ids, count) == repair_end::rebuild) return repair_end::rebuild;
        if (!add_rows()) return repair_end::rebuild;
        // Columns whose cells dropped bits are looked at first, so that a
        // build they need wastes no repair of the others.
        // Only the landmarks' columns hold costs: a build that ran short of
        // live nodes keeps the stride of the count it was asked for.
        const uint32_t filled = index.landmark_count * index.directions;
        for (uint32_t column = 0; column < filled; ++column) {
            const uint8_t shift = index.shifts.data[column];
            if (shift != 0 && breaks_floors(column, column % index.directions == 1, shift)) {
                undo();
                return repair_end::rebuild;
            }
        }
        const uint32_t group_count = (filled + kColumnsPerGroup - 1) / kColumnsPerGroup;
        array_resize(groups, group_count);
        for (uint32_t g = 0; g < group_count; ++g) {
            const uint64_t columns = std::min(filled - g * kColumnsPerGroup, kColumnsPerGroup);
            groups.data[g].limit = uint64_t{index.cells.count} * columns / filled;
            groups.data[g].next_column = g * kColumnsPerGroup;
        }
        // Most repairs lower a few cells, in less time than a thread takes
        // to start: one column is repaired here first, and the rest go to
        // the workers only when it had much to do.
        if (!repair_group(0, 1)) give_way.store(true, std::memory_order_relaxed);
        const uint32_t workers = worker_count(args.thread_count, group_count);
        if (workers > 1 && groups.data[0].lowered >= kSpreadFrom) {
            run_workers(workers, args.parallel_fn, args.parallel_user, &repair_worker, this);
        } else {
            repair_worker(this, 0);
        }
        for (uint32_t g = 0; g < group_count; ++g) lowered += groups.data[g].lowered;
        if (give_way.load()) {
            undo();
            return repair_end::rebuild;
        }
        return repair_end::done;
    }
};

// Builds the index again over `graph`, as its first build was asked for,
// with the same landmarks where they are still live, and puts the result in
// place of the old contents: the caller's pointer stays valid. On an error
// the index is left as it was.
int rebuild(graph_graph_landmarks_t& index, const graph_graph_t& graph, const graph_graph_index_update_args_t& args) {
    bool scaled = false;
    for (const int64_t factor : index.factors) scaled |= factor != GRAPH_GRAPH_SCALE_ONE;
    landmark_build_request request{};
    request.graph = &graph;
    request.scale = scaled ? index.factors : nullptr;
    request.landmark_count = index.asked_count;
    request.thread_count = args.thread_count;
    request.seed = index.seed;
    request.parallel_fn = args.parallel_fn;
    request.parallel_user = args.parallel_user;
    request.keep = index.landmarks.data;
    request.keep_count = index.landmark_count;
    int status = GRAPH_GRAPH_OK;
    graph_graph_landmarks_t* fresh = build_landmark_index(request, status);
    if (fresh == nullptr) return status;
    std::swap(index, *fresh);
    destroy_landmark_index(fresh);
    return GRAPH_GRAPH_OK;
}

}  // namespace
}  // namespace graph

extern "C" GRAPH_API int graph_graph_landmarks_update(graph_graph_landmarks_t* landmarks,
                                                      const graph_graph_index_update_args_t* caller_args,
                                                      graph_graph_index_update_report_t* report) {
    const auto started = std::chrono::steady_clock::now();
    if (landmarks == nullptr || caller_args == nullptr) return GRAPH_GRAPH_ERROR_ARGUMENT;
    graph_graph_index_update_args_t args;
    const int read = graph::read_record(caller_args, GRAPH_GRAPH_INDEX_UPDATE_ARGS_FIRST_SIZE, args);
    if (read != GRAPH_GRAPH_OK) return read;
    if (report != nullptr && report->size < GRAPH_GRAPH_ANSWER_MINIMUM_SIZE) return GRAPH_GRAPH_ERROR_ARGUMENT;
    // The index names its graph by address and serial, never following the
    // address: a graph made since at the same address is another graph.
    if (args.graph == nullptr || args.graph != landmarks->built_on.graph ||
        args.graph->serial != landmarks->built_on.serial) {
        return GRAPH_GRAPH_ERROR_ARGUMENT;
    }
    const graph_graph_t& graph = *args.graph;
    graph_graph_landmarks_t& index = *landmarks;

    graph_graph_index_update_report_t full{};
    if (graph::landmarks_current(index, graph)) {
        // Only removals and data changes since: nothing to read.
        full.outcome = GRAPH_GRAPH_UPDATE_CURRENT;
    } else {
        const uint32_t* ids = nullptr;
        uint64_t count = 0;
        bool repaired = false;
        // An index without landmarks was built over a graph with a negative
        // step or without live nodes: a build may now find landmarks, and
        // there is nothing to repair.
        if (graph.nodes.count >= index.node_slots && index.landmark_count != 0 &&
            graph::journal_since(graph, index.journal_position, ids, count)) {
            full.edges_read = count;
            graph::repair_state state(index, graph);
            repaired = state.repair(ids, count, args) == graph::repair_end::done;
            full.touched = state.lowered;
        }
        if (repaired) {
            full.outcome = GRAPH_GRAPH_UPDATE_REPAIRED;
        } else {
            full.touched = 0;
            const int status = graph::rebuild(index, graph, args);
            if (status != GRAPH_GRAPH_OK) return status;
            full.outcome = GRAPH_GRAPH_UPDATE_REBUILT;
        }
    }
    index.built_on = graph::stamp_of(graph);
    index.journal_position = graph::journal_end(graph);
    index.graph_bytes = graph::graph_bytes_of(graph);
    if (report != nullptr) {
        full.size = report->size;
        full.nanoseconds = graph::nanoseconds_since(started);
        graph::write_record(report, full);
    }
    return GRAPH_GRAPH_OK;
}
