// The graph object, its containers and the checks that change nothing.
#include <gtest/gtest.h>

#include "graph/store/containers.h"
#include "tests/graph/support/store_test_support.h"

namespace {

using graph_test::make_graph;

// Each row gives the expected table, identifier-slot and pool sizes for a pair of hints. Without a
// node hint the node table keeps the minimum of 8. With a small node hint of 3, the node table
// takes the hint exactly while the node-id slots stay at 8. The adjacency table starts at 8
// whatever the hints.
TEST(StoreObject, CreationHintsSizeTheTables) {
    struct Case {
        const char* name;
        uint64_t node_hint, edge_hint;
        uint32_t node_table, node_slots, edge_table, edge_slots, pool_bytes;
    };
    const Case kCases[] = {
        {"no hints", 0, 0, 8, 8, 8, 8, 0},
        {"small node hint", 3, 0, 3, 8, 8, 8, 0},
        {"both hints", 100, 50, 100, 100, 50, 50, 400},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto graph = make_graph(c.node_hint, c.edge_hint);
        EXPECT_EQ(graph->nodes.capacity, c.node_table);
        EXPECT_EQ(graph->node_ids.slots.capacity, c.node_slots);
        EXPECT_EQ(graph->edges.capacity, c.edge_table);
        EXPECT_EQ(graph->edge_ids.slots.capacity, c.edge_slots);
        EXPECT_EQ(graph->adjacency.capacity, 8u);
        // The pool's count equals its capacity and every byte is zero: 400 bytes in the row with
        // both hints, none in the rows without an edge hint.
        EXPECT_EQ(graph->adjacency_pool.bytes.count, c.pool_bytes);
        EXPECT_EQ(graph->adjacency_pool.bytes.capacity, c.pool_bytes);
        for (uint32_t i = 0; i < c.pool_bytes; ++i) ASSERT_EQ(graph->adjacency_pool.bytes[i], 0);
        // Slot 0 of each table is reserved with id 0, so a fresh graph counts 1 node and 1 edge.
        EXPECT_EQ(graph->nodes.count, 1u);
        EXPECT_EQ(graph->edges.count, 1u);
        EXPECT_EQ(graph->nodes[0].id, 0u);
        EXPECT_EQ(graph->edges[0].id, 0u);
        // The logs hold no storage until the first entry is logged.
        EXPECT_EQ(graph->added_nodes.data, nullptr);

        graph_graph_node_t* nodes = nullptr;
        graph_graph_edge_t* edges = nullptr;
        graph_graph_adjacency_t* adjacency = nullptr;
        uint64_t node_count = 0, edge_count = 0;
        // The call hands out the store's own arrays, not copies. The counts include the reserved
        // slot 0.
        graph_graph_get_graph_data(graph.get(), &nodes, &node_count, &edges, &edge_count, &adjacency);
        EXPECT_EQ(nodes, graph->nodes.data);
        EXPECT_EQ(node_count, 1u);
        EXPECT_EQ(edges, graph->edges.data);
        EXPECT_EQ(edge_count, 1u);
        EXPECT_EQ(adjacency, graph->adjacency.data);
        EXPECT_TRUE(graph_graph_validate(graph.get()));
    }
}

// A null graph passed to destroy, and null output pointers passed to get_graph_data, must return
// without touching anything.
TEST(StoreObject, NullArgumentsChangeNothing) {
    graph_graph_destroy(nullptr);
    auto graph = make_graph();
    graph_graph_get_graph_data(graph.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(graph->nodes.count, 1u);
}

// The search tests bit-fields in a record's first word through masks; each
// field, set to all ones through the record, must light exactly its mask,
// and a field the search never tests must stay outside every mask it uses.
TEST(RecordWords, FirstWordMasksMatchTheBitFields) {
    struct Case {
        const char* name;
        uint32_t word;
        uint32_t mask;
    };
    // Each record sets one field to all ones inside an otherwise zeroed record, so its first word
    // shows exactly the bits that field occupies.
    graph_graph_node_t node_data{};
    node_data.data = 0xFFFFFF;
    graph_graph_node_t node_kind{};
    // With kind at 0xFF and id at all ones, the first word must be exactly 0xFF. So id lies
    // outside the first word, while kind sits in its low byte.
    node_kind.kind = 0xFF;
    node_kind.id = UINT32_MAX;
    graph_graph_edge_t edge_type{};
    edge_type.type = 0xFF;
    graph_graph_edge_t edge_data{};
    edge_data.data = 0x7FFFFF;
    graph_graph_edge_t edge_directed{};
    edge_directed.directed = 1;
    edge_directed.from = UINT32_MAX;
    const Case kCases[] = {
        {"node data", graph::first_word(&node_data), graph::kNodeDataWordMask},
        {"node kind and id", graph::first_word(&node_kind), 0xFFu},
        {"edge type", graph::first_word(&edge_type), graph::kEdgeTypeWordMask},
        {"edge data", graph::first_word(&edge_data), graph::kEdgeDataWordMask},
        {"edge directed and from", graph::first_word(&edge_directed), graph::kEdgeDirectedWordBit},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.word, c.mask);
    }
    // Kind's bits must not overlap the node-data mask, or a data search would also match on kind.
    EXPECT_EQ(graph::first_word(&node_kind) & graph::kNodeDataWordMask, 0u);
}

TEST(GrowableArray, GrowsByFourFromEightOrExactly) {
    struct Case {
        const char* name;
        uint32_t start_capacity;
        uint64_t needed;
        uint32_t expect;
    };
    // Worked rows: a full array of 8 that needs 9 grows fourfold to 32. An empty array gets 8. A
    // need of 40, which is beyond 4 × 8, is met exactly. A need of 8 with capacity 8 leaves the
    // array as it is.
    const Case kCases[] = {
        {"full at 8", 8, 9, 32},
        {"from empty", 0, 1, 8},
        {"jump beyond four times", 8, 40, 40},
        {"room left", 8, 8, 8},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        graph::growable_array<uint32_t> array{};
        if (c.start_capacity != 0) graph::array_set_capacity(array, c.start_capacity);
        graph::array_resize(array, c.needed);
        EXPECT_EQ(array.capacity, c.expect);
        // Growing must zero every element up to the count that was asked for.
        for (uint64_t i = 0; i < c.needed; ++i) ASSERT_EQ(array[i], 0u);
        graph::array_release(array);
    }
}

TEST(GrowableArray, AppendingOwnElementSurvivesTheMove) {
    graph::growable_array<uint64_t> array{};
    for (uint64_t i = 0; i < 8; ++i) graph::array_push(array, i + 100);
    ASSERT_EQ(array.count, array.capacity);
    // The array is full, so the push reallocates. array[3] lives in the old storage, so its value
    // must be taken before that storage is freed.
    graph::array_push(array, array[3]);  // reallocates; the source is freed storage
    EXPECT_EQ(array.capacity, 32u);
    EXPECT_EQ(array[8], 103u);
    graph::array_release(array);
}

TEST(IdAllocator, LastReleasedIsIssuedFirst) {
    graph::id_allocator ids{};
    graph::id_allocator_init(ids, 0);
    uint32_t issued[8];
    // Identifier 0 is reserved, so eight fresh issues give 1 to 8.
    graph::id_allocator_issue(ids, 8, issued, sizeof(uint32_t));
    EXPECT_EQ(issued[0], 1u);
    EXPECT_EQ(issued[7], 8u);
    const uint32_t released[] = {3, 7};
    // Releasing 3 and then 7 puts 7 on top of the free list. Live count drops from 8 to 6.
    graph::id_allocator_release(ids, released, 2);
    EXPECT_EQ(ids.live_count, 6u);
    // Stride 8: the words between the identifiers stay untouched.
    uint32_t out[6] = {0, 0xAA, 0, 0xBB, 0, 0xCC};
    // 7 is issued first, then 3, and then the first fresh identifier, 9. Live count goes back up
    // to 9.
    graph::id_allocator_issue(ids, 3, out, 8);
    EXPECT_EQ(out[0], 7u);
    EXPECT_EQ(out[2], 3u);
    EXPECT_EQ(out[4], 9u);
    EXPECT_EQ(out[1], 0xAAu);
    EXPECT_EQ(out[3], 0xBBu);
    EXPECT_EQ(out[5], 0xCCu);
    EXPECT_EQ(ids.live_count, 9u);
    EXPECT_EQ(ids.free_head, 0u);
    // Once the free list is empty, every slot holds its own index. That includes the free slots 3
    // and 7, which get their own index back when issued, and the reserved slot 0.
    for (uint32_t i = 0; i < ids.slots.count; ++i) EXPECT_EQ(ids.slots[i], i);
    graph::array_release(ids.slots);
}

TEST(BlockPool, AllocatesSplitsFailsAndExtendsFreeLists) {
    graph::block_pool pool{};
    graph::array_resize(pool.bytes, 128);

    // A request for 20 bytes gets a 32-byte block at offset 0, and top moves up by the block size.
    EXPECT_EQ(graph::block_pool_allocate(pool, 20), 0u);  // a 32-byte block at top
    EXPECT_EQ(pool.top, 32u);

    graph::block_pool_release(pool, 32, 48);  // list 2; lists 0 and 1 appear empty
    ASSERT_EQ(pool.free_lists.count, 3u);
    // The 48-byte block released at offset 32 serves the 16-byte request. Its unused tail becomes
    // a free block at 48 on list 1.
    EXPECT_EQ(graph::block_pool_allocate(pool, 16), 32u);
    EXPECT_EQ(pool.free_lists[2].count, 0u);
    ASSERT_EQ(pool.free_lists[1].count, 1u);
    EXPECT_EQ(pool.free_lists[1][0], 48u);  // the last 32 bytes of the split block

    pool.top = 96;
    // Top is 96, so 48 more bytes would pass the 128-byte pool. The allocation fails and top stays
    // where it was.
    EXPECT_EQ(graph::block_pool_allocate(pool, 48), graph::kBlockFailed);
    EXPECT_EQ(pool.top, 96u);

    graph::block_pool pool2{};
    graph::array_resize(pool2.free_lists, 2);
    // Releasing a 64-byte block into a pool with only two lists extends the list array to four.
    // The block lands on list 3.
    graph::block_pool_release(pool2, 0, 64);
    EXPECT_EQ(pool2.free_lists.count, 4u);
    EXPECT_EQ(pool2.free_lists[3].count, 1u);
    graph::block_pool_destroy(pool);
    graph::block_pool_destroy(pool2);
}

// Each row breaks one graph built as: nodes 1 to 4, edge 1 from 1 to 2 and
// edge 2 from 2 to 3, in one way that validation must notice.
TEST(StoreObject, ValidateReportsBrokenAdjacency) {
    struct Case {
        const char* name;
        void (*breaks)(graph_graph_t*);
    };
    const Case kCases[] = {
        {"live edge to an empty node", [](graph_graph_t* g) { g->nodes[3] = graph_graph_node_t{}; }},
        {"live edge missing from its from list", [](graph_graph_t* g) { g->adjacency[1].count = 0; }},
        {"empty node slot with a list",
         [](graph_graph_t* g) {
             g->nodes[4] = graph_graph_node_t{};
             g->adjacency[4] = g->adjacency[1];
         }},
        {"list names an empty edge slot", [](graph_graph_t* g) { g->edges[2] = graph_graph_edge_t{}; }},
        {"edge endpoint outside the node table", [](graph_graph_t* g) { g->edges[1].to = 1000; }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh graph for each row, because every breaker leaves the store corrupt.
        auto graph = make_graph();
        graph_test::add_nodes(graph.get(), 4);
        graph_test::add_edge(graph.get(), 1, 2);
        graph_test::add_edge(graph.get(), 2, 3);
        ASSERT_TRUE(graph_graph_validate(graph.get()));
        // Node 4 has no edges, node 3 is an endpoint of edge 2, and edge 2 sits in the lists of
        // nodes 2 and 3. Each breaker clears or redirects exactly one of these links.
        c.breaks(graph.get());
        EXPECT_FALSE(graph_graph_validate(graph.get()));
    }
}

}  // namespace
