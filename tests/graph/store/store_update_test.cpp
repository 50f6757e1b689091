// Data updates: only the data bits change, and only real changes are logged.
#include <gtest/gtest.h>

#include "tests/graph/support/store_test_support.h"

namespace {

using graph_test::add_nodes;
using graph_test::contents;
using graph_test::edge_record;
using graph_test::make_graph;
using graph_test::node_record;
using V = std::vector<uint32_t>;

// One table row for both tests. ids and values run in parallel, data_after is the data of
// identifier 1 after the batch, and logged is the expected changed log.
struct Case {
    const char* name;
    V ids;
    V values;
    uint32_t data_after;  // of identifier 1
    V logged;
};

// Node 1 has kind 0xAB and data 5; node 2 was removed; node 3 is live.
TEST(StoreUpdate, NodeData) {
    // With 0x01000005 the stored data stays 5 and nothing is logged. Writing 7 then 7 logs only
    // the first change. Writing 7 then 5 logs twice even though the data ends where it started.
    const Case kCases[] = {
        {"empty batch", {}, {}, 5, {}},
        {"same value", {1}, {5}, 5, {}},
        {"high byte ignored", {1}, {0x01000005}, 5, {}},
        {"new value", {1}, {0xFFFFFF}, 0xFFFFFF, {1}},
        {"twice, different values", {1, 1}, {7, 9}, 9, {1, 1}},
        {"twice, same value", {1, 1}, {7, 7}, 7, {1}},
        {"back to the old value", {1, 1}, {7, 5}, 5, {1, 1}},
        {"not live, 0 and beyond the table skipped", {2, 0, 4, 0xFFFFFFFF, 3}, {1, 1, 1, 1, 1}, 5, {3}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto graph = make_graph();
        const graph_graph_node_t records[] = {node_record(0xAB, 5), node_record(1, 1), node_record(2, 2)};
        graph_graph_add_nodes(graph.get(), records, 3, nullptr, 0);
        // Node 2 is removed before the batch so the row can test that a cleared slot is skipped.
        graph_test::remove_nodes(graph.get(), {2}, false);
        graph_graph_update_node_data(graph.get(), c.ids.data(), c.values.data(), c.ids.size());
        EXPECT_EQ(graph->nodes[1].data, c.data_after);
        EXPECT_EQ(graph->nodes[1].kind, 0xABu);
        EXPECT_EQ(graph->nodes[1].id, 1u);
        EXPECT_EQ(contents(graph->changed_nodes), c.logged);
        // A skipped identifier leaves its cleared record untouched.
        EXPECT_EQ(graph->nodes[2].id, 0u);
        EXPECT_EQ(graph->nodes[2].data, 0u);
        EXPECT_EQ(graph->changed_edges.count, 0u);
        // No recycle has run, and updates never add to the added log.
        EXPECT_EQ(graph->added_nodes.count, 3u);
    }
}

// Edge 1 has type 0xCD, directed, data 5; edge 2 was removed; edge 3 is live.
TEST(StoreUpdate, EdgeData) {
    const Case kCases[] = {
        {"empty batch", {}, {}, 5, {}},
        {"same value", {1}, {5}, 5, {}},
        {"bit 23 and above ignored", {1}, {0xFF800005}, 5, {}},
        {"new value", {1}, {0x7FFFFF}, 0x7FFFFF, {1}},
        {"twice, different values", {1, 1}, {7, 9}, 9, {1, 1}},
        {"twice, same value", {1, 1}, {7, 7}, 7, {1}},
        {"not live, 0 and beyond the table skipped", {2, 0, 4, 0x80000000, 3}, {1, 1, 1, 1, 1}, 5, {3}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto graph = make_graph();
        add_nodes(graph.get(), 2);
        // Edge 1 has cost 42, type 0xCD, data 5 and is directed; the checks below confirm that
        // only data changes.
        const graph_graph_edge_t records[] = {edge_record(1, 2, 42, 0xCD, 5, true), edge_record(1, 2),
                                              edge_record(2, 1)};
        graph_graph_add_edges(graph.get(), records, 3, nullptr, 0);
        graph_test::remove_edges(graph.get(), {2}, false);
        graph_graph_update_edge_data(graph.get(), c.ids.data(), c.values.data(), c.ids.size());
        const graph_graph_edge_t& edge = graph->edges[1];
        EXPECT_EQ(edge.data, c.data_after);
        EXPECT_EQ(edge.type, 0xCDu);
        EXPECT_EQ(edge.directed, 1u);
        EXPECT_EQ(edge.cost, 42);
        EXPECT_EQ(edge.from, 1u);
        EXPECT_EQ(edge.to, 2u);
        EXPECT_EQ(contents(graph->changed_edges), c.logged);
        EXPECT_EQ(graph->edges[2].id, 0u);
        EXPECT_EQ(graph->edges[2].data, 0u);
        EXPECT_EQ(graph->changed_nodes.count, 0u);
        // Each row also checks that the edge update leaves changed_nodes empty and the graph
        // valid.
        EXPECT_TRUE(graph_graph_validate(graph.get()));
    }
}

// With a zero count the null arrays are never read and no changed log is allocated.
TEST(StoreUpdate, ZeroCountDoesNotReadTheArrays) {
    auto graph = make_graph();
    add_nodes(graph.get(), 1);
    graph_graph_update_node_data(graph.get(), nullptr, nullptr, 0);
    graph_graph_update_edge_data(graph.get(), nullptr, nullptr, 0);
    EXPECT_EQ(graph->changed_nodes.data, nullptr);
    EXPECT_EQ(graph->changed_edges.data, nullptr);
}

}  // namespace
