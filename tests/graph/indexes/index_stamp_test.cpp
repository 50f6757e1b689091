// Whether an index is current: the graph counts its changes by kind, and an
// index stamped before a change stays current exactly when it survives
// every kind that moved since.
#include "graph/indexes/index_stamp.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/graph/support/query_test_support.h"

namespace {

using graph::kDataChanged;
using graph::kEdgesAdded;
using graph::kEdgesRemoved;
using query_test::test_graph;

// A path 1 - 2 - 3 - 4 and a node 5 without edges; edges 1, 2, 3.
void add_path(test_graph& graph) {
    // Nodes 1..5; the edges get ids 1, 2 and 3 in the order given.
    graph.add_nodes(5);
    graph.add_edges({{1, 2, 4}, {2, 3, 4}, {3, 4, 4}});
}

struct change_case {
    const char* name;
    std::function<void(test_graph&)> change;
    // A bit mask of the change counters the case must move; 0 means none.
    uint32_t moved;  // the kinds whose count the change moves
};

const change_case kChanges[] = {
    {"nothing", [](test_graph&) {}, 0},
    {"an edge added",
     [](test_graph& g) {
         g.add_edge({1, 4, 9});
     },
     kEdgesAdded},
    {"nodes added", [](test_graph& g) { g.add_nodes(2); }, 0},
    {"merged with an edge",
     [](test_graph& g) {
         graph_graph_node_t node{};
         const graph_graph_edge_t edge{0, 0, 0, 5, 1, 0, 2};
         uint32_t node_id = 0;
         uint32_t edge_id = 0;
         // A merge through graph_graph_add_graph counts as edges added, like a plain add.
         graph_graph_add_graph(g.get(), &node, 1, &node_id, 4, &edge, 1, &edge_id, 4);
     },
     kEdgesAdded},
    {"an edge removed", [](test_graph& g) { g.remove_edges({2}, false); }, kEdgesRemoved},
    {"an edge removed twice over",
     [](test_graph& g) {
         // Naming one edge twice in one call still moves only the removed count.
         g.remove_edges({2, 2}, true);
     },
     kEdgesRemoved},
    {"a removed edge named again",
     [](test_graph& g) {
         g.remove_edges({2}, false);
         // Removing an edge that is already gone moves nothing beyond edges removed.
         g.remove_edges({2}, false);
     },
     kEdgesRemoved},
    {"a node removed with its edges", [](test_graph& g) { g.remove_nodes({2}, false); }, kEdgesRemoved},
    {"a node without edges removed", [](test_graph& g) { g.remove_nodes({5}, false); }, 0},
    {"removals recycled",
     [](test_graph& g) {
         g.remove_nodes({5}, false);
         // Recycling after removing a node that has no edges moves no counter.
         g.recycle();
     },
     0},
    {"edge data changed",
     [](test_graph& g) {
         const uint32_t ids[] = {1};
         const uint32_t values[] = {6};
         graph_graph_update_edge_data(g.get(), ids, values, 1);
     },
     kDataChanged},
    {"node data changed",
     [](test_graph& g) {
         const uint32_t ids[] = {3};
         const uint32_t values[] = {6};
         graph_graph_update_node_data(g.get(), ids, values, 1);
     },
     kDataChanged},
    {"data set to what it was",
     [](test_graph& g) {
         const uint32_t ids[] = {1, 3};
         const uint32_t values[] = {0, 0};
         // Values equal to the stored ones move no counter.
         graph_graph_update_edge_data(g.get(), ids, values, 2);
         graph_graph_update_node_data(g.get(), ids, values, 2);
     },
     0},
};

TEST(IndexStampTest, AnIndexIsStaleExactlyWhenAKindItDoesNotSurviveMoved) {
    for (const change_case& c : kChanges) {
        SCOPED_TRACE(c.name);
        test_graph graph;
        add_path(graph);
        const graph_graph_t& store = *graph.get();
        // Stamped before the change, so it records the counts as they were.
        const graph::index_stamp stamp = graph::stamp_of(store);
        c.change(graph);
        const graph::change_counts& now = store.changes;
        EXPECT_EQ(now.edges_added != stamp.changes.edges_added, (c.moved & kEdgesAdded) != 0);
        EXPECT_EQ(now.edges_removed != stamp.changes.edges_removed, (c.moved & kEdgesRemoved) != 0);
        EXPECT_EQ(now.data_changed != stamp.changes.data_changed, (c.moved & kDataChanged) != 0);
        // The shortening count the graph reports is the same as its edges-added counter.
        EXPECT_EQ(graph_graph_get_shortening_count(graph.get()), now.edges_added);
        // Each mask below 8 takes one combination of the three kinds; for "an edge added" with
        // survives = kEdgesAdded, moved & ~survives is 0, so the index stays current.
        for (uint32_t survives = 0; survives < 8; ++survives) {
            EXPECT_EQ(graph::index_current(stamp, store, survives), (c.moved & ~survives) == 0) << survives;
        }
    }
}

TEST(IndexStampTest, AnotherGraphIsNeverCurrent) {
    test_graph graph;
    test_graph twin;
    add_path(graph);
    add_path(twin);
    const graph::index_stamp stamp = graph::stamp_of(*graph.get());
    EXPECT_TRUE(graph::index_current(stamp, *graph.get(), 0));
    // Even surviving every kind, a stamp does not carry over to a twin graph with the same counts.
    EXPECT_FALSE(graph::index_current(stamp, *twin.get(), kEdgesAdded | kEdgesRemoved | kDataChanged));
}

}  // namespace
