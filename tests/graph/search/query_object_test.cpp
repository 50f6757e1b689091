// Query objects: creation state, destroy, get_result and refresh.
#include "graph/search/query_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/graph/support/query_test_support.h"

namespace {

using query_test::cost_of;
using query_test::edge_spec;
using query_test::run_spec;
using query_test::test_graph;

// Tests query objects from creation through refresh. A fresh query holds one frontier entry in
// room for eight and no records, and get_result gives null until a table exists.
// graph_graph_query_refresh clears a node's record when the node is in the reset list, or when it
// is a check node entered over an edge in the removed list. It also grows the table to the graph's
// node slots, and it returns true when any record was cleared or added. RefreshTest rebuilds the
// same star and run for each case, and compares each record byte for byte against that run's
// snapshot.
TEST(QueryObjectTest, CreatedQueryHoldsOnlyTheSentinel) {
    test_graph graph;
    graph.add_nodes(3);
    auto query = query_test::make_query(graph.get());
    EXPECT_EQ(query->graph, graph.get());
    EXPECT_EQ(query->max_cost, 0);
    EXPECT_EQ(query->ahead.frontier.count, 1u);
    EXPECT_EQ(query->ahead.frontier.capacity, 8u);
    EXPECT_EQ(query->ahead.records.count, 0u);
    EXPECT_EQ(query->ahead.records.capacity, 0u);
    // The pointer starts non-null, so the check below proves get_result wrote null rather than
    // leaving the pointer as it was.
    graph_graph_query_node_t* table = reinterpret_cast<graph_graph_query_node_t*>(&graph);
    graph_graph_query_get_result(query.get(), &table);
    EXPECT_EQ(table, nullptr);
}

// Passes as long as destroying null returns without touching memory.
TEST(QueryObjectTest, DestroyAcceptsNull) { graph_graph_query_destroy(nullptr); }

// A star around node 1: 1-2 (edge 1), 1-3 (edge 2), 2-4 (edge 3); node 5 is
// unreachable. Run from node 1, every case starts from the same table.
class RefreshTest : public testing::Test {
  protected:
    void SetUp() override { rebuild(); }

    void rebuild() {
        // The query keeps a pointer to its graph, so it goes first and never refers to a graph
        // already freed.
        query_.reset();
        graph_ = std::make_unique<test_graph>();
        graph_->add_nodes(5);
        graph_->add_edges({{1, 2, 1}, {1, 3, 1}, {2, 4, 1}});
        query_ = query_test::make_query(graph_->get());
        // The snapshot that unchanged() compares against; refresh only ever edits the query's own
        // table, never this copy.
        before_ = query_test::run_query(query_.get(), *graph_, run_spec{{1}});
    }

    const graph_graph_query_node_t* table() const {
        graph_graph_query_node_t* result = nullptr;
        graph_graph_query_get_result(query_.get(), &result);
        return result;
    }
    // A cleared record must read as all zero bytes, the same as a slot that was never reached.
    bool is_zero(uint32_t node) const {
        const graph_graph_query_node_t zero{};
        return std::memcmp(&table()[node], &zero, sizeof zero) == 0;
    }
    bool unchanged(uint32_t node) const { return std::memcmp(&table()[node], &before_[node], sizeof before_[0]) == 0; }

    std::unique_ptr<test_graph> graph_;
    query_test::query_ptr query_;
    std::vector<graph_graph_query_node_t> before_;
};

struct refresh_case {
    const char* name;
    std::vector<uint32_t> reset_nodes;
    std::vector<uint32_t> removed_edges;
    std::vector<uint32_t> check_nodes;
    bool result;
    // Each node not listed here must match the snapshot exactly, slot 0 included.
    std::vector<uint32_t> cleared;  // every other record stays as it was
};

// Worked case: removing edge 3 (2-4) and checking node 4 clears node 4, which was entered over
// that edge, so the result is true. Removing edge 2 (1-3) instead leaves node 4 as it was, since
// node 4 was entered over edge 3. Node 1, the start, was entered over no edge, so a 0 in a removed
// list never clears it. Reset 77 and check 88 lie past the six slots and are skipped.
const refresh_case kRefreshCases[] = {
    {"three empty lists", {}, {}, {}, false, {}},
    {"reset of a reached node", {2}, {}, {}, true, {2}},
    {"reset of an unreached node", {5}, {}, {}, false, {}},
    {"check node entered over a removed edge", {}, {3}, {4}, true, {4}},
    {"check node entered over a kept edge", {}, {2}, {4}, false, {}},
    {"start node is never cleared by a check", {}, {1, 2}, {1}, false, {}},
    {"removed edges without check nodes", {}, {1, 2, 3}, {}, false, {}},
    // More removed edges than a plain scan handles: the set answers.
    {"long removed list", {}, {100, 0, 3, 200, 300, 400, 500, 600, 700, 800, 1, 900}, {1, 2, 3, 4, 5}, true, {2, 4}},
    {"long removed list without a match", {}, {100, 200, 300, 400, 500, 600, 700, 800, 900}, {2, 3, 4}, false, {}},
    {"identifiers beyond the table are skipped", {77}, {1}, {88, 2}, true, {2}},
    {"reset and check together", {3}, {1}, {2, 4}, true, {2, 3}},
};

TEST_F(RefreshTest, Cases) {
    for (const refresh_case& c : kRefreshCases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the untouched run, because refresh changes the table in place.
        rebuild();
        const bool result =
            graph_graph_query_refresh(query_.get(), c.reset_nodes.data(), c.reset_nodes.size(), c.removed_edges.data(),
                                      c.removed_edges.size(), c.check_nodes.data(), c.check_nodes.size());
        EXPECT_EQ(result, c.result);
        for (uint32_t n = 0; n < graph_->node_slots(); ++n) {
            const bool cleared = std::find(c.cleared.begin(), c.cleared.end(), n) != c.cleared.end();
            EXPECT_TRUE(cleared ? is_zero(n) : unchanged(n)) << "node " << n;
        }
    }
}

// Refresh clears the record itself but not what was reached through it.
TEST_F(RefreshTest, ClearsOnlyTheNamedRecords) {
    const uint32_t removed[] = {1};
    const uint32_t check[] = {2};
    EXPECT_TRUE(graph_graph_query_refresh(query_.get(), nullptr, 0, removed, 1, check, 1));
    EXPECT_TRUE(is_zero(2));
    // Node 4 was reached through node 2 and keeps its record, since refresh does not follow what
    // was reached through a cleared node.
    EXPECT_TRUE(unchanged(4));
}

TEST_F(RefreshTest, NewNodeSlotsReadAsUnreached) {
    graph_->add_nodes(2);
    // Nothing is cleared, yet the call returns true because two slots were added.
    EXPECT_TRUE(graph_graph_query_refresh(query_.get(), nullptr, 0, nullptr, 0, nullptr, 0));
    EXPECT_EQ(query_->ahead.records.count, graph_->node_slots());
    EXPECT_TRUE(is_zero(6));
    EXPECT_TRUE(is_zero(7));
    for (uint32_t n = 0; n <= 5; ++n) EXPECT_TRUE(unchanged(n)) << n;
    // The second call has no slots to add and nothing to clear, so it returns false.
    EXPECT_FALSE(graph_graph_query_refresh(query_.get(), nullptr, 0, nullptr, 0, nullptr, 0));
}

TEST(QueryObjectTest, RefreshBeforeAnyRunSizesTheTableExactly) {
    test_graph graph;
    graph.add_nodes(9);
    auto query = query_test::make_query(graph.get());
    // Nine nodes plus slot 0 make ten records, and both count and capacity are ten, with no spare
    // room.
    EXPECT_TRUE(graph_graph_query_refresh(query.get(), nullptr, 0, nullptr, 0, nullptr, 0));
    EXPECT_EQ(query->ahead.records.count, 10u);
    EXPECT_EQ(query->ahead.records.capacity, 10u);
    graph_graph_query_node_t* table = nullptr;
    graph_graph_query_get_result(query.get(), &table);
    ASSERT_NE(table, nullptr);
    const std::vector<graph_graph_query_node_t> zeros(10);
    EXPECT_EQ(std::memcmp(table, zeros.data(), 10 * sizeof(zeros[0])), 0);
}

// The removed-edge set answers exactly as the plain scan does, on lists
// long and short, with duplicates and identifiers that collide in the set.
TEST(QueryObjectTest, RefreshMatchesAPlainScan) {
    // A fixed seed makes each of the 40 rounds repeat exactly.
    std::mt19937_64 random(11);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        test_graph graph;
        const uint32_t node_count = 60;
        graph.add_nodes(node_count);
        std::vector<edge_spec> edges;
        for (uint32_t i = 0; i < 150; ++i) {
            edges.push_back({1 + static_cast<uint32_t>(random() % node_count),
                             1 + static_cast<uint32_t>(random() % node_count), static_cast<int64_t>(random() % 9)});
        }
        graph.add_edges(edges);
        auto query = query_test::make_query(graph.get());
        const auto before = query_test::run_query(query.get(), graph, run_spec{{1, 2}});
        // Removed identifiers reach 159, beyond the 150 edges. Check nodes range over 0..60, which
        // covers every slot of the 61-slot table.
        std::vector<uint32_t> removed(random() % 40), check(random() % 70);
        for (auto& e : removed) e = static_cast<uint32_t>(random() % 160);
        for (auto& n : check) n = static_cast<uint32_t>(random() % (node_count + 1));

        // A plain model of refresh: clear a check node only if it was entered over an edge and
        // that edge appears anywhere in the removed list. Duplicate entries change nothing.
        std::vector<graph_graph_query_node_t> expected = before;
        bool expected_result = false;
        for (const uint32_t n : check) {
            if (expected[n].via_edge == 0) continue;
            if (std::find(removed.begin(), removed.end(), expected[n].via_edge) == removed.end()) continue;
            expected[n] = {};
            expected_result = true;
        }
        EXPECT_EQ(graph_graph_query_refresh(query.get(), nullptr, 0, removed.data(), removed.size(), check.data(),
                                            check.size()),
                  expected_result);
        graph_graph_query_node_t* table = nullptr;
        graph_graph_query_get_result(query.get(), &table);
        EXPECT_EQ(std::memcmp(table, expected.data(), expected.size() * sizeof(expected[0])), 0);
    }
}

// A run after a refresh that grew and cleared the table reads exactly as a
// fresh query's run.
TEST(QueryObjectTest, RunAfterRefreshMatchesAFreshQuery) {
    test_graph graph;
    graph.add_nodes(6);
    graph.add_edges({{1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 5, 1}, {5, 6, 1}});
    auto query = query_test::make_query(graph.get());
    query_test::run_query(query.get(), graph, run_spec{{1}});
    const uint32_t reset[] = {3};
    // Resetting node 3 and then growing the table leaves stale and new slots side by side, and the
    // run below must treat both as unreached.
    graph_graph_query_refresh(query.get(), reset, 1, nullptr, 0, nullptr, 0);
    graph.add_nodes(3);
    graph.add_edge({6, 7, 1});
    graph_graph_query_refresh(query.get(), nullptr, 0, nullptr, 0, nullptr, 0);
    const run_spec limited{{6}, {}, 2};
    const auto table = query_test::run_query(query.get(), graph, limited);
    auto fresh = query_test::make_query(graph.get());
    const auto fresh_table = query_test::run_query(fresh.get(), graph, limited);
    // The two tables match byte for byte, so nothing from the first run survives into the second.
    EXPECT_EQ(std::memcmp(table.data(), fresh_table.data(), table.size() * sizeof(table[0])), 0);
    EXPECT_EQ(cost_of(table[7]), 1);
    // Node 1 was reached in the first run from node 1, but in this run it reads as not entered
    // over any node.
    EXPECT_EQ(table[1].origin, 0u);
}

}  // namespace
