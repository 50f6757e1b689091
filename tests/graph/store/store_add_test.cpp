// Adding nodes and edges: identifiers, records, logs and adjacency lists.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/graph/support/store_test_support.h"

namespace {

using graph_test::add_edge;
using graph_test::add_nodes;
using graph_test::contents;
using graph_test::edge_record;
using graph_test::list_of;
using graph_test::make_graph;
using graph_test::node_record;
using graph_test::pool_offset;
using V = std::vector<uint32_t>;

// Three records go in, the first carrying id 77, which the store must overwrite, and the third
// carrying data 0xFFFFFF, which must come back unchanged.
TEST(StoreAdd, NodesGetIdentifiersInInputOrder) {
    auto graph = make_graph();
    const graph_graph_node_t records[] = {node_record(1, 10, 77), node_record(2, 20), node_record(3, 0xFFFFFF)};
    uint32_t out[6];
    // Filling the buffer with 0xEE bytes makes any word the call leaves untouched read 0xEEEEEEEE;
    // with a stride of 8 bytes the three ids belong in out[0], out[2] and out[4].
    std::memset(out, 0xEE, sizeof out);
    graph_graph_add_nodes(graph.get(), records, 3, out, 8);
    EXPECT_EQ(out[0], 1u);
    EXPECT_EQ(out[2], 2u);
    EXPECT_EQ(out[4], 3u);
    EXPECT_EQ(out[1], 0xEEEEEEEEu);  // stride 8 leaves the words between alone
    EXPECT_EQ(out[5], 0xEEEEEEEEu);
    // Slot 0 is held back, so three new nodes make the table count 4 while only 3 identifiers are
    // live; the adjacency table keeps one entry per slot.
    EXPECT_EQ(graph->nodes.count, 4u);
    EXPECT_EQ(graph->adjacency.count, 4u);
    EXPECT_EQ(graph->node_ids.live_count, 3u);
    EXPECT_EQ(contents(graph->added_nodes), (V{1, 2, 3}));
    EXPECT_EQ(graph->nodes[1].id, 1u);  // the given 77 is replaced
    EXPECT_EQ(graph->nodes[1].kind, 1u);
    EXPECT_EQ(graph->nodes[1].data, 10u);
    EXPECT_EQ(graph->nodes[3].data, 0xFFFFFFu);

    // Adding the first record again gives id 4, and the log grows even though no output buffer is
    // given.
    graph_graph_add_nodes(graph.get(), records, 1, nullptr, 4);  // null out: logs still filled
    EXPECT_EQ(contents(graph->added_nodes), (V{1, 2, 3, 4}));
    EXPECT_TRUE(graph_graph_validate(graph.get()));
}

TEST(StoreAdd, EmptyBatchesChangeNothing) {
    auto graph = make_graph();
    graph_graph_add_nodes(graph.get(), nullptr, 0, nullptr, 4);
    graph_graph_add_edges(graph.get(), nullptr, 0, nullptr, 4);
    // Only the reserved slot 0 remains, and neither log gets any storage allocated.
    EXPECT_EQ(graph->nodes.count, 1u);
    EXPECT_EQ(graph->added_nodes.data, nullptr);
    EXPECT_EQ(graph->added_edges.data, nullptr);
}

TEST(StoreAdd, EdgesJoinBothListsAndKeepEveryField) {
    auto graph = make_graph();
    add_nodes(graph.get(), 2);
    // The second edge runs parallel to the first, and the third is a self-loop on node 1, so both
    // cases reach the lists.
    const graph_graph_edge_t records[] = {edge_record(1, 2, -5, 7, 0x7FFFFF, true), edge_record(1, 2, 9),
                                          edge_record(1, 1, 3)};
    uint32_t ids[3];
    // A stride of sizeof(uint32_t) packs the ids side by side, one after another.
    graph_graph_add_edges(graph.get(), records, 3, ids, sizeof(uint32_t));
    EXPECT_EQ(V(ids, ids + 3), (V{1, 2, 3}));
    EXPECT_EQ(list_of(graph.get(), 1), (V{1, 2, 3, 3}));  // the self-loop stands twice
    EXPECT_EQ(list_of(graph.get(), 2), (V{1, 2}));
    const graph_graph_edge_t& first = graph->edges[1];
    EXPECT_EQ(first.type, 7u);
    EXPECT_EQ(first.data, 0x7FFFFFu);
    EXPECT_EQ(first.directed, 1u);
    EXPECT_EQ(first.cost, -5);
    EXPECT_EQ(first.id, 1u);
    EXPECT_EQ(contents(graph->added_edges), (V{1, 2, 3}));
    EXPECT_TRUE(graph_graph_validate(graph.get()));
}

TEST(StoreAdd, FullListMovesToALargerBlockAndFreesTheOld) {
    auto graph = make_graph(0, 100);
    add_nodes(graph.get(), 7);
    for (uint32_t leaf = 2; leaf <= 5; ++leaf) add_edge(graph.get(), 1, leaf);
    // Four edge ids of 4 bytes each fill node 1's first 16-byte block.
    EXPECT_EQ(graph->adjacency[1].capacity, 4u);
    const uint64_t small_block = pool_offset(graph.get(), 1);
    const uint64_t top = graph->adjacency_pool.top;
    // The fifth edge: node 1 moves to a 32-byte block at the top and frees
    // its 16-byte block, which node 6, appended next, takes.
    add_edge(graph.get(), 1, 6);
    // The capacity grows from 4 to 8 entries, which is 32 bytes, so top moves up by exactly 32, as
    // checked below.
    EXPECT_EQ(graph->adjacency[1].capacity, 8u);
    EXPECT_EQ(pool_offset(graph.get(), 1), top);
    EXPECT_EQ(list_of(graph.get(), 1), (V{1, 2, 3, 4, 5}));
    // Node 6's first edge needs a 16-byte block and takes the one node 1 freed, leaving free list
    // 0 empty.
    EXPECT_EQ(pool_offset(graph.get(), 6), small_block);
    // The size check comes first so that free_lists[0] is never read from an empty array.
    ASSERT_GE(graph->adjacency_pool.free_lists.count, 1u);
    EXPECT_EQ(graph->adjacency_pool.free_lists[0].count, 0u);
    EXPECT_EQ(graph->adjacency_pool.top, top + 32);
    EXPECT_TRUE(graph_graph_validate(graph.get()));
}

TEST(StoreAdd, EmptyPoolGrowsTwiceForTheFirstList) {
    auto graph = make_graph();
    add_nodes(graph.get(), 2);
    add_edge(graph.get(), 1, 2);
    // Each node's first block holds 4 entries, 16 bytes, so two lists take exactly 32 bytes and
    // the pool holds no more than that.
    EXPECT_EQ(graph->adjacency_pool.bytes.count, 32u);
    EXPECT_EQ(pool_offset(graph.get(), 1), 0u);
    EXPECT_EQ(pool_offset(graph.get(), 2), 16u);
    EXPECT_EQ(graph->adjacency_pool.top, 32u);
}

TEST(StoreAdd, PoolGrowthThatMovesStorageKeepsEveryList) {
    auto graph = make_graph(0, 1);  // an 8-byte pool: the first list already grows it
    const uint32_t kNodes = 40;
    add_nodes(graph.get(), kNodes);
    std::vector<V> expect(kNodes + 1);
    // Node i gets i % 6 edges to node i + 1, so degrees vary and some lists pass 4 entries while
    // the pool storage moves. Each expected list holds the edges to i - 1 before those to i + 1,
    // which is the order they were added.
    for (uint32_t i = 1; i < kNodes; ++i) {
        for (uint32_t j = 0; j < i % 6; ++j) {
            const uint32_t e = add_edge(graph.get(), i, i + 1);
            expect[i].push_back(e);
            expect[i + 1].push_back(e);
        }
    }
    EXPECT_GT(graph->adjacency_pool.bytes.count, 8u);
    for (uint32_t i = 1; i <= kNodes; ++i) {
        EXPECT_EQ(list_of(graph.get(), i), expect[i]) << "node " << i;
        // Nodes with no edges have no block, and every block that exists must start on a 16-byte
        // boundary even after the storage moves.
        if (graph->adjacency[i].edges != nullptr) {
            EXPECT_EQ(pool_offset(graph.get(), i) % 16, 0u);
        }
    }
    EXPECT_TRUE(graph_graph_validate(graph.get()));
}

// A caller slip: endpoints outside the table are stored but never indexed.
TEST(StoreAdd, EndpointOutsideTheTableIsNotLinked) {
    auto graph = make_graph();
    add_nodes(graph.get(), 2);
    // Only node 1's list gets the edge; the far endpoint is simply stored as given.
    const uint32_t e = add_edge(graph.get(), 1, 0xFFFFFFF0u);
    EXPECT_EQ(list_of(graph.get(), 1), (V{e}));
    EXPECT_EQ(graph->edges[e].to, 0xFFFFFFF0u);
    EXPECT_FALSE(graph_graph_validate(graph.get()));
    // With the last argument true, node 1, whose list is now empty, is also reported in
    // removed_nodes.
    graph_test::remove_edges(graph.get(), {e}, true);
    EXPECT_EQ(contents(graph->removed_edges), (V{e}));
    EXPECT_EQ(contents(graph->touched_nodes), (V{1}));
    EXPECT_EQ(contents(graph->removed_nodes), (V{1}));
    EXPECT_TRUE(graph_graph_validate(graph.get()));
}

// Records read from the graph's own tables survive the tables moving.
TEST(StoreAdd, RecordsFromTheGraphsOwnTables) {
    auto graph = make_graph();
    add_nodes(graph.get(), 8);
    for (uint32_t i = 1; i < 8; ++i) add_edge(graph.get(), i, i + 1);
    for (uint32_t i = 1; i <= 8; ++i) graph->nodes[i].data = i;
    // There are 9 slots in a table of 32. Round two grows the count from 18 to 36 and passes that
    // capacity, so the records being read live in the table that moves.
    ASSERT_EQ(graph->nodes.capacity, 32u);
    graph_graph_node_t* nodes = nullptr;
    graph_graph_edge_t* edges = nullptr;
    for (int round = 0; round < 3; ++round) {  // 9, 18, 36 nodes: the table moves
        uint64_t node_count = 0, edge_count = 0;
        graph_graph_get_graph_data(graph.get(), &nodes, &node_count, &edges, &edge_count, nullptr);
        // node_count counts slot 0 as well, so every round doubles the table: 9, 18, 36, then 72,
        // which is the 1 + 8 * 8 + 7 checked below.
        graph_graph_add_nodes(graph.get(), nodes, node_count, nullptr, 0);
        // The edge table likewise counts slot 0, so edges + 1 skips it, and the copies keep
        // endpoints that are already in the table.
        graph_graph_add_edges(graph.get(), edges + 1, edge_count - 1, nullptr, 0);
    }
    EXPECT_EQ(graph->nodes.count, 1u + 8 * 8 + 7);
    // Round one gives ids 9 to 17, where id 9 copies slot 0 and id 10 copies node 1; round one's
    // edge copies start at id 8.
    EXPECT_EQ(graph->nodes[10].data, 1u);  // copy of node 1 in the first round
    EXPECT_EQ(graph->edges[8].from, 1u);   // copy of edge 1
    // Copies of slot 0 are live nodes, so validation holds throughout.
    EXPECT_TRUE(graph_graph_validate(graph.get()));
}

}  // namespace
