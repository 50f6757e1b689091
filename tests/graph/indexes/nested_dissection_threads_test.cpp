// Nested-dissection orders asked for on several threads at once: each the
// order the same graph gets alone. METIS keeps process-wide state during a
// call (its random generator, the signal handlers it swaps), so overlapping
// calls would draw from one sequence and come out depending on timing.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "graph/indexes/shortcuts/nested_dissection.h"
#include "tests/graph/support/ordering_test_support.h"

namespace {

using ordering_test::adjacency;
using ordering_test::grid_edges;
using ordering_test::make_adjacency;
using ordering_test::relabelled;

std::vector<uint32_t> order_of(const adjacency& graph) {
    std::vector<uint32_t> order(graph.vertex_count, UINT32_MAX);
    if (!graph::nested_dissection_order(graph.vertex_count, graph.offsets.data(), graph.neighbours.data(),
                                        order.data())) {
        order.clear();
    }
    return order;
}

TEST(NestedDissectionThreads, ConcurrentCallsGiveTheOrdersOfSingleCalls) {
    constexpr uint32_t kThreads = 4;
    constexpr uint32_t kRounds = 3;
    std::vector<adjacency> graphs;
    std::vector<std::vector<uint32_t>> alone;
    for (uint32_t t = 0; t < kThreads; ++t) {
        const uint32_t width = 30 + 5 * t;
        graphs.push_back(make_adjacency(width * 40, relabelled(width * 40, grid_edges(width, 40), t + 1)));
        alone.push_back(order_of(graphs.back()));
        ASSERT_EQ(alone.back().size(), graphs.back().vertex_count);
    }
    std::vector<std::vector<std::vector<uint32_t>>> together(kThreads);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (uint32_t round = 0; round < kRounds; ++round) together[t].push_back(order_of(graphs[t]));
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (uint32_t t = 0; t < kThreads; ++t) {
        for (uint32_t round = 0; round < kRounds; ++round) {
            EXPECT_EQ(together[t][round], alone[t]) << "thread " << t << ", round " << round;
        }
    }
}

}  // namespace
