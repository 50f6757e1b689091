// High-degree nodes and the pool's free-list search.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/graph/support/store_test_support.h"

namespace {

// A hub's list grows in 16-byte steps while short, then by half its size:
// the memory and the copying stay linear in the degree.
TEST(StoreHub, HubOfTwoHundredThousandEdgesStaysLinear) {
    auto graph = graph_test::make_graph();
    constexpr uint32_t kLeaves = 200000;
    std::vector<graph_graph_node_t> nodes(kLeaves + 1, graph_graph_node_t{});
    graph_graph_add_nodes(graph.get(), nodes.data(), nodes.size(), nullptr, 4);
    std::vector<graph_graph_edge_t> edges(kLeaves, graph_graph_edge_t{});
    for (uint32_t i = 0; i < kLeaves; ++i) {
        edges[i].from = 1;
        edges[i].to = i + 2;
        edges[i].cost = 1;
    }
    graph_graph_add_edges(graph.get(), edges.data(), edges.size(), nullptr, 4);
    ASSERT_TRUE(graph_graph_validate(graph.get()));
    const graph_graph_adjacency_t& hub = graph->adjacency[1];
    EXPECT_EQ(hub.count, kLeaves);
    EXPECT_GE(hub.capacity, kLeaves);
    EXPECT_LE(hub.capacity, kLeaves + kLeaves / 2 + 4);
    // Leaves take 16 bytes each; the hub's blocks, released ones included,
    // sum to a few times its final size. Fixed steps would need ~5e9 bytes.
    EXPECT_LT(graph->adjacency_pool.top, uint64_t{kLeaves} * 48);

    // Short lists keep their 16-byte steps.
    EXPECT_EQ(graph->adjacency[2].capacity, 4u);
    std::vector<uint32_t> ids(kLeaves);
    for (uint32_t i = 0; i < kLeaves; ++i) ids[i] = i + 1;
    graph_graph_remove_edges(graph.get(), ids.data(), kLeaves, 4, false);
    EXPECT_TRUE(graph_graph_validate(graph.get()));
    EXPECT_EQ(graph->adjacency[1].count, 0u);
}

// The free-list search must find exactly what a walk over every list from
// the size class upwards finds.
TEST(BlockPool, FirstFitSearchMatchesAWalkOverEveryList) {
    const unsigned seed = 20261212;
    std::mt19937 random(seed);
    graph::block_pool pool{};
    graph::array_resize(pool.bytes, 1 << 20);
    std::vector<std::vector<uint64_t>> model;  // free lists by size class
    uint64_t model_top = 0;
    std::vector<std::pair<uint64_t, uint64_t>> held;  // offset, bytes
    for (int step = 0; step < 20000; ++step) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step);
        if (held.empty() || random() % 3 != 0) {
            // Mostly small blocks, now and then one of a far size class.
            const uint64_t n = random() % 10 == 0 ? 16 * (1 + random() % 3000) : 1 + random() % 200;
            const uint64_t k = (n + 15) / 16 - 1;
            uint64_t expected = UINT64_MAX;
            for (uint64_t j = k; j < model.size(); ++j) {
                if (model[j].empty()) continue;
                expected = model[j].back();
                model[j].pop_back();
                if (j > k) {
                    if (model.size() <= j - k - 1) model.resize(j - k);
                    model[j - k - 1].push_back(expected + (k + 1) * 16);
                }
                break;
            }
            if (expected == UINT64_MAX && model_top + (k + 1) * 16 <= pool.bytes.count) {
                expected = model_top;
                model_top += (k + 1) * 16;
            }
            const uint64_t got = graph::block_pool_allocate(pool, n);
            if (expected == UINT64_MAX) {
                ASSERT_EQ(got, graph::kBlockFailed);
                continue;
            }
            ASSERT_EQ(got, expected);
            held.emplace_back(got, n);
        } else {
            const size_t pick = random() % held.size();
            const auto [offset, n] = held[pick];
            held[pick] = held.back();
            held.pop_back();
            const uint64_t k = (n + 15) / 16 - 1;
            if (model.size() <= k) model.resize(k + 1);
            model[k].push_back(offset);
            graph::block_pool_release(pool, offset, n);
        }
    }
    ASSERT_EQ(pool.top, model_top);
    for (uint64_t k = 0; k < model.size(); ++k) {
        ASSERT_LT(k, pool.free_lists.count);
        const graph::growable_array<uint64_t>& list = pool.free_lists[k];
        EXPECT_EQ(std::vector<uint64_t>(list.data, list.data + list.count), model[k]) << "free list " << k;
    }
    graph::block_pool_destroy(pool);
}

}  // namespace
