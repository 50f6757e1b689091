// A landmark index built on a pool the host lends: the same index, cell for
// cell, as one built on the library's own threads with the same seed and
// thread count, with every search run as a worker that knows its index.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "graph/indexes/landmarks/landmarks.h"
#include "tests/graph/support/route_test_support.h"

namespace {

using query_test::edge_spec;
using query_test::test_graph;
using route_test::landmarks_ptr;

struct pool_log {
    std::atomic<uint32_t> calls{0};
    std::atomic<uint32_t> most_workers{0};
    std::atomic<uint32_t> index_left{0};  // times a pool thread kept a worker index after the work
};

constexpr uint32_t kNoWorker = UINT32_MAX;

// Two host threads, whatever the number of workers: each runs every other
// worker in turn, and checks that no worker index is left on its thread
// outside the library's work.
void two_threads(void* user, uint32_t workers, graph_graph_work_fn work, void* work_user) {
    auto& log = *static_cast<pool_log*>(user);
    log.calls.fetch_add(1);
    if (workers > log.most_workers.load()) log.most_workers.store(workers);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (uint32_t w = t; w < workers; w += 2) {
                work(work_user, w);
                if (graph_graph_worker_index() != kNoWorker) log.index_left.fetch_add(1);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
}

void add_grid(test_graph& graph, uint32_t side) {
    const uint32_t first = graph.add_nodes(side * side);
    std::vector<edge_spec> edges;
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
            const uint32_t n = first + y * side + x;
            if (x + 1 < side) edges.push_back({n, n + 1, 1 + (x * 7 + y * 3) % 5, 0, 0, (x + y) % 3 == 0});
            if (y + 1 < side) edges.push_back({n + side, n, 1 + (x * 5 + y * 11) % 6, 0, 0, (x * y) % 4 == 1});
        }
    }
    graph.add_edges(edges);
}

landmarks_ptr build(const test_graph& graph, uint32_t threads, graph_graph_parallel_fn pool, pool_log* log) {
    graph_graph_landmarks_args_t args{};
    args.size = sizeof args;
    args.landmark_count = 12;
    args.graph = graph.get();
    args.thread_count = threads;
    args.seed = 7;
    args.parallel_fn = pool;
    args.parallel_user = log;
    int status = -1;
    landmarks_ptr index(graph_graph_landmarks_create(&args, &status));
    EXPECT_EQ(status, GRAPH_GRAPH_OK);
    return index;
}

void expect_same_index(const graph_graph_landmarks_t& a, const graph_graph_landmarks_t& b) {
    ASSERT_EQ(a.landmark_count, b.landmark_count);
    ASSERT_EQ(a.columns, b.columns);
    ASSERT_EQ(a.cells.count, b.cells.count);
    EXPECT_EQ(std::memcmp(a.landmarks.data, b.landmarks.data, a.landmark_count * sizeof(uint32_t)), 0);
    EXPECT_EQ(std::memcmp(a.shifts.data, b.shifts.data, a.columns), 0);
    EXPECT_EQ(std::memcmp(a.cells.data, b.cells.data, uint64_t{a.cells.count} * sizeof(uint32_t)), 0);
}

}  // namespace

TEST(LandmarksThreadsTest, ABuildOnALentPoolEqualsOneOnTheLibrarysThreads) {
    test_graph graph;
    add_grid(graph, 40);
    for (const uint32_t threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        const landmarks_ptr own = build(graph, threads, nullptr, nullptr);
        pool_log log;
        const landmarks_ptr lent = build(graph, threads, &two_threads, &log);
        ASSERT_TRUE(own && lent);
        expect_same_index(*own, *lent);
        EXPECT_GT(log.calls.load(), 0u) << "the build never used the pool";
        // A round runs a search per direction of each landmark of its batch:
        // as many as `threads`, or both directions of one landmark.
        EXPECT_LE(log.most_workers.load(), std::max(threads, 2u));
        EXPECT_EQ(log.index_left.load(), 0u);
    }
}

namespace {

graph_graph_index_update_report_t update(graph_graph_landmarks_t* index, const test_graph& graph, uint32_t threads,
                                         graph_graph_parallel_fn pool, pool_log* log) {
    graph_graph_index_update_args_t args{};
    args.size = sizeof args;
    args.thread_count = threads;
    args.graph = graph.get();
    args.parallel_fn = pool;
    args.parallel_user = log;
    graph_graph_index_update_report_t report{};
    report.size = sizeof report;
    EXPECT_EQ(graph_graph_landmarks_update(index, &args, &report), GRAPH_GRAPH_OK);
    return report;
}

}  // namespace

// The columns' repair after added edges, spread over workers (the library's
// threads or a lent pool), leaves every cell as one worker does.
TEST(LandmarksThreadsTest, ARepairOnSeveralWorkersEqualsOneOnOne) {
    // Long-range edges across a grid with one-way streets: every landmark's
    // costs fall somewhere, in both directions.
    const std::vector<edge_spec> added = {
        {1, 1600, 3, 0, 0, false}, {40, 1561, 2, 0, 0, true}, {820, 35, 4, 0, 0, false}, {777, 1200, 1, 0, 0, true}};
    test_graph one;
    test_graph own;
    test_graph lent;
    for (test_graph* graph : {&one, &own, &lent}) add_grid(*graph, 40);
    const landmarks_ptr by_one = build(one, 1, nullptr, nullptr);
    const landmarks_ptr by_own = build(own, 1, nullptr, nullptr);
    const landmarks_ptr by_lent = build(lent, 1, nullptr, nullptr);
    ASSERT_TRUE(by_one && by_own && by_lent);
    ASSERT_GT(by_one->columns, 16u) << "the columns fill more than one line of a row";
    for (test_graph* graph : {&one, &own, &lent}) graph->add_edges(added);

    const graph_graph_index_update_report_t alone = update(by_one.get(), one, 1, nullptr, nullptr);
    const graph_graph_index_update_report_t threads = update(by_own.get(), own, 4, nullptr, nullptr);
    pool_log log;
    const graph_graph_index_update_report_t pooled = update(by_lent.get(), lent, 4, &two_threads, &log);
    for (const auto* report : {&alone, &threads, &pooled}) {
        EXPECT_EQ(report->outcome, GRAPH_GRAPH_UPDATE_REPAIRED);
        EXPECT_EQ(report->touched, alone.touched);
    }
    EXPECT_GT(alone.touched, 0u);
    expect_same_index(*by_one, *by_own);
    expect_same_index(*by_one, *by_lent);
    EXPECT_GT(log.calls.load(), 0u) << "the repair never used the pool";
    EXPECT_EQ(log.index_left.load(), 0u);
}
