// Runs of different queries over one graph that nothing changes, on several
// threads at once: a run only reads the graph, so every thread must get
// exactly what the same runs gave on one thread, and ThreadSanitizer (this
// test carries the label "threads") must see no race.
#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/graph/support/query_test_support.h"

namespace {

using query_test::edge_spec;
using query_test::run_spec;
using query_test::test_graph;

// What the hooks of one thread saw. Each thread passes its own log as the
// hooks' user pointer, so the counts need no lock.
struct hook_log {
    std::thread::id owner;
    uint64_t edge_calls = 0;
    uint64_t node_calls = 0;
    uint64_t zero_data_calls = 0;       // asked about a record whose data is 0
    uint64_t foreign_thread_calls = 0;  // called on a thread other than the run's
};

void note_call(hook_log& log, uint32_t data) {
    if (data == 0) ++log.zero_data_calls;
    if (std::this_thread::get_id() != log.owner) ++log.foreign_thread_calls;
}

bool counting_edge_hook(void* user, const graph_graph_edge_t* edge, int64_t* step,
                        const graph_graph_query_args_t* args) {
    auto& log = *static_cast<hook_log*>(user);
    ++log.edge_calls;
    note_call(log, edge->data);
    return query_test::rule_edge_hook(nullptr, edge, step, args);
}

bool counting_node_hook(void* user, const graph_graph_node_t* node, const graph_graph_edge_t* edge, int64_t* extra,
                        const graph_graph_query_args_t* args) {
    auto& log = *static_cast<hook_log*>(user);
    ++log.node_calls;
    note_call(log, node->data);
    return query_test::rule_node_hook(nullptr, node, edge, extra, args);
}

// Nodes and edges with and without data words, four edge types, a third of
// the edges directed, loops and parallel edges.
void build(test_graph& graph, std::mt19937_64& random, uint32_t node_count, uint32_t edge_count) {
    for (uint32_t i = 0; i < node_count; ++i) {
        graph.add_nodes(1, random() % 3 == 0 ? 1 + static_cast<uint32_t>(random() % 30) : 0);
    }
    std::uniform_int_distribution<uint32_t> node(1, node_count);
    std::vector<edge_spec> edges;
    for (uint32_t i = 0; i < edge_count; ++i) {
        edge_spec edge;
        edge.from = node(random);
        edge.to = random() % 32 == 0 ? edge.from : node(random);
        edge.cost = static_cast<int64_t>(random() % 60);
        edge.type = static_cast<uint32_t>(random() % 4);
        edge.data = random() % 2 == 0 ? 1 + static_cast<uint32_t>(random() % 40) : 0;
        edge.directed = random() % 3 == 0;
        edges.push_back(edge);
        if (random() % 16 == 0) edges.push_back(edge);
    }
    graph.add_edges(edges);
}

// Factors by type, shared by every run that scales: 1.0, 0.5, 3.0, barred.
std::vector<int64_t> shared_scale() {
    std::vector<int64_t> scale(256, 65536);
    scale[1] = 32768;
    scale[2] = 196608;
    scale[3] = 0;
    return scale;
}

// Every combination of reverse and scale, most with both hooks; one in
// eight without hooks, so the hook-free search runs beside the others.
std::vector<run_spec> make_specs(std::mt19937_64& random, uint32_t node_count, uint32_t spec_count) {
    const std::vector<int64_t> scale = shared_scale();
    std::vector<run_spec> specs;
    for (uint32_t i = 0; i < spec_count; ++i) {
        run_spec spec;
        const uint32_t starts = 1 + static_cast<uint32_t>(random() % 4);
        for (uint32_t s = 0; s < starts; ++s) spec.starts.push_back(1 + static_cast<uint32_t>(random() % node_count));
        if (i % 3 == 0) {
            for (uint32_t s = 0; s < starts; ++s) spec.start_costs.push_back(static_cast<int64_t>(random() % 40));
        }
        spec.max_cost = i % 4 == 3 ? 150 : 0;
        spec.reverse = (i & 1) != 0;
        if ((i & 2) != 0) spec.scale = scale;
        if (i % 8 != 7) {
            spec.edge_fn = counting_edge_hook;
            spec.node_fn = counting_node_hook;
        }
        specs.push_back(spec);
    }
    return specs;
}

// One run with this thread's log behind both hooks.
std::vector<graph_graph_query_node_t> run_logged(graph_graph_query_t* query, const test_graph& graph,
                                                 const run_spec& spec, hook_log& log,
                                                 graph_graph_query_node_t** table_out) {
    graph_graph_query_args_t args = query_test::args_for(spec);
    args.edge_user = &log;
    args.node_user = &log;
    graph_graph_query_node_t* table = nullptr;
    graph_graph_query_run(query, &args, &table);
    *table_out = table;
    return std::vector<graph_graph_query_node_t>(table, table + graph.node_slots());
}

struct expected_run {
    std::vector<graph_graph_query_node_t> table;
    uint64_t edge_calls;
    uint64_t node_calls;
};

struct thread_outcome {
    hook_log log;
    uint64_t runs = 0;
    std::vector<std::string> failures;

    void fail(const std::string& what) {
        if (failures.size() < 8) failures.push_back(what);
    }
};

TEST(QueryThreadsTest, RunsOnSeveralThreadsMatchTheSameRunsOnOne) {
    constexpr uint32_t kNodes = 1500;
    constexpr uint32_t kEdges = 6000;
    constexpr uint32_t kSpecs = 16;
    constexpr uint32_t kThreads = 4;
    constexpr uint32_t kRounds = 4;

    std::mt19937_64 random(20240607);
    test_graph graph;
    build(graph, random, kNodes, kEdges);
    const std::vector<run_spec> specs = make_specs(random, kNodes, kSpecs);

    // The same runs on this thread first, each checked against the
    // reference search so that the expectation is itself right.
    std::vector<expected_run> expected;
    uint64_t reached = 0;
    {
        auto query = query_test::make_query(graph.get());
        for (uint32_t i = 0; i < kSpecs; ++i) {
            SCOPED_TRACE(testing::Message() << "case " << i);
            hook_log log;
            log.owner = std::this_thread::get_id();
            graph_graph_query_node_t* table = nullptr;
            auto copy = run_logged(query.get(), graph, specs[i], log, &table);
            query_test::expect_cheapest_paths(graph, specs[i], copy);
            for (const auto& record : copy) reached += record.origin != 0 ? 1 : 0;
            expected.push_back(expected_run{std::move(copy), log.edge_calls, log.node_calls});
        }
    }
    uint64_t edge_calls = 0;
    uint64_t node_calls = 0;
    for (const expected_run& run : expected) {
        edge_calls += run.edge_calls;
        node_calls += run.node_calls;
    }
    // The runs must search and call both hooks, or the comparison says little.
    ASSERT_GT(reached, uint64_t{kSpecs} * kNodes / 4);
    ASSERT_GT(edge_calls, 0u);
    ASSERT_GT(node_calls, 0u);

    std::vector<thread_outcome> outcomes(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            thread_outcome& outcome = outcomes[t];
            outcome.log.owner = std::this_thread::get_id();
            auto query = query_test::make_query(graph.get());
            start.arrive_and_wait();
            // Read-only graph calls beside the other threads' runs.
            if (!graph_graph_validate(graph.get())) outcome.fail("graph does not validate");
            uint64_t node_slots = 0;
            graph_graph_get_graph_data(graph.get(), nullptr, &node_slots, nullptr, nullptr, nullptr);
            if (node_slots != graph.node_slots()) outcome.fail("node-slot count differs");
            for (uint32_t round = 0; round < kRounds; ++round) {
                for (uint32_t k = 0; k < kSpecs; ++k) {
                    // Each thread starts elsewhere in the list, so different
                    // specs run at the same moment.
                    const uint32_t i = (k + t * 5 + round) % kSpecs;
                    std::ostringstream where;
                    where << "thread " << t << " round " << round << " case " << i << ": ";
                    const uint64_t edges_before = outcome.log.edge_calls;
                    const uint64_t nodes_before = outcome.log.node_calls;
                    graph_graph_query_node_t* table = nullptr;
                    const auto copy = run_logged(query.get(), graph, specs[i], outcome.log, &table);
                    ++outcome.runs;
                    const std::vector<graph_graph_query_node_t>& want = expected[i].table;
                    for (uint32_t n = 0; n < want.size(); ++n) {
                        if (std::memcmp(&copy[n], &want[n], sizeof(graph_graph_query_node_t)) != 0) {
                            outcome.fail(where.str() + "record of node " + std::to_string(n) + " differs");
                            break;
                        }
                    }
                    if (outcome.log.edge_calls - edges_before != expected[i].edge_calls) {
                        outcome.fail(where.str() + "edge hook call count differs");
                    }
                    if (outcome.log.node_calls - nodes_before != expected[i].node_calls) {
                        outcome.fail(where.str() + "node hook call count differs");
                    }
                    graph_graph_query_node_t* fetched = nullptr;
                    graph_graph_query_get_result(query.get(), &fetched);
                    if (fetched != table) outcome.fail(where.str() + "get_result gives another table");
                    // Nothing changed the graph, so there is nothing to refresh.
                    if (graph_graph_query_refresh(query.get(), nullptr, 0, nullptr, 0, nullptr, 0)) {
                        outcome.fail(where.str() + "refresh of an unchanged graph reports a change");
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (uint32_t t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(testing::Message() << "thread " << t);
        const thread_outcome& outcome = outcomes[t];
        EXPECT_EQ(outcome.runs, uint64_t{kRounds} * kSpecs);
        for (const std::string& failure : outcome.failures) ADD_FAILURE() << failure;
        EXPECT_EQ(outcome.log.edge_calls, kRounds * edge_calls);
        EXPECT_EQ(outcome.log.node_calls, kRounds * node_calls);
        EXPECT_EQ(outcome.log.zero_data_calls, 0u) << "a hook was asked about a record whose data is 0";
        EXPECT_EQ(outcome.log.foreign_thread_calls, 0u) << "a hook ran on another thread than its run";
    }
}

}  // namespace
