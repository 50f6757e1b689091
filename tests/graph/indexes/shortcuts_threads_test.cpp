// The shortcut index customized on several workers, its own threads or a
// pool the host lends: the same prices, cheapest costs and climb arcs as on
// one worker, on a layout large enough for the pruning to be spread too.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/graph/support/ordering_test_support.h"
#include "tests/graph/support/route_test_support.h"
#include "tests/graph/support/shortcuts_test_support.h"

namespace {

using query_test::edge_spec;
using query_test::test_graph;
using shortcuts_test::entries;
using shortcuts_test::shortcuts_ptr;

// Each worker on a thread of its own.
void own_threads(void*, uint32_t workers, graph_graph_work_fn work, void* work_user) {
    std::vector<std::thread> threads;
    for (uint32_t w = 0; w < workers; ++w) threads.emplace_back([=] { work(work_user, w); });
    for (std::thread& thread : threads) thread.join();
}

TEST(ShortcutsThreadsTest, CustomizingOnSeveralWorkersPricesAndPrunesAsOneDoes) {
    // A grid with some one-way streets, so that the two directions of an
    // arc price apart; big enough that pruning is spread over the workers.
    constexpr uint32_t kSide = 130;
    test_graph graph;
    const uint32_t first = graph.add_nodes(kSide * kSide);
    std::vector<edge_spec> edges;
    uint32_t i = 0;
    for (const auto& [from, to] : ordering_test::grid_edges(kSide, kSide, first)) {
        edges.push_back({from, to, 1 + (i * 7) % 9, 0, 0, i % 5 == 0});
        ++i;
    }
    graph.add_edges(edges);

    graph_graph_shortcuts_args_t args{};
    args.size = sizeof args;
    args.graph = graph.get();
    args.thread_count = 1;
    int status = 1;
    shortcuts_ptr one(graph_graph_shortcuts_create(&args, &status));
    ASSERT_EQ(status, GRAPH_GRAPH_OK);
    ASSERT_GT(one->layout->heads.count, 1u << 16) << "the pruning would not be spread";

    for (const bool lent : {false, true}) {
        SCOPED_TRACE(lent ? "a lent pool" : "the library's threads");
        graph_graph_shortcuts_customize_args_t again{};
        again.size = sizeof again;
        again.thread_count = 2;
        if (lent) again.parallel_fn = own_threads;
        shortcuts_ptr two(graph_graph_shortcuts_customize(one.get(), &again, &status));
        ASSERT_EQ(status, GRAPH_GRAPH_OK);
        EXPECT_EQ(two->customize_workers, 2u);
        EXPECT_EQ(entries(two->up), entries(one->up));
        EXPECT_EQ(entries(two->down), entries(one->down));
        shortcuts_test::expect_same_pruning(*one, *two);
        uint64_t kept = 0;
        for (const graph::climb_arcs& climbs : one->climbs) {
            for (uint32_t x = 0; x < climbs.kept.count; ++x) kept += climbs.kept.data[x];
        }
        // Some arcs are undercut on a grid of unequal streets.
        EXPECT_LT(kept, 2 * uint64_t{one->layout->heads.count});
    }
}

}  // namespace
