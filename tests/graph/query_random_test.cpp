// Searches on random graphs checked against an independent reference.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "graph/query_object.h"
#include "query_test_support.h"

namespace {

using query_test::edge_spec;
using query_test::run_spec;
using query_test::test_graph;

// Random multigraph with loops, parallel edges, directed and undirected
// edges, data words for the hooks and a few types.
std::unique_ptr<test_graph> build(std::mt19937_64& random, uint32_t node_count, uint32_t edge_count) {
    auto graph = std::make_unique<test_graph>();
    for (uint32_t i = 0; i < node_count; ++i) {
        graph->add_nodes(1, random() % 3 == 0 ? static_cast<uint32_t>(random() % 30) : 0);
    }
    std::uniform_int_distribution<uint32_t> node(1, node_count);
    std::vector<edge_spec> edges;
    for (uint32_t i = 0; i < edge_count; ++i) {
        edge_spec edge;
        edge.from = node(random);
        edge.to = random() % 16 == 0 ? edge.from : node(random);
        edge.cost = static_cast<int64_t>(random() % 50);
        edge.type = static_cast<uint32_t>(random() % 4);
        edge.data = random() % 3 == 0 ? static_cast<uint32_t>(random() % 40) : 0;
        edge.directed = random() % 3 == 0;
        edges.push_back(edge);
        if (random() % 8 == 0) edges.push_back(edge);  // parallel edge
    }
    if (!edges.empty()) graph->add_edges(edges);
    return graph;
}

run_spec random_run(std::mt19937_64& random, uint32_t node_count) {
    run_spec spec;
    const uint32_t starts = static_cast<uint32_t>(random() % 5);
    for (uint32_t i = 0; i < starts; ++i) spec.starts.push_back(1 + static_cast<uint32_t>(random() % node_count));
    if (random() % 2 == 0) {
        for (uint32_t i = 0; i < starts; ++i) spec.start_costs.push_back(static_cast<int64_t>(random() % 120) - 20);
    }
    spec.max_cost = random() % 3 == 0 ? static_cast<int64_t>(random() % 150) - 10 : 0;
    if (random() % 2 == 0) {
        const int64_t factors[] = {65536, 32768, 100000, 0, -65536, 1, 196608};
        spec.scale.resize(256);
        for (auto& factor : spec.scale) factor = factors[random() % 7];
    }
    if (random() % 2 == 0) spec.edge_fn = query_test::rule_edge_hook;
    if (random() % 2 == 0) spec.node_fn = query_test::rule_node_hook;
    spec.reverse = random() % 2 == 0;
    return spec;
}

TEST(QueryRandomTest, EveryRunMatchesTheReference) {
    uint64_t reached = 0;
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937_64 random(seed);
        const uint32_t node_count = 1 + static_cast<uint32_t>(random() % 120);
        const uint32_t edge_count = static_cast<uint32_t>(random() % (node_count * 4));
        auto graph = build(random, node_count, edge_count);
        auto query = query_test::make_query(graph->get());
        // Several runs on one query: each must stand on its own.
        for (int run = 0; run < 8; ++run) {
            SCOPED_TRACE(testing::Message() << "run " << run);
            const run_spec spec = random_run(random, node_count);
            const auto table = query_test::run_query(query.get(), *graph, spec);
            query_test::expect_cheapest_paths(*graph, spec, table);
            for (const auto& record : table) reached += record.origin != 0 ? 1 : 0;
            ASSERT_EQ(query->frontier.count, 1u) << "a run drains the frontier";
            // A reused query clears only what its last run wrote; the table
            // must still be byte for byte that of a fresh query.
            auto fresh = query_test::make_query(graph->get());
            const auto fresh_table = query_test::run_query(fresh.get(), *graph, spec);
            ASSERT_EQ(std::memcmp(table.data(), fresh_table.data(), table.size() * sizeof(table[0])), 0);
            if (HasFatalFailure()) return;
        }
    }
    // Guards against a generator that leaves the searches trivial.
    EXPECT_GT(reached, 20000u);
}

// A root with `mids` children at cost 1, each with `per_mid` leaves. Every
// leaf edge costs more than 1, so all middle nodes leave the frontier before
// any leaf does and all leaves wait at once. (A single hub with that many
// leaves would be simpler, but one list that long is costly for the store.)
// Leaf i (0-based) is node first_leaf + i and hangs on edge first_leaf_edge + i.
struct tree_ids {
    uint32_t root;
    uint32_t first_leaf;
};
tree_ids add_tree(test_graph& graph, uint32_t mids, uint32_t per_mid, uint32_t leaf_data,
                  const std::function<int64_t(uint32_t)>& leaf_cost) {
    const uint32_t root = graph.add_nodes(1);
    const uint32_t first_mid = graph.add_nodes(mids);
    const uint32_t first_leaf = graph.add_nodes(mids * per_mid, leaf_data);
    std::vector<edge_spec> edges;
    for (uint32_t m = 0; m < mids; ++m) edges.push_back({root, first_mid + m, 1});
    for (uint32_t i = 0; i < mids * per_mid; ++i)
        edges.push_back({first_mid + i / per_mid, first_leaf + i, leaf_cost(i)});
    graph.add_edges(edges);
    return {root, first_leaf};
}

// A frontier of more than 65,535 waiting records: positions no longer fit
// heap_index, and decrease-key must still find each record.
int observed_frontier = 0;
bool frontier_watch(void* user, const graph_graph_node_t*, const graph_graph_edge_t*, int64_t*,
                    const graph_graph_query_args_t*) {
    const auto* query = static_cast<const graph_graph_query_t*>(user);
    observed_frontier = std::max(observed_frontier, static_cast<int>(query->frontier.count) - 1);
    return false;
}

TEST(QueryRandomTest, FrontierBeyondSixteenBitPositions) {
    std::mt19937_64 random(7);
    constexpr uint32_t kMids = 400;
    constexpr uint32_t kPerMid = 250;
    constexpr uint32_t kLeaves = kMids * kPerMid;
    test_graph graph;
    // Data words on the leaves make the watching node hook run; it returns
    // false, so it changes nothing.
    const tree_ids tree =
        add_tree(graph, kMids, kPerMid, 1, [&](uint32_t) { return 1000 + static_cast<int64_t>(random() % 1000000); });
    // Cheap edges among the leaves lower records wherever they wait.
    std::vector<edge_spec> shortcuts;
    for (uint32_t i = 0; i < kLeaves; ++i) {
        shortcuts.push_back({tree.first_leaf + static_cast<uint32_t>(random() % kLeaves),
                             tree.first_leaf + static_cast<uint32_t>(random() % kLeaves),
                             static_cast<int64_t>(random() % 2000)});
    }
    graph.add_edges(shortcuts);
    auto query = query_test::make_query(graph.get());

    run_spec spec;
    spec.starts = {tree.root};
    spec.node_fn = frontier_watch;
    graph_graph_query_args_t args = query_test::args_for(spec);
    args.node_user = query.get();
    graph_graph_query_node_t* table = nullptr;
    graph_graph_query_run(query.get(), &args, &table);
    EXPECT_GT(observed_frontier, 65535);

    // The watching hook returns false, which is the same as no hook.
    spec.node_fn = nullptr;
    const std::vector<graph_graph_query_node_t> watched(table, table + graph.node_slots());
    query_test::expect_cheapest_paths(graph, spec, watched);

    // Without a hook the run keeps positions out of the records; the table,
    // stale heap_index values included, must come out the same byte for byte.
    auto unwatched = query_test::make_query(graph.get());
    const auto plain = query_test::run_query(unwatched.get(), graph, spec);
    ASSERT_EQ(plain.size(), watched.size());
    EXPECT_EQ(std::memcmp(plain.data(), watched.data(), watched.size() * sizeof(watched[0])), 0);
}

// Once the middle nodes are gone all leaves wait together, so the k-th leaf
// popped (in cost order) leaves at frontier size kLeaves - k, and its
// heap_index keeps the low 16 bits of that.
TEST(QueryRandomTest, PoppedRecordsKeepTheLowBitsOfTheLastPosition) {
    constexpr uint32_t kMids = 280;
    constexpr uint32_t kPerMid = 250;
    constexpr uint32_t kLeaves = kMids * kPerMid;
    test_graph graph;
    // Leaf edge costs are 2 + a permutation of 0..kLeaves-1.
    const tree_ids tree =
        add_tree(graph, kMids, kPerMid, 0, [](uint32_t i) { return 2 + static_cast<int64_t>((i * 7919u) % kLeaves); });
    auto query = query_test::make_query(graph.get());
    const auto table = query_test::run_query(query.get(), graph, run_spec{{tree.root}});
    EXPECT_EQ(table[tree.root].heap_index, 1);
    for (uint32_t i = 0; i < kLeaves; ++i) {
        const auto rank = static_cast<uint32_t>(table[tree.first_leaf + i].cost - 3);
        ASSERT_EQ(table[tree.first_leaf + i].heap_index, static_cast<uint16_t>(kLeaves - rank)) << "leaf " << i;
    }
}

}  // namespace
