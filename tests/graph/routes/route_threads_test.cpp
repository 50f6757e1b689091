// One landmark index shared by route runs of several queries on several
// threads at once: a run only reads the graph and the index, so each thread
// must get exactly what the same runs gave on one thread, and
// ThreadSanitizer (this test carries the label "threads") must see no race.
// The index itself is built on several threads: with the same seed it must
// give the same routes as one built on one thread.
#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/graph/support/route_test_support.h"
#include "tests/graph/support/splitmix.h"

namespace {

using query_test::edge_spec;
using query_test::test_graph;
using route_test::edge_rules;
using route_test::route_call;
using route_test::route_case;

// A 40 x 40 grid with costs that follow no pattern, a tenth of the edges
// one-way, data words for the hooks on some, and a few long shortcuts.
void build(test_graph& graph, uint64_t seed) {
    constexpr uint32_t kSide = 40;
    const auto next = [&](uint64_t n) { return graph_test::splitmix(seed) % n; };
    for (uint32_t i = 0; i < kSide * kSide; ++i)
        graph.add_nodes(1, next(4) == 0 ? 1 + static_cast<uint32_t>(next(30)) : 0u);
    std::vector<edge_spec> edges;
    const auto add = [&](uint32_t a, uint32_t b, int64_t cost) {
        edge_spec edge{a, b, cost};
        edge.type = static_cast<uint32_t>(next(3));
        edge.data = next(3) == 0 ? 1 + static_cast<uint32_t>(next(40)) : 0;
        edge.directed = next(10) == 0;
        edges.push_back(edge);
    };
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) {
            const uint32_t n = 1 + y * kSide + x;
            if (x + 1 < kSide) add(n, n + 1, 1 + static_cast<int64_t>(next(20)));
            if (y + 1 < kSide) add(n, n + kSide, 1 + static_cast<int64_t>(next(20)));
        }
    }
    for (int i = 0; i < 30; ++i) {
        add(1 + static_cast<uint32_t>(next(kSide * kSide)), 1 + static_cast<uint32_t>(next(kSide * kSide)),
            100 + static_cast<int64_t>(next(200)));
    }
    graph.add_edges(edges);
}

// Every method, forward and reverse, with and without hooks and scales
// (never below the index's stored costs, so that the bound is used); edge
// hooks mostly under the promise that they never lower a step.
std::vector<route_case> make_cases(uint64_t seed, uint32_t node_count) {
    const auto next = [&](uint64_t n) { return graph_test::splitmix(seed) % n; };
    std::vector<route_case> cases;
    for (uint32_t i = 0; i < 20; ++i) {
        route_case c;
        c.method = i % 5;
        c.run.starts = {1 + static_cast<uint32_t>(next(node_count))};
        if (i % 3 == 0 && c.method != GRAPH_GRAPH_ROUTE_BIDIRECTIONAL) {
            c.run.starts.push_back(1 + static_cast<uint32_t>(next(node_count)));
        }
        const uint32_t targets = c.method == GRAPH_GRAPH_ROUTE_BIDIRECTIONAL ? 1 : 1 + static_cast<uint32_t>(next(4));
        for (uint32_t t = 0; t < targets; ++t) c.targets.push_back(1 + static_cast<uint32_t>(next(node_count)));
        c.run.reverse = (i & 1) != 0;
        if (c.method != GRAPH_GRAPH_ROUTE_BIDIRECTIONAL && i % 4 < 2) {
            c.rules = edge_rules::raising;
            c.node_hook = i % 4 == 0;
            // These hooks only raise: the promise lets the index serve
            // beside them. LANDMARKS needs it; AUTO goes without it now and
            // then, and runs the plain search.
            if (c.method == GRAPH_GRAPH_ROUTE_LANDMARKS || i % 3 != 2) c.flags = GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER;
        }
        if (i % 7 == 3) c.run.scale = std::vector<int64_t>(256, 98304);
        cases.push_back(c);
    }
    return cases;
}

struct outcome {
    std::vector<graph_graph_query_node_t> targets;  // one record per target
    graph_graph_route_report_t report{};
};

// One run of `c` on `query`, with a potential of its own, so that nothing
// the run writes is shared.
outcome run_case(graph_graph_query_t* query, const route_case& c, const graph_graph_landmarks_t* index,
                 route_test::potential potential) {
    route_call call(c, index, route_test::potential_fn, &potential);
    outcome result;
    result.report.size = sizeof result.report;
    graph_graph_query_node_t* table = nullptr;
    if (graph_graph_query_run_route(query, &call.route, &result.report, &table) != GRAPH_GRAPH_OK || !table) {
        return result;
    }
    for (const uint32_t t : c.targets) result.targets.push_back(table[t]);
    return result;
}

// What differs between two outcomes: the target records, or with
// `whole_report` also how the search went.
std::string differs(const outcome& want, const outcome& got, bool whole_report = true) {
    if (want.targets.size() != got.targets.size()) return "run failed";
    for (size_t i = 0; i < want.targets.size(); ++i) {
        if (!route_test::same_path_fields(want.targets[i], got.targets[i])) {
            return "target " + std::to_string(i) + ": " + route_test::describe(want.targets[i]) + " vs " +
                   route_test::describe(got.targets[i]);
        }
    }
    if (!whole_report) return {};
    if (want.report.method != got.report.method || want.report.fallback != got.report.fallback ||
        want.report.settled != got.report.settled || want.report.reached != got.report.reached) {
        return "report differs: method " + std::to_string(want.report.method) + " vs " +
               std::to_string(got.report.method) + ", fallback " + std::to_string(want.report.fallback) + " vs " +
               std::to_string(got.report.fallback) + ", settled " + std::to_string(want.report.settled) + " vs " +
               std::to_string(got.report.settled) + ", reached " + std::to_string(want.report.reached) + " vs " +
               std::to_string(got.report.reached);
    }
    return {};
}

TEST(RouteThreadsTest, RunsSharingOneIndexMatchTheSameRunsOnOneThread) {
    constexpr uint32_t kThreads = 4;
    constexpr uint32_t kRounds = 3;
    test_graph graph;
    build(graph, 42);
    auto index = route_test::build_landmarks(graph, {}, 8, 2, 5);
    ASSERT_NE(index, nullptr);
    const std::vector<route_case> cases = make_cases(7, graph.node_slots() - 1);
    std::vector<route_test::potential> potentials;
    for (const route_case& c : cases) potentials.push_back(route_test::make_potential(graph, c, 1, 2));

    // The runs on this thread first, each checked against the full run.
    std::vector<outcome> expected;
    {
        auto query = query_test::make_query(graph.get());
        auto full_query = query_test::make_query(graph.get());
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "case " << i);
            expected.push_back(run_case(query.get(), cases[i], index.get(), potentials[i]));
            ASSERT_EQ(expected.back().targets.size(), cases[i].targets.size()) << "run refused";
            const auto full = route_test::full_run(full_query.get(), graph, cases[i]);
            for (size_t t = 0; t < cases[i].targets.size(); ++t) {
                const graph_graph_query_node_t& want = full[cases[i].targets[t]];
                const graph_graph_query_node_t& got = expected.back().targets[t];
                EXPECT_EQ(want.origin == 0, got.origin == 0) << "target " << t;
                if (want.origin != 0) {
                    EXPECT_EQ(query_test::cost_of(want), query_test::cost_of(got)) << "target " << t;
                }
            }
        }
    }

    std::vector<std::vector<std::string>> failures(kThreads);
    std::vector<uint64_t> runs(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            auto query = query_test::make_query(graph.get());
            start.arrive_and_wait();
            for (uint32_t round = 0; round < kRounds; ++round) {
                for (size_t k = 0; k < cases.size(); ++k) {
                    // Each thread starts elsewhere, so that different cases
                    // run at the same moment.
                    const size_t i = (k + t * 5 + round) % cases.size();
                    const outcome got = run_case(query.get(), cases[i], index.get(), potentials[i]);
                    ++runs[t];
                    const std::string what = differs(expected[i], got);
                    if (!what.empty() && failures[t].size() < 8) {
                        std::ostringstream where;
                        where << "thread " << t << " round " << round << " case " << i << ": " << what;
                        failures[t].push_back(where.str());
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (uint32_t t = 0; t < kThreads; ++t) {
        EXPECT_EQ(runs[t], uint64_t{kRounds} * cases.size());
        for (const std::string& failure : failures[t]) ADD_FAILURE() << failure;
    }
}

// Threads may pick landmarks in batches, so the index itself may differ
// with the thread count; the routes may not. With the same seed and thread
// count the build must give the same index: the same search, step for step.
TEST(RouteThreadsTest, IndexBuiltOnFourThreadsGivesTheRoutesOfOneBuiltOnOne) {
    test_graph graph;
    build(graph, 99);
    int status = 1;
    auto single = route_test::build_landmarks(graph, {}, 12, 1, 3, &status);
    ASSERT_NE(single, nullptr);
    auto shared = route_test::build_landmarks(graph, {}, 12, 4, 3, &status);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(status, GRAPH_GRAPH_OK);
    auto again = route_test::build_landmarks(graph, {}, 12, 4, 3, &status);
    ASSERT_NE(again, nullptr);
    const graph_graph_landmarks_info_t one = route_test::info_of(single.get());
    const graph_graph_landmarks_info_t four = route_test::info_of(shared.get());
    EXPECT_EQ(one.landmark_count, four.landmark_count);
    EXPECT_EQ(one.bytes, four.bytes);
    auto query = query_test::make_query(graph.get());
    const std::vector<route_case> cases = make_cases(11, graph.node_slots() - 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i);
        const route_test::potential potential = route_test::make_potential(graph, cases[i], 1, 2);
        const outcome a = run_case(query.get(), cases[i], single.get(), potential);
        const outcome b = run_case(query.get(), cases[i], shared.get(), potential);
        const outcome c = run_case(query.get(), cases[i], again.get(), potential);
        ASSERT_EQ(a.targets.size(), cases[i].targets.size()) << "run refused";
        EXPECT_EQ(differs(a, b, false), "");
        EXPECT_EQ(differs(b, c), "");
    }
}

}  // namespace
