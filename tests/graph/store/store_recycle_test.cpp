// The recycle-callback registry and the recycle: what the callbacks see,
// the order identifiers come back in, and which logs keep their storage.
#include <gtest/gtest.h>

#include "tests/graph/support/store_test_support.h"

namespace {

using graph_test::add_edge;
using graph_test::add_nodes;
using graph_test::contents;
using graph_test::make_graph;
using graph_test::remove_edges;
using graph_test::remove_nodes;
using V = std::vector<uint32_t>;

// What one callback call saw, copied out of the record.
struct Seen {
    // Tag passed in the callback registration; users_called narrows it to 32 bits to compare with
    // V.
    uint64_t user;
    // Kept only for its address, so CallbacksSeeEveryLogInOneRecord can check that every callback
    // in one recycle got the same record.
    const graph_graph_recycle_info_t* record;
    graph_graph_t* graph;
    // Copied during the call so the checks can still read them after the recycle has emptied the
    // graph's logs.
    V added_nodes, added_edges, removed_nodes, removed_edges, changed_nodes, changed_edges, touched_nodes;
};
// Global because a callback is a plain function plus a uint64_t user value, with no other way back
// to the test; SetUp clears it.
std::vector<Seen> g_seen;

// A zero count gives an empty vector without reading ids, so the copy does not depend on an empty
// log's pointer.
V list(const uint32_t* ids, uint64_t count) { return count == 0 ? V{} : V(ids, ids + count); }

void record_call(uint64_t user, const graph_graph_recycle_info_t* info) {
    g_seen.push_back(
        Seen{user, info, info->graph, list(info->added_nodes, info->added_node_count),
             list(info->added_edges, info->added_edge_count), list(info->removed_nodes, info->removed_node_count),
             list(info->removed_edges, info->removed_edge_count), list(info->changed_nodes, info->changed_node_count),
             list(info->changed_edges, info->changed_edge_count), list(info->touched_nodes, info->touched_node_count)});
}
// Offsets the user by 1000 so its entries differ from record_call's; registered with user 8 it
// shows up as 1008.
void other_call(uint64_t user, const graph_graph_recycle_info_t* info) { record_call(user + 1000, info); }

class Recycle : public ::testing::Test {
  protected:
    void SetUp() override {
        g_seen.clear();
        graph_ = make_graph();
    }
    // Passes the vector's data and size straight through, so an empty list registers nothing.
    void add_callbacks(std::vector<graph_graph_recycle_callback_t> callbacks) {
        graph_graph_add_recycle_callbacks(graph_.get(), callbacks.data(), callbacks.size());
    }
    void remove_callbacks(std::vector<graph_graph_recycle_callback_t> callbacks) {
        graph_graph_remove_recycle_callbacks(graph_.get(), callbacks.data(), callbacks.size());
    }
    // Returns users in call order, which is registry order within one recycle.
    V users_called() {
        V users;
        for (const Seen& s : g_seen) users.push_back(static_cast<uint32_t>(s.user));
        return users;
    }
    graph_test::graph_ptr graph_;
};

// The first recycle has empty logs and must not call. After one add, the first recycle reports it
// and the second finds the logs empty again, so the total is one call.
TEST_F(Recycle, NothingChangedCallsNothing) {
    add_callbacks({{record_call, 1}});
    graph_graph_recycle_node_edge_ids(graph_.get());
    EXPECT_TRUE(g_seen.empty());
    add_nodes(graph_.get(), 1);
    graph_graph_recycle_node_edge_ids(graph_.get());
    graph_graph_recycle_node_edge_ids(graph_.get());
    EXPECT_EQ(g_seen.size(), 1u);
}

// Nodes 1 to 4 with edges 1 (1-2), 2 (2-3) and 3 (3-4); the first recycle clears those additions
// from the logs.
TEST_F(Recycle, CallbacksSeeEveryLogInOneRecord) {
    add_nodes(graph_.get(), 4);
    add_edge(graph_.get(), 1, 2);
    add_edge(graph_.get(), 2, 3);
    add_edge(graph_.get(), 3, 4);
    graph_graph_recycle_node_edge_ids(graph_.get());  // no callbacks yet: just empties the logs
    add_callbacks({{record_call, 7}, {other_call, 8}});

    add_nodes(graph_.get(), 1);    // 5
    add_edge(graph_.get(), 5, 4);  // 4
    const uint32_t ids[] = {3, 5, 3};
    const uint32_t values[] = {11, 12, 13};
    // Node 3 is logged twice because the second value differs from the first, and node 5 once.
    graph_graph_update_node_data(graph_.get(), ids, values, 3);
    graph_graph_update_edge_data(graph_.get(), ids + 1, values, 1);  // edge 5 does not exist
    graph_graph_update_edge_data(graph_.get(), ids, values, 1);      // edge 3
    // Removing node 2 removes edges 1 and 2 and touches 1, 2 and 3. That leaves node 1 bare, so it
    // is removed before 2. Node 3 keeps edge 3.
    remove_nodes(graph_.get(), {2}, true);
    graph_graph_recycle_node_edge_ids(graph_.get());

    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(users_called(), (V{7, 1008}));
    // A single record built for the recycle is handed to each registered callback.
    EXPECT_EQ(g_seen[0].record, g_seen[1].record);  // built once for all callbacks
    for (const Seen& s : g_seen) {
        EXPECT_EQ(s.graph, graph_.get());
        EXPECT_EQ(s.added_nodes, (V{5}));
        EXPECT_EQ(s.added_edges, (V{4}));
        EXPECT_EQ(s.removed_nodes, (V{1, 2}));
        EXPECT_EQ(s.removed_edges, (V{1, 2}));
        EXPECT_EQ(s.changed_nodes, (V{3, 5, 3}));
        EXPECT_EQ(s.changed_edges, (V{3}));
        EXPECT_EQ(s.touched_nodes, (V{1, 2, 3}));
    }
    for (const auto* log : {&graph_->added_nodes, &graph_->added_edges, &graph_->removed_nodes, &graph_->removed_edges,
                            &graph_->changed_nodes, &graph_->changed_edges, &graph_->touched_nodes}) {
        EXPECT_EQ(log->count, 0u);
    }
    // Nodes 3, 4 and 5 and edges 3 and 4 remain live.
    EXPECT_EQ(graph_->node_ids.live_count, 3u);
    EXPECT_EQ(graph_->edge_ids.live_count, 2u);
    // Node 3 is touched again in the new cycle, so it is logged again.
    remove_edges(graph_.get(), {3}, false);
    // Edge 3 joins 3 and 4, so both ends go into the fresh touched log.
    EXPECT_EQ(contents(graph_->touched_nodes), (V{3, 4}));
    EXPECT_TRUE(graph_graph_validate(graph_.get()));
}

TEST_F(Recycle, OnlyDataUpdatesAreReported) {
    add_callbacks({{record_call, 1}});
    add_nodes(graph_.get(), 2);
    graph_graph_recycle_node_edge_ids(graph_.get());
    // Drops the report of the add_nodes cycle so only the update's recycle is checked.
    g_seen.clear();
    const uint32_t id = 2, value = 9;
    graph_graph_update_node_data(graph_.get(), &id, &value, 1);
    graph_graph_recycle_node_edge_ids(graph_.get());
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].changed_nodes, (V{2}));
    EXPECT_TRUE(g_seen[0].added_nodes.empty());
    EXPECT_TRUE(g_seen[0].removed_nodes.empty());
    // A data change logs only changed_nodes and not touched_nodes.
    EXPECT_TRUE(g_seen[0].touched_nodes.empty());
    EXPECT_EQ(graph_->changed_nodes.count, 0u);
}

TEST_F(Recycle, IdentifiersComeBackLastInFirstOut) {
    add_nodes(graph_.get(), 10);
    // After this recycle, 1 is the only free identifier.
    remove_nodes(graph_.get(), {1}, false);
    graph_graph_recycle_node_edge_ids(graph_.get());
    // Identifiers 3, 5 and 9 stay pending until the next recycle, so only 1 can be issued.
    remove_nodes(graph_.get(), {3, 5, 9}, false);
    EXPECT_EQ(add_nodes(graph_.get(), 1), (V{1}));  // 3, 5, 9 wait for the recycle
    remove_nodes(graph_.get(), {1}, false);
    // Releases 3, 5, 9 and then 1 in removal order. Issuing pops the last released first, giving
    // 1, 9, 5 and 3, then a new 11.
    graph_graph_recycle_node_edge_ids(graph_.get());
    EXPECT_EQ(add_nodes(graph_.get(), 5), (V{1, 9, 5, 3, 11}));
}

TEST_F(Recycle, RegistryAddsCopiesAndRemovesEveryMatch) {
    // Duplicate entries are kept and called in insertion order.
    add_callbacks({{record_call, 1}, {record_call, 2}, {record_call, 3}, {record_call, 1}});
    // A match needs both the function and the user to be equal.
    remove_callbacks({{other_call, 2}, {record_call, 4}});  // fn or user differ: nothing goes
    add_nodes(graph_.get(), 1);
    graph_graph_recycle_node_edge_ids(graph_.get());
    EXPECT_EQ(users_called(), (V{1, 2, 3, 1}));

    g_seen.clear();
    // From [1, 2, 3, 1], the first match at index 0 takes the last entry 1, giving [1, 2, 3]. That
    // entry matches again and takes 3, giving [3, 2].
    remove_callbacks({{record_call, 1}});  // both copies; the last entry fills each hole
    add_nodes(graph_.get(), 1);
    graph_graph_recycle_node_edge_ids(graph_.get());
    EXPECT_EQ(users_called(), (V{3, 2}));
    EXPECT_EQ(graph_->recycle_callbacks.capacity, 8u);  // storage stays
    // A null array with a zero count leaves the registry unchanged.
    graph_graph_add_recycle_callbacks(graph_.get(), nullptr, 0);
    graph_graph_remove_recycle_callbacks(graph_.get(), nullptr, 0);
    EXPECT_EQ(graph_->recycle_callbacks.count, 2u);
}

TEST_F(Recycle, RemovingTheFirstMovesTheLastToTheFront) {
    add_callbacks({{record_call, 1}, {record_call, 2}, {record_call, 3}});
    // From [1, 2, 3], removing index 0 moves 3 into its place and gives [3, 2].
    remove_callbacks({{record_call, 1}});
    add_nodes(graph_.get(), 1);
    graph_graph_recycle_node_edge_ids(graph_.get());
    EXPECT_EQ(users_called(), (V{3, 2}));
}

TEST_F(Recycle, LargeLogsGiveTheirStorageBack) {
    // 1024 nodes at once size added_nodes exactly at the threshold; the
    // edges grow added_edges and touched_nodes beyond it.
    add_nodes(graph_.get(), 1024);
    ASSERT_EQ(graph_->added_nodes.capacity, 1024u);
    std::vector<graph_graph_edge_t> edges;
    // The modulus makes a ring, so edge 1024 runs from node 1024 back to node 1.
    for (uint32_t i = 1; i <= 1024; ++i) edges.push_back(graph_test::edge_record(i, i % 1024 + 1));
    edges.push_back(graph_test::edge_record(1, 3));  // 1025 edges at once
    graph_graph_add_edges(graph_.get(), edges.data(), edges.size(), nullptr, 0);
    graph_graph_recycle_node_edge_ids(graph_.get());
    // The recycle keeps a log whose capacity is exactly 1024 but frees one that has grown beyond
    // it.
    EXPECT_NE(graph_->added_nodes.data, nullptr);
    EXPECT_EQ(graph_->added_nodes.capacity, 1024u);
    EXPECT_EQ(graph_->added_edges.data, nullptr);
    EXPECT_EQ(graph_->added_edges.capacity, 0u);

    std::vector<uint32_t> all;
    for (uint32_t e = 1; e <= 1025; ++e) all.push_back(e);
    // Removing the edges without isolated removal fills removed_edges and touched_nodes past the
    // threshold.
    remove_edges(graph_.get(), all, false);
    ASSERT_GT(graph_->touched_nodes.capacity, 1024u);
    ASSERT_GT(graph_->removed_edges.capacity, 1024u);
    graph_graph_recycle_node_edge_ids(graph_.get());
    // Unlike the other logs, touched_nodes keeps its storage and is only reset to count 0.
    EXPECT_NE(graph_->touched_nodes.data, nullptr);  // kept whatever its size
    EXPECT_EQ(graph_->touched_nodes.count, 0u);
    EXPECT_EQ(graph_->removed_edges.data, nullptr);
    // Edges 1 to 1025 are released in order, so the last one, 1025, heads the free list.
    EXPECT_EQ(graph_->edge_ids.free_head, 1025u);
}

// A callback that tries to change the graph or its registry is refused.
graph_graph_t* g_target = nullptr;
// Each call is made while a recycle is running and must have no effect. The callback then records
// with user 99, to show it ran to the end.
void meddle(uint64_t, const graph_graph_recycle_info_t* info) {
    graph_graph_t* graph = g_target;
    const uint32_t one = 1, value = 77;
    const graph_graph_node_t node{};
    const graph_graph_edge_t edge = graph_test::edge_record(1, 2);
    const graph_graph_recycle_callback_t callback{record_call, 5};
    graph_graph_add_nodes(graph, &node, 1, nullptr, 0);
    graph_graph_add_edges(graph, &edge, 1, nullptr, 0);
    graph_graph_remove_nodes(graph, &one, 1, 4, true);
    graph_graph_remove_edges(graph, &one, 1, 4, true);
    graph_graph_update_node_data(graph, &one, &value, 1);
    graph_graph_update_edge_data(graph, &one, &value, 1);
    graph_graph_add_graph(graph, &node, 1, nullptr, 0, &edge, 1, nullptr, 0);
    graph_graph_add_recycle_callbacks(graph, &callback, 1);
    graph_graph_remove_recycle_callbacks(graph, &callback, 1);
    graph_graph_recycle_node_edge_ids(graph);
    graph_graph_destroy(graph);
    record_call(99, info);
}

TEST_F(Recycle, CallbackCannotChangeTheGraph) {
    add_nodes(graph_.get(), 3);
    add_edge(graph_.get(), 1, 2);
    add_edge(graph_.get(), 2, 3);
    remove_nodes(graph_.get(), {3}, false);
    g_target = graph_.get();
    // meddle runs first, so record_call shows whether meddle's calls altered the shared record.
    add_callbacks({{meddle, 0}, {record_call, 1}});
    graph_graph_recycle_node_edge_ids(graph_.get());
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(users_called(), (V{99, 1}));
    for (const Seen& s : g_seen) {  // the second callback sees what the first saw
        EXPECT_EQ(s.added_nodes, (V{1, 2, 3}));
        // meddle's refused data update never reaches changed_nodes.
        EXPECT_EQ(s.removed_nodes, (V{3}));
        EXPECT_EQ(s.changed_nodes, V{});
    }
    // Slot 0 plus nodes 1 to 3 and edge 1 remain. Removing node 3 took edge 2, and meddle's
    // additions and removals were refused.
    EXPECT_EQ(graph_->nodes.count, 4u);
    EXPECT_EQ(graph_->edges.count, 3u);
    EXPECT_EQ(graph_->nodes[1].data, 0u);
    EXPECT_EQ(graph_->edges[1].id, 1u);
    // The registry is also locked during the recycle.
    EXPECT_EQ(graph_->recycle_callbacks.count, 2u);
    for (const auto* log : {&graph_->added_nodes, &graph_->removed_nodes, &graph_->changed_nodes}) {
        EXPECT_EQ(log->count, 0u);
    }
    EXPECT_TRUE(graph_graph_validate(graph_.get()));
    // Once the recycle is over the graph takes changes again.
    remove_callbacks({{meddle, 0}});
    // Node 3, released by this recycle, is the first identifier issued afterwards.
    EXPECT_EQ(add_nodes(graph_.get(), 1), (V{3}));
}

}  // namespace
