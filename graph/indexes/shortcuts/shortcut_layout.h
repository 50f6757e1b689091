// Laying out a shortcut index: the order, then the shortcuts it implies.
#pragma once

#include "graph/indexes/shortcuts/shortcuts.h"

namespace graph {

// The undirected simple graph of the live nodes (numbered densely in slot
// order) and the edges between two of them, loops and repeats dropped.
struct dense_graph {
    uint32_t vertex_count = 0;
    growable_array<uint32_t> node_of;     // per vertex: its node slot
    growable_array<uint32_t> vertex_of;   // per node slot: its vertex, or kNoRank
    growable_array<uint32_t> offsets;     // vertex_count + 1
    growable_array<uint32_t> neighbours;  // ascending per vertex
};

void dense_graph_build(const graph_graph_t& graph, dense_graph& dense);
void dense_graph_release(dense_graph& dense);

// Ranks every vertex: from the host's order (node slots, lowest rank
// first), or else by nested dissection. Writes ranks[vertex]. Returns
// GRAPH_GRAPH_OK, GRAPH_GRAPH_ERROR_ORDER for a host order that is not a
// ranking of exactly the live nodes, or GRAPH_GRAPH_ERROR_TOO_LARGE when the
// partitioner fails.
int rank_vertices(const dense_graph& dense, const uint32_t* host_order, uint64_t order_count, uint32_t* ranks);

// Eliminates the vertices in rank order and fills in `layout` (all but its
// holders, stamp and timings). Returns GRAPH_GRAPH_OK or
// GRAPH_GRAPH_ERROR_TOO_LARGE when the arcs would outgrow 32-bit counts, with
// what was filled released.
int layout_build(const graph_graph_t& graph, const dense_graph& dense, const uint32_t* ranks, shortcut_layout& layout);

// Recomputes what follows from the arcs: parent, the arcs coming up to each
// rank (tails, below lists) and the tree height. The work plan is left
// behind (plan_current false).
void layout_derive(shortcut_layout& layout);

// Splits the layout's ranks into tasks and phases for the workers.
void plan_tasks(const shortcut_layout& layout, work_plan& plan);

// The tasks of the phase being run, handed out one at a time.
struct phase_tasks {
    std::atomic<uint32_t> next{0};
    uint32_t end = 0;
    // A task not taken yet, or `end` once every one was.
    uint32_t take() {
        const uint32_t task = next.fetch_add(1, std::memory_order_relaxed);
        return task < end ? task : end;
    }
};

// Runs the plan's phases one after another, the lowest first or, when
// `top_down`, the highest first: for each, `tasks` is set to the phase's
// tasks and work(work_user, w) runs on up to `workers` workers, through
// parallel_fn when given; a phase of one task, or one worker, runs on the
// calling thread.
void run_phases(const work_plan& plan, bool top_down, uint32_t workers, graph_graph_parallel_fn parallel_fn,
                void* parallel_user, phase_tasks& tasks, graph_graph_work_fn work, void* work_user);

void plan_release(work_plan& plan);

// A private copy of every table and count (holders 1), for an update that
// must not change a layout other indexes share.
shortcut_layout* layout_copy(const shortcut_layout& layout);

}  // namespace graph
