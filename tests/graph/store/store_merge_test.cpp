// Merging node and edge sets: endpoint mapping by the first matching record,
// the logs it leaves, and the stack scratch for merges of up to 1024 edges.
#include <gtest/gtest.h>

#include <random>

#include "tests/graph/support/store_test_support.h"
#include "zorv_sys.h"

namespace {

using graph_test::add_edge;
using graph_test::add_nodes;
using graph_test::contents;
using graph_test::edge_record;
using graph_test::list_of;
using graph_test::make_graph;
using graph_test::node_record;
using V = std::vector<uint32_t>;

// Bundles one graph_graph_add_graph call. Each node record's id field holds a source id, and edges
// name their endpoints by these ids. Endpoint values that no record carries are kept as they are,
// so they refer to nodes already in the graph.
struct Merge {
    std::vector<graph_graph_node_t> nodes;
    std::vector<graph_graph_edge_t> edges;
};

// Both output arrays are written with a stride of sizeof(uint32_t). They default to null for the
// many calls here that never read the assigned identifiers.
void merge(graph_graph_t* graph, const Merge& m, uint32_t* out_nodes = nullptr, uint32_t* out_edges = nullptr) {
    graph_graph_add_graph(graph, m.nodes.data(), m.nodes.size(), out_nodes, sizeof(uint32_t), m.edges.data(),
                          m.edges.size(), out_edges, sizeof(uint32_t));
}

// Graph before each row: node 1 only, empty free list.
TEST(StoreMerge, EndpointsMapToTheFirstMatchingRecord) {
    // The endpoints field lists the expected (from, to) of edges 1, 2 and so on after the merge,
    // written in the graph's own identifiers rather than source ids.
    struct Case {
        const char* name;
        Merge input;
        std::vector<std::pair<uint32_t, uint32_t>> endpoints;  // of the new edges
    };
    // Trace of the first row: node 1 already exists, so records 1, 2 and 3 become nodes 2, 3 and
    // 4. In edge (1, 3), from maps to 2 and to maps to 4. Once from becomes 2 it is not looked up
    // again as source id 2, which would give 3. In the duplicate row, both records with id 50 are
    // issued ids 2 and 3, but only the first one, 2, is ever used.
    const Case kCases[] = {
        {"written id is not matched again",
         {{node_record(0, 0, 1), node_record(0, 0, 2), node_record(0, 0, 3)}, {edge_record(1, 3)}},
         {{2, 4}}},
        {"duplicate source id: first record wins",
         {{node_record(0, 0, 50), node_record(0, 0, 50)}, {edge_record(50, 50), edge_record(50, 1)}},
         {{2, 2}, {2, 1}}},
        {"unmatched endpoint names an existing node",
         {{node_record(0, 0, 100)}, {edge_record(100, 1), edge_record(1, 100)}},
         {{2, 1}, {1, 2}}},
        {"no nodes: endpoints kept", {{}, {edge_record(1, 1)}}, {{1, 1}}},
        {"source id 0 is an identifier like any other",
         {{node_record(0, 0, 7), node_record(0, 0, 0)}, {edge_record(0, 7)}},
         {{3, 2}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto graph = make_graph();
        add_nodes(graph.get(), 1);
        // A copy of the input is kept so that the checks after the merge can show the call never
        // wrote into the caller's records.
        const Merge before = c.input;
        merge(graph.get(), c.input);
        // Edge slot 0 is the reserved empty record, so a graph with no edges has a count of 1, and
        // the new edges fill slots 1 to n.
        ASSERT_EQ(graph->edges.count, 1 + c.endpoints.size());
        for (uint32_t e = 1; e <= c.endpoints.size(); ++e) {
            EXPECT_EQ(graph->edges[e].from, c.endpoints[e - 1].first) << "edge " << e;
            EXPECT_EQ(graph->edges[e].to, c.endpoints[e - 1].second) << "edge " << e;
        }
        EXPECT_TRUE(graph_graph_validate(graph.get()));
        // The caller's arrays are only read.
        for (size_t i = 0; i < before.edges.size(); ++i) EXPECT_EQ(c.input.edges[i].from, before.edges[i].from);
        for (size_t i = 0; i < before.nodes.size(); ++i) EXPECT_EQ(c.input.nodes[i].id, before.nodes[i].id);
    }
}

// Merging must leave the same tables, lists, logs and returned identifiers as adding the nodes and
// then adding the mapped edges.
TEST(StoreMerge, LeavesWhatTwoInsertionsWould) {
    auto graph = make_graph();
    add_nodes(graph.get(), 4);
    // Nodes 2 and 3 are removed in that order. Recycling then pushes them onto the free list, so
    // 3, the one released last, is issued first.
    graph_test::remove_nodes(graph.get(), {2, 3}, false);
    graph_graph_recycle_node_edge_ids(graph.get());  // free list: 3, then 2
    const Merge m{{node_record(5, 6, 10), node_record(0, 0, 20), node_record(0, 0, 30)},
                  {edge_record(10, 20, 8, 3, 4, true), edge_record(30, 4), edge_record(20, 10)}};
    uint32_t node_ids[3], edge_ids[3];
    merge(graph.get(), m, node_ids, edge_ids);
    // Records 10, 20 and 30 get 3, then 2, then 5, because 5 is the slot count once the free list
    // runs out. The graph had no edges, so the edges get 1, 2 and 3.
    EXPECT_EQ(V(node_ids, node_ids + 3), (V{3, 2, 5}));
    EXPECT_EQ(V(edge_ids, edge_ids + 3), (V{1, 2, 3}));
    EXPECT_EQ(contents(graph->added_nodes), (V{3, 2, 5}));
    EXPECT_EQ(contents(graph->added_edges), (V{1, 2, 3}));
    EXPECT_EQ(graph->nodes[3].kind, 5u);
    EXPECT_EQ(graph->nodes[3].data, 6u);
    const graph_graph_edge_t& first = graph->edges[1];
    // Edge (10, 20) maps to (3, 2). Edge (30, 4) maps to (5, 4), because no record carries 4 and 4
    // is a live node. Edge (20, 10) maps to (2, 3).
    EXPECT_EQ(first.from, 3u);
    EXPECT_EQ(first.to, 2u);
    EXPECT_EQ(first.cost, 8);
    EXPECT_EQ(first.type, 3u);
    EXPECT_EQ(first.data, 4u);
    EXPECT_EQ(first.directed, 1u);
    // Lists are filled in edge order. Node 4 is touched only by edge 2, while node 3 is an
    // endpoint of edges 1 and 3.
    EXPECT_EQ(list_of(graph.get(), 4), (V{2}));
    EXPECT_EQ(list_of(graph.get(), 3), (V{1, 3}));
    EXPECT_TRUE(graph_graph_validate(graph.get()));

    // A merge with only nodes leaves the edge log alone. The node table grows from slots 0 to 5 up
    // to slot 6, because the free list is empty.
    merge(graph.get(), Merge{{node_record()}, {}});  // nodes only
    EXPECT_EQ(contents(graph->added_edges), (V{1, 2, 3}));
    EXPECT_EQ(graph->nodes.count, 7u);
}

// The table lookup must give what scanning the records for every edge gives.
TEST(StoreMerge, MatchesScanningTheRecords) {
    for (const uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // Source ids fall in 5 to 1204, so repeats among up to 900 records are common and none
        // equals a graph node 1 to 4. Up to 2999 edges can exceed 1024, so merges both above and
        // below that count are compared.
        const uint32_t node_count = 1 + random() % 900;
        const uint32_t edge_count = random() % 3000;
        Merge m;
        for (uint32_t i = 0; i < node_count; ++i) m.nodes.push_back(node_record(0, 0, 5 + random() % 1200));
        for (uint32_t i = 0; i < edge_count; ++i) {
            // Endpoints are source ids, or one of the graph's own nodes 1 to 4
            // where no record carries that value.
            uint32_t ends[2];
            for (uint32_t& end : ends) {
                // One endpoint in four is a graph node from 1 to 4. It stays unmapped because
                // every record id is at least 5.
                end = random() % 4 == 0 ? 1 + random() % 4 : m.nodes[random() % node_count].id;
            }
            m.edges.push_back(edge_record(ends[0], ends[1], i));
        }
        auto graph = make_graph();
        add_nodes(graph.get(), 4);
        V new_ids(node_count);
        merge(graph.get(), m, new_ids.data());
        for (uint32_t i = 0; i < edge_count; ++i) {
            uint32_t expect[2] = {m.edges[i].from, m.edges[i].to};
            bool mapped[2] = {false, false};
            // A brute-force reference: each endpoint takes the new identifier of the first record
            // whose id equals its original value. The scan stops once both endpoints are found,
            // and an endpoint with no match keeps its value.
            for (uint32_t j = 0; j < node_count && !(mapped[0] && mapped[1]); ++j) {
                for (int k = 0; k < 2; ++k) {
                    if (!mapped[k] && m.nodes[j].id == (k == 0 ? m.edges[i].from : m.edges[i].to)) {
                        expect[k] = new_ids[j];
                        mapped[k] = true;
                    }
                }
            }
            // The graph had no edges before, so input edge i is stored in slot 1 + i.
            const graph_graph_edge_t& stored = graph->edges[1 + i];
            ASSERT_EQ(stored.from, expect[0]) << "edge " << i;
            ASSERT_EQ(stored.to, expect[1]) << "edge " << i;
        }
        EXPECT_TRUE(graph_graph_validate(graph.get()));
    }
}

// 256 nodes with source ids 1000 and up, edge i from node i % 256 to the next.
Merge ring(uint32_t edge_count) {
    Merge m;
    // Source ids run from 1000 to 1255. Merged into an empty graph, they become nodes 1 to 256 in
    // that order.
    for (uint32_t i = 0; i < 256; ++i) m.nodes.push_back(node_record(0, 0, 1000 + i));
    // Edge 255 wraps from 1255 to 1000, and edge 256 repeats the endpoints of edge 0. So 1024
    // edges give each of the 256 pairs four times.
    for (uint32_t i = 0; i < edge_count; ++i) m.edges.push_back(edge_record(1000 + i % 256, 1000 + (i + 1) % 256));
    return m;
}

// A graph that has merged and then dropped one ring, so that its tables,
// logs, pool and free lists already hold room for the next: the merge
// itself is then the only thing that could allocate.
graph_test::graph_ptr roomy_graph() {
    // The 4096 hints size the tables well above what two rings need.
    auto graph = make_graph(4096, 4096);
    merge(graph.get(), ring(1024));
    std::vector<uint32_t> all(256);
    for (uint32_t i = 0; i < 256; ++i) all[i] = i + 1;
    // The nodes are removed with isolated set to false. Recycling then clears the logs and puts
    // every node and edge identifier on the free lists for the next merge to reuse.
    graph_test::remove_nodes(graph.get(), all, false);
    graph_graph_recycle_node_edge_ids(graph.get());
    return graph;
}

// Inside each EXPECT_EXIT the process is forked, so the failing allocator setting and the exit
// code stay local to that block. The first block exits with 0 only if the merge finished,
// validation passes, and edge slot 1024 holds a live record.
TEST(StoreMergeDeathTest, UpTo1024EdgesAllocateNoScratch) {
    // Fail the very next allocation: a merge that allocates ends the process.
    EXPECT_EXIT(
        {
            auto graph = roomy_graph();
            sys_fault_fail_malloc_at(1);
            merge(graph.get(), ring(1024));
            sys_fault_fail_malloc_at(0);
            std::exit(graph_graph_validate(graph.get()) && graph->edges[1024].id == 1024 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // With 1025 edges the merge needs scratch memory. The failed allocation must end the process
    // with exit code 255 before std::exit(0) is reached.
    EXPECT_EXIT(
        {
            auto graph = roomy_graph();
            sys_fault_fail_malloc_at(1);
            merge(graph.get(), ring(1025));
            std::exit(0);
        },
        ::testing::ExitedWithCode(255), "");
}

TEST(StoreMerge, MoreThan1024EdgesMergeLikeFewer) {
    auto small = make_graph();
    auto large = make_graph();
    merge(small.get(), ring(1024));
    // In small, source ids 1000 to 1255 became nodes 1 to 256. Ring edge 1024 runs from 1000 +
    // 1024 % 256 = 1000 to 1001, which in graph terms is node 1 to node 2.
    const graph_graph_edge_t last = edge_record(1, 2);  // ring edge 1024, mapped
    graph_graph_add_edges(small.get(), &last, 1, nullptr, 0);
    merge(large.get(), ring(1025));
    ASSERT_EQ(small->edges.count, large->edges.count);
    for (uint32_t e = 1; e < small->edges.count; ++e) {
        ASSERT_EQ(small->edges[e].from, large->edges[e].from) << e;
        ASSERT_EQ(small->edges[e].to, large->edges[e].to) << e;
    }
    // Lists must match entry by entry, because list order is part of the store's state and not
    // only which edges a list holds.
    for (uint32_t n = 1; n < small->nodes.count; ++n) ASSERT_EQ(list_of(small.get(), n), list_of(large.get(), n));
    EXPECT_EQ(contents(small->added_edges), contents(large->added_edges));
    EXPECT_TRUE(graph_graph_validate(large.get()));
}

}  // namespace
