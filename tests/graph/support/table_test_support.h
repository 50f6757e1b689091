// Helpers shared by the table and batch tests: a table or batch called with
// its inputs kept as values, what single full runs say each answer must be,
// and checks that a batch path or a table's hop count describes a cheapest
// path of the graph as the plain lists hold it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "tests/graph/support/query_test_support.h"

namespace table_test {

using query_test::run_spec;
using query_test::test_graph;

constexpr int64_t kUnreached = GRAPH_GRAPH_TABLE_UNREACHED;

// A table's inputs: sources are run.starts, with run.start_costs.
struct table_case {
    run_spec run;
    std::vector<uint32_t> targets;
    const graph_graph_landmarks_t* landmarks = nullptr;
    uint32_t flags = 0;  // GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER or 0
    const graph_graph_shortcuts_t* shortcuts = nullptr;
};

struct table_answer {
    int status = 1;
    graph_graph_table_report_t report{};
    std::vector<int64_t> costs;
    std::vector<uint16_t> hops;
};

// Host hooks of a call: worker pool, progress and the hooks' user pointers.
struct table_host {
    uint32_t threads = 1;
    graph_graph_parallel_fn parallel_fn = nullptr;
    void* parallel_user = nullptr;
    graph_graph_progress_fn progress_fn = nullptr;
    void* progress_user = nullptr;
    void* hook_user = nullptr;
};

inline graph_graph_table_args_t table_args_for(const test_graph& graph, const table_case& c,
                                               const graph_graph_query_args_t& run, const table_host& host) {
    graph_graph_table_args_t args{};
    args.size = sizeof args;
    args.thread_count = host.threads;
    args.graph = graph.get();
    args.run = &run;
    args.target_nodes = c.targets.data();
    args.target_count = c.targets.size();
    args.landmarks = c.landmarks;
    args.progress_fn = host.progress_fn;
    args.progress_user = host.progress_user;
    args.parallel_fn = host.parallel_fn;
    args.parallel_user = host.parallel_user;
    args.flags = c.flags;
    args.shortcuts = c.shortcuts;
    return args;
}

// Runs the table into buffers filled with `fill` beforehand, so that what
// the call leaves unwritten shows.
inline table_answer run_table(const test_graph& graph, const table_case& c, const table_host& host, int64_t fill = -7) {
    graph_graph_query_args_t run = query_test::args_for(c.run);
    run.edge_user = host.hook_user;
    run.node_user = host.hook_user;
    table_answer answer;
    const size_t cells = c.run.starts.size() * c.targets.size();
    // Never a null buffer, even for an empty table: nothing may be written.
    answer.costs.assign(cells + 1, fill);
    answer.hops.assign(cells + 1, 0xBEEF);
    graph_graph_table_args_t args = table_args_for(graph, c, run, host);
    args.costs = answer.costs.data();
    args.hops = answer.hops.data();
    answer.report.size = sizeof answer.report;
    answer.status = graph_graph_table_run(&args, &answer.report);
    EXPECT_EQ(answer.costs[cells], fill) << "written past the table";
    EXPECT_EQ(answer.hops[cells], 0xBEEF) << "written past the hop table";
    answer.costs.pop_back();
    answer.hops.pop_back();
    return answer;
}

// A full run from one source alone, with its start cost when the case has
// them; the table of each source of the case, in order.
inline std::vector<std::vector<graph_graph_query_node_t>> full_runs(const test_graph& graph, const run_spec& run) {
    auto query = query_test::make_query(graph.get());
    std::vector<std::vector<graph_graph_query_node_t>> tables;
    for (size_t i = 0; i < run.starts.size(); ++i) {
        run_spec single = run;
        single.starts = {run.starts[i]};
        single.start_costs.clear();
        if (!run.start_costs.empty()) single.start_costs = {run.start_costs[i]};
        tables.push_back(query_test::run_query(query.get(), graph, single));
    }
    return tables;
}

inline int64_t expected_cost(const graph_graph_query_node_t& record) {
    return record.origin != 0 ? query_test::cost_of(record) : kUnreached;
}

// Nodes a walk of exactly k edges can reach from `start` while keeping to
// edges on which the full run's costs rise by exactly the step and the extra
// cost of entering the far node: a walk of k such edges to a node is a
// cheapest path of k hops to it. Runs with no negative step only.
// reach[k][v] for k up to the node-slot count.
inline std::vector<std::vector<bool>> tight_walks(const test_graph& graph, const run_spec& spec, uint32_t start,
                                                  const std::vector<graph_graph_query_node_t>& table) {
    const uint32_t slots = graph.node_slots();
    std::vector<std::vector<bool>> reach(1, std::vector<bool>(slots, false));
    if (start == 0 || start >= slots || table[start].origin == 0) return reach;
    reach[0][start] = true;
    for (uint32_t k = 1; k < slots; ++k) {
        std::vector<bool> next(slots, false);
        for (uint32_t e = 1; e <= graph.edges.size(); ++e) {
            const query_test::edge_spec& edge = graph.edges[e - 1];
            for (const uint32_t from : {edge.from, edge.to}) {
                if (!reach[k - 1][from] || table[from].origin == 0) continue;
                uint32_t to = 0;
                const std::optional<int64_t> step = query_test::reference_step(graph, spec, e, from, to);
                if (!step || table[to].origin == 0) continue;
                const std::optional<int64_t> extra = query_test::reference_entry(graph, spec, to, e);
                if (!extra) continue;
                if (query_test::cost_of(table[from]) + *step + *extra == query_test::cost_of(table[to]))
                    next[to] = true;
            }
        }
        reach.push_back(std::move(next));
    }
    return reach;
}

// Walks `path` from `source` as the run may go (direction, scale, hooks):
// it must end at `target` and cost `cost` in all, seeding included.
inline void expect_path(const test_graph& graph, const run_spec& spec, uint32_t source, uint32_t target, int64_t cost,
                        const uint32_t* path, uint64_t length) {
    if (source == target) {
        EXPECT_EQ(length, 0u) << "a pair whose source is its target has an empty path";
    }
    const std::optional<int64_t> seeded = query_test::reference_entry(graph, spec, source, 0);
    ASSERT_TRUE(seeded.has_value()) << "a reached pair starts at a node its hook bars";
    int64_t sum = *seeded;
    uint32_t at = source;
    for (uint64_t i = 0; i < length; ++i) {
        const uint32_t e = path[i];
        ASSERT_TRUE(e >= 1 && e <= graph.edges.size()) << "path edge " << i << " is " << e;
        uint32_t to = 0;
        const std::optional<int64_t> step = query_test::reference_step(graph, spec, e, at, to);
        ASSERT_TRUE(step.has_value()) << "path edge " << i << " (" << e << ") cannot be taken from node " << at;
        const std::optional<int64_t> extra = query_test::reference_entry(graph, spec, to, e);
        ASSERT_TRUE(extra.has_value()) << "path edge " << i << " enters node " << to << ", which its hook bars";
        sum += *step + *extra;
        at = to;
    }
    EXPECT_EQ(at, target) << "the path ends elsewhere";
    EXPECT_EQ(sum, cost) << "the path's steps do not add up to its cost";
}

struct batch_deleter {
    void operator()(graph_graph_batch_t* batch) const { graph_graph_batch_destroy(batch); }
};
using batch_ptr = std::unique_ptr<graph_graph_batch_t, batch_deleter>;

// A batch's answer copied out of the library's arrays.
struct batch_answer {
    int status = 1;
    bool made = false;
    uint32_t workers = 0;
    uint64_t pairs_done = 0;
    std::vector<int64_t> costs;
    std::vector<uint64_t> offsets;
    std::vector<uint32_t> edges;
};

inline batch_answer run_batch(const test_graph& graph, const run_spec& spec, const std::vector<uint32_t>& pairs,
                              const graph_graph_landmarks_t* landmarks, const table_host& host, uint32_t flags = 0,
                              const graph_graph_shortcuts_t* shortcuts = nullptr) {
    graph_graph_query_args_t run = query_test::args_for(spec);
    run.edge_user = host.hook_user;
    run.node_user = host.hook_user;
    graph_graph_batch_args_t args{};
    args.size = sizeof args;
    args.thread_count = host.threads;
    args.graph = graph.get();
    args.run = &run;
    args.pairs = pairs.data();
    args.pair_count = pairs.size() / 2;
    args.landmarks = landmarks;
    args.progress_fn = host.progress_fn;
    args.progress_user = host.progress_user;
    args.parallel_fn = host.parallel_fn;
    args.parallel_user = host.parallel_user;
    args.flags = flags;
    args.shortcuts = shortcuts;
    batch_answer answer;
    const batch_ptr batch(graph_graph_batch_run(&args, &answer.status));
    if (batch == nullptr) return answer;
    answer.made = true;
    graph_graph_batch_result_t result{};
    result.size = sizeof result;
    graph_graph_batch_get_result(batch.get(), &result);
    answer.workers = result.workers;
    answer.pairs_done = result.pairs_done;
    EXPECT_LE(result.pairs_done, args.pair_count);
    answer.costs.assign(result.costs, result.costs + result.pairs_done);
    answer.offsets.assign(result.path_offsets, result.path_offsets + result.pairs_done + 1);
    EXPECT_EQ(answer.offsets.front(), 0u);
    EXPECT_EQ(result.path_edge_count, answer.offsets.back());
    for (uint64_t i = 0; i < result.pairs_done; ++i) {
        EXPECT_LE(answer.offsets[i], answer.offsets[i + 1]) << "offsets of pair " << i << " run backwards";
    }
    answer.edges.assign(result.path_edges, result.path_edges + result.path_edge_count);
    return answer;
}

// Checks pair i of a batch against the full run from its source.
inline void expect_batch_pair(const test_graph& graph, const run_spec& spec, const batch_answer& answer,
                              uint32_t source, uint32_t target, uint64_t i,
                              const std::vector<graph_graph_query_node_t>& full) {
    SCOPED_TRACE(testing::Message() << "pair " << i << " (" << source << " -> " << target << ")");
    const int64_t want = expected_cost(full[target]);
    ASSERT_EQ(answer.costs[i], want);
    const uint64_t length = answer.offsets[i + 1] - answer.offsets[i];
    if (want == kUnreached) {
        EXPECT_EQ(length, 0u) << "a pair not reached has a path";
        return;
    }
    expect_path(graph, spec, source, target, want, answer.edges.data() + answer.offsets[i], length);
}

}  // namespace table_test
