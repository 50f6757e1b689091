// Removing nodes and edges: cleared records, the three removal logs, list
// order after removal, remove_isolated, and batches naming bad identifiers.
#include <gtest/gtest.h>

#include "tests/graph/support/store_test_support.h"

namespace {

using graph_test::add_edge;
using graph_test::add_nodes;
using graph_test::contents;
using graph_test::list_of;
using graph_test::make_graph;
using graph_test::remove_edges;
using graph_test::remove_nodes;
using V = std::vector<uint32_t>;

bool node_empty(const graph_graph_t* graph, uint32_t n) {
    const graph_graph_node_t& record = graph->nodes[n];
    return record.id == 0 && record.kind == 0 && record.data == 0;
}

bool edge_empty(const graph_graph_t* graph, uint32_t e) {
    const graph_graph_edge_t& r = graph->edges[e];
    return r.id == 0 && r.from == 0 && r.to == 0 && r.cost == 0 && r.type == 0 && r.data == 0 && r.directed == 0;
}

// Path 1 - 2 - 3: edge a = 1 from 1 to 2, then edge b = 2 from 2 to 3; node 4
// has no edge.
class PathGraph : public ::testing::Test {
  protected:
    void SetUp() override {
        graph_ = make_graph();
        add_nodes(graph_.get(), 4);
        for (uint32_t n = 1; n <= 4; ++n) graph_->nodes[n].data = n;  // visible when cleared
        a_ = add_edge(graph_.get(), 1, 2);
        b_ = add_edge(graph_.get(), 2, 3);
    }
    graph_test::graph_ptr graph_;
    uint32_t a_ = 0, b_ = 0;
};

TEST_F(PathGraph, RemovingTheMiddleNode) {
    remove_nodes(graph_.get(), {2}, false);
    EXPECT_EQ(contents(graph_->removed_edges), (V{a_, b_}));
    EXPECT_EQ(contents(graph_->touched_nodes), (V{1, 2, 3}));
    EXPECT_EQ(contents(graph_->removed_nodes), (V{2}));
    EXPECT_TRUE(node_empty(graph_.get(), 2));
    EXPECT_TRUE(edge_empty(graph_.get(), a_));
    EXPECT_TRUE(edge_empty(graph_.get(), b_));
    EXPECT_EQ(graph_->adjacency[2].edges, nullptr);
    EXPECT_EQ(graph_->adjacency[2].capacity, 0u);
    // The neighbours stay, with empty lists that keep their blocks.
    EXPECT_EQ(graph_->nodes[1].id, 1u);
    EXPECT_EQ(graph_->adjacency[1].count, 0u);
    EXPECT_NE(graph_->adjacency[1].edges, nullptr);
    // Node 2's 16-byte block went back to the pool.
    ASSERT_GE(graph_->adjacency_pool.free_lists.count, 1u);
    EXPECT_EQ(graph_->adjacency_pool.free_lists[0].count, 1u);
    EXPECT_TRUE(graph_graph_validate(graph_.get()));
}

TEST_F(PathGraph, RemovingTheMiddleNodeTakesItsIsolatedNeighbours) {
    remove_nodes(graph_.get(), {2}, true);
    EXPECT_EQ(contents(graph_->removed_nodes), (V{1, 3, 2}));
    EXPECT_EQ(contents(graph_->touched_nodes), (V{1, 2, 3}));
    for (uint32_t n : {1u, 2u, 3u}) {
        EXPECT_TRUE(node_empty(graph_.get(), n)) << n;
        EXPECT_EQ(graph_->adjacency[n].edges, nullptr) << n;
    }
    EXPECT_EQ(graph_->adjacency_pool.free_lists[0].count, 3u);
    EXPECT_EQ(graph_->nodes[4].id, 4u);  // never had an edge, never touched
    EXPECT_TRUE(graph_graph_validate(graph_.get()));
}

TEST_F(PathGraph, RemovingAnEdgeTakesOnlyTheNodeItLeavesBare) {
    const uint8_t* const block = reinterpret_cast<uint8_t*>(graph_->adjacency[1].edges);
    remove_edges(graph_.get(), {a_}, true);
    EXPECT_EQ(contents(graph_->removed_nodes), (V{1}));
    EXPECT_EQ(contents(graph_->touched_nodes), (V{1, 2}));
    EXPECT_EQ(contents(graph_->removed_edges), (V{a_}));
    EXPECT_TRUE(node_empty(graph_.get(), 1));
    // An edge removal keeps the bare node's block for the next node there.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(graph_->adjacency[1].edges), block);
    EXPECT_EQ(graph_->adjacency[1].capacity, 4u);
    EXPECT_EQ(graph_->adjacency[1].count, 0u);
    EXPECT_EQ(graph_->nodes[2].id, 2u);
    EXPECT_EQ(list_of(graph_.get(), 2), (V{b_}));
    EXPECT_TRUE(graph_graph_validate(graph_.get()));
}

TEST_F(PathGraph, EdgelessNodeLeavesEdgeLogsAlone) {
    remove_nodes(graph_.get(), {4}, true);
    EXPECT_EQ(contents(graph_->removed_nodes), (V{4}));
    EXPECT_EQ(graph_->removed_edges.count, 0u);
    EXPECT_EQ(graph_->touched_nodes.count, 0u);
}

TEST_F(PathGraph, BothEndsInOneBatchGoInBatchOrder) {
    remove_nodes(graph_.get(), {2, 1}, true);
    // Node 1 is in the batch: not taken as 2's isolated neighbour, only on
    // its own turn. Node 3 is not in the batch and goes as isolated.
    EXPECT_EQ(contents(graph_->removed_nodes), (V{3, 2, 1}));
    EXPECT_EQ(contents(graph_->removed_edges), (V{a_, b_}));
    EXPECT_TRUE(graph_graph_validate(graph_.get()));
}

TEST_F(PathGraph, StrideReachesTheBatchSearchToo) {
    // Identifiers 8 bytes apart; the words between name node 1 and 3, which
    // the batch search must not see.
    const uint32_t batch[] = {2, 1, 3, 3};
    graph_graph_remove_nodes(graph_.get(), batch, 2, 8, true);
    EXPECT_EQ(contents(graph_->removed_nodes), (V{1, 2, 3}));
    graph_test::graph_ptr other = make_graph();
    add_nodes(other.get(), 3);
    add_edge(other.get(), 1, 2);
    add_edge(other.get(), 2, 3);
    const uint32_t batch2[] = {2, 0, 1, 0};  // 2 and 1 in the batch
    graph_graph_remove_nodes(other.get(), batch2, 2, 8, true);
    EXPECT_EQ(contents(other->removed_nodes), (V{3, 2, 1}));
}

TEST_F(PathGraph, RemovedIdentifiersWaitForTheRecycle) {
    remove_nodes(graph_.get(), {2}, false);
    EXPECT_EQ(add_nodes(graph_.get(), 1), (V{5}));
    EXPECT_EQ(add_edge(graph_.get(), 1, 3), 3u);
    graph_graph_recycle_node_edge_ids(graph_.get());
    EXPECT_EQ(add_nodes(graph_.get(), 2), (V{2, 6}));
    EXPECT_EQ(add_edge(graph_.get(), 1, 3), b_);  // b was removed after a
    EXPECT_EQ(add_edge(graph_.get(), 1, 3), a_);
    EXPECT_TRUE(graph_graph_validate(graph_.get()));
}

TEST(StoreRemove, StarCentreTakesOnlyBareLeaves) {
    auto graph = make_graph();
    add_nodes(graph.get(), 6);  // centre 1, leaves 2 to 5, outsider 6
    for (uint32_t leaf = 2; leaf <= 5; ++leaf) add_edge(graph.get(), 1, leaf);
    add_edge(graph.get(), 4, 6);
    remove_nodes(graph.get(), {1}, true);
    EXPECT_EQ(contents(graph->removed_nodes), (V{2, 3, 5, 1}));
    EXPECT_EQ(graph->nodes[4].id, 4u);
    EXPECT_EQ(list_of(graph.get(), 4), (V{5}));
    EXPECT_TRUE(graph_graph_validate(graph.get()));
}

TEST(StoreRemove, SelfLoopIsRemovedOnce) {
    struct Case {
        const char* name;
        bool by_node;
    };
    for (const Case c : {Case{"by its node", true}, Case{"by the edge", false}}) {
        SCOPED_TRACE(c.name);
        auto graph = make_graph();
        add_nodes(graph.get(), 4);
        const uint32_t other = add_edge(graph.get(), 3, 2);
        const uint32_t loop = add_edge(graph.get(), 4, 4);
        if (c.by_node) {
            remove_nodes(graph.get(), {4}, true);
        } else {
            remove_edges(graph.get(), {loop}, true);
        }
        EXPECT_EQ(contents(graph->removed_edges), (V{loop}));
        EXPECT_EQ(contents(graph->removed_nodes), (V{4}));
        EXPECT_EQ(contents(graph->touched_nodes), (V{4}));
        EXPECT_EQ(list_of(graph.get(), 3), (V{other}));
        EXPECT_TRUE(graph_graph_validate(graph.get()));
    }
}

TEST(StoreRemove, SelfLoopAmongOtherEdgesOfARemovedNode) {
    auto graph = make_graph();
    add_nodes(graph.get(), 3);
    const uint32_t a = add_edge(graph.get(), 1, 2);
    const uint32_t loop = add_edge(graph.get(), 1, 1);
    const uint32_t b = add_edge(graph.get(), 3, 1);
    remove_nodes(graph.get(), {1}, true);
    // Handled in the order the list stood: a, the loop (once), b.
    EXPECT_EQ(contents(graph->removed_edges), (V{a, loop, b}));
    EXPECT_EQ(contents(graph->touched_nodes), (V{1, 2, 3}));
    EXPECT_EQ(contents(graph->removed_nodes), (V{2, 3, 1}));
    EXPECT_TRUE(graph_graph_validate(graph.get()));
}

TEST(StoreRemove, TakingAnEdgeMovesTheLastIntoTheHole) {
    auto graph = make_graph();
    add_nodes(graph.get(), 5);
    const uint32_t e10 = add_edge(graph.get(), 5, 1);
    const uint32_t e11 = add_edge(graph.get(), 5, 2);
    const uint32_t e12 = add_edge(graph.get(), 5, 3);
    const uint32_t e13 = add_edge(graph.get(), 5, 4);
    remove_edges(graph.get(), {e11}, false);
    EXPECT_EQ(list_of(graph.get(), 5), (V{e10, e13, e12}));
}

// Batches that name identifiers which are not live: nothing is read or
// written outside the tables and nothing is logged twice.
TEST(StoreRemove, BadIdentifiersAreSkipped) {
    struct Case {
        const char* name;
        bool nodes;
        V batch;
        V removed_nodes, removed_edges, touched;
    };
    // Nodes 1 to 4 with edge 1 from 1 to 2 and edge 2 from 2 to 3; node 4 and
    // edge 2 were removed before the batch.
    const Case kCases[] = {
        {"node 0", true, {0}, {4}, {2}, {2, 3}},
        {"node beyond the table", true, {5, 0xFFFFFFFFu}, {4}, {2}, {2, 3}},
        {"node already removed", true, {4}, {4}, {2}, {2, 3}},
        {"node named twice", true, {1, 1}, {4, 2, 1}, {2, 1}, {2, 3, 1}},
        {"node named twice, isolated", true, {2, 1, 2}, {4, 2, 1}, {2, 1}, {2, 3, 1}},
        {"edge 0", false, {0}, {4}, {2}, {2, 3}},
        {"edge beyond the table", false, {3, 0x80000000u}, {4}, {2}, {2, 3}},
        {"edge already removed", false, {2}, {4}, {2}, {2, 3}},
        {"edge named twice", false, {1, 1}, {4, 1, 2}, {2, 1}, {2, 3, 1}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto graph = make_graph();
        add_nodes(graph.get(), 4);
        add_edge(graph.get(), 1, 2);
        add_edge(graph.get(), 2, 3);
        remove_nodes(graph.get(), {4}, false);
        remove_edges(graph.get(), {2}, false);
        if (c.nodes) {
            remove_nodes(graph.get(), c.batch, true);
        } else {
            remove_edges(graph.get(), c.batch, true);
        }
        EXPECT_EQ(contents(graph->removed_nodes), c.removed_nodes);
        EXPECT_EQ(contents(graph->removed_edges), c.removed_edges);
        EXPECT_EQ(contents(graph->touched_nodes), c.touched);
        EXPECT_TRUE(graph_graph_validate(graph.get()));
        // The recycle releases each identifier once: the free list has no
        // cycle, so issuing walks it to its end and then makes new ones.
        graph_graph_recycle_node_edge_ids(graph.get());
        const V ids = add_nodes(graph.get(), c.removed_nodes.size() + 1);
        EXPECT_EQ(ids.back(), 5u);
    }
}

TEST(StoreRemove, EmptyBatchChangesNothing) {
    auto graph = make_graph();
    add_nodes(graph.get(), 2);
    add_edge(graph.get(), 1, 2);
    graph_graph_remove_nodes(graph.get(), nullptr, 0, 4, true);
    graph_graph_remove_edges(graph.get(), nullptr, 0, 4, true);
    EXPECT_EQ(graph->removed_nodes.data, nullptr);
    EXPECT_EQ(graph->touched_nodes.data, nullptr);
    EXPECT_EQ(list_of(graph.get(), 1), (V{1}));
}

}  // namespace
