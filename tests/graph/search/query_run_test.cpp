// Query runs on small hand-made graphs: each rule of the search, the order
// in which hooks are asked, the frontier's tie-breaking and heap_index, and
// what happens with negative or overflowing costs.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "graph/search/query_object.h"
#include "tests/graph/support/query_test_support.h"

namespace {

using query_test::cost_of;
using query_test::edge_spec;
using query_test::run_spec;
using query_test::test_graph;

struct expected_record {
    uint32_t node;
    int64_t cost;
    uint32_t via_edge;
    uint32_t origin;
    uint16_t hops;
};
// Shorthand for a record that must read as unreached (all zero).
expected_record unreached(uint32_t node) { return {node, 0, 0, 0, 0}; }

// Checks cost, entering edge, origin and hops of one record.
void expect_record(const graph_graph_query_node_t& record, const expected_record& e) {
    SCOPED_TRACE(testing::Message() << "node " << e.node);
    EXPECT_EQ(cost_of(record), e.cost);
    EXPECT_EQ(record.via_edge, e.via_edge);
    EXPECT_EQ(record.origin, e.origin);
    EXPECT_EQ(record.hops, e.hops);
}

// Edge hook keyed by the edge's data: 1 bars (true, -1), 2 keeps at 9
// after returning false, 3 sets 7 and returns true.
bool scripted_edge_hook(void*, const graph_graph_edge_t* edge, int64_t* step, const graph_graph_query_args_t*) {
    switch (edge->data) {
        case 1:
            *step = -1;
            return true;
        case 2:
            *step = 9;
            return false;
        case 3:
            *step = 7;
            return true;
        default:
            return false;
    }
}

// Node hook: data 1 bars the node when seeded, data 2 adds 100 on entry
// over an edge.
bool scripted_node_hook(void*, const graph_graph_node_t* node, const graph_graph_edge_t* edge, int64_t* extra,
                        const graph_graph_query_args_t*) {
    if (node->data == 1 && edge == nullptr) *extra = -1;
    if (node->data == 2 && edge != nullptr) *extra = 100;
    return true;
}

// A path 1 - 2 - 3 with costs 4 and 6, used by several cases.
void path_of_three(test_graph& graph) {
    graph.add_nodes(3);
    graph.add_edges({{1, 2, 4}, {2, 3, 6}});
}

// Graphs of one edge between nodes 1 and 2, or of one loop at node 1.
std::function<void(test_graph&)> two_nodes(edge_spec edge) {
    return [edge](test_graph& g) {
        g.add_nodes(2);
        g.add_edge(edge);
    };
}
std::function<void(test_graph&)> one_node(edge_spec edge) {
    return [edge](test_graph& g) {
        g.add_nodes(1);
        g.add_edge(edge);
    };
}

std::vector<int64_t> scale_with(uint32_t type, int64_t factor) {
    std::vector<int64_t> scale(256, 65536);
    scale[type] = factor;
    return scale;
}

struct run_case {
    const char* name;
    std::function<void(test_graph&)> build;
    run_spec run;
    std::vector<expected_record> expect;
};

constexpr int64_t kNoLimit = GRAPH_GRAPH_QUERY_NO_LIMIT;

const run_case kRunCases[] = {
    {"no start nodes", path_of_three, {}, {unreached(1), unreached(2), unreached(3)}},
    {"single start", path_of_three, {{1}}, {{1, 0, 0, 1, 0}, {2, 4, 1, 1, 1}, {3, 10, 2, 1, 2}}},
    {"start listed twice, cheaper second", path_of_three, {{3, 3}, {5, 3}}, {{3, 3, 0, 3, 0}, {1, 13, 1, 3, 2}}},
    {"start listed twice, cheaper first", path_of_three, {{3, 3}, {3, 5}}, {{3, 3, 0, 3, 0}}},
    {"start cost above the limit is skipped",
     path_of_three,
     {{1, 3}, {0, 11}, 10},
     {{1, 0, 0, 1, 0}, {3, 10, 2, 1, 2}}},
    {"path cost equal to the limit is kept", path_of_three, {{1}, {}, 10}, {{3, 10, 2, 1, 2}}},
    {"path cost above the limit is not", path_of_three, {{1}, {}, 9}, {{2, 4, 1, 1, 1}, unreached(3)}},
    {"negative limit means none",
     [](test_graph& g) {
         g.add_nodes(3);
         g.add_edges({{1, 2, kNoLimit}, {2, 3, 1}});
     },
     {{1}, {}, -5},
     {{2, kNoLimit, 1, 1, 1}, unreached(3)}},
    {"zero limit means none",
     [](test_graph& g) {
         g.add_nodes(3);
         g.add_edges({{1, 2, kNoLimit - 1}, {2, 3, 1}});
     },
     {{1}, {}, 0},
     {{3, kNoLimit, 2, 1, 2}}},
    {"scale 0 bars the type", two_nodes({1, 2, 3, 5}), {{1}, {}, 0, scale_with(5, 0)}, {unreached(2)}},
    {"negative scale bars the type", two_nodes({1, 2, 3, 5}), {{1}, {}, 0, scale_with(5, -65536)}, {unreached(2)}},
    {"scale 1.0 keeps the cost", two_nodes({1, 2, 3, 5}), {{1}, {}, 0, scale_with(5, 65536)}, {{2, 3, 1, 1, 1}}},
    {"scale 0.5 rounds toward zero", two_nodes({1, 2, 3, 5}), {{1}, {}, 0, scale_with(5, 32768)}, {{2, 1, 1, 1, 1}}},
    {"scale 0.5 rounds a negative cost toward zero",
     two_nodes({1, 2, -3, 5}),
     {{1}, {}, 0, scale_with(5, 32768)},
     {{2, -1, 1, 1, 1}}},
    {"directed edge forward", two_nodes({1, 2, 1, 0, 0, true}), {{1}}, {{2, 1, 1, 1, 1}}},
    {"directed edge not backward", two_nodes({1, 2, 1, 0, 0, true}), {{2}}, {unreached(1)}},
    {"reverse follows a directed edge backward",
     two_nodes({1, 2, 1, 0, 0, true}),
     {{2}, {}, 0, {}, nullptr, nullptr, true},
     {{1, 1, 1, 2, 1}}},
    {"reverse does not follow it forward",
     two_nodes({1, 2, 1, 0, 0, true}),
     {{1}, {}, 0, {}, nullptr, nullptr, true},
     {unreached(2)}},
    {"undirected edge both ways in reverse",
     two_nodes({1, 2, 1}),
     {{2}, {}, 0, {}, nullptr, nullptr, true},
     {{1, 1, 1, 2, 1}}},
    {"edge hook bars with true and -1",
     two_nodes({1, 2, 3, 0, 1}),
     {{1}, {}, 0, {}, scripted_edge_hook},
     {unreached(2)}},
    {"edge hook keeps 9 after returning false",
     two_nodes({1, 2, 3, 0, 2}),
     {{1}, {}, 0, {}, scripted_edge_hook},
     {{2, 9, 1, 1, 1}}},
    {"edge hook sets 7 and returns true",
     two_nodes({1, 2, 3, 0, 3}),
     {{1}, {}, 0, {}, scripted_edge_hook},
     {{2, 7, 1, 1, 1}}},
    {"edge hook is not asked for data 0",
     two_nodes({1, 2, 3}),
     {{1}, {}, 0, {}, scripted_edge_hook},
     {{2, 3, 1, 1, 1}}},
    {"barred start node is still reached over an edge",
     [](test_graph& g) {
         g.add_nodes(1);
         g.add_nodes(1, 1);
         g.add_edge({1, 2, 5});
     },
     {{2, 1}, {}, 0, {}, nullptr, scripted_node_hook},
     {{2, 5, 1, 1, 1}}},
    {"node hook adds its extra cost",
     [](test_graph& g) {
         g.add_nodes(1);
         g.add_nodes(1, 2);
         g.add_edge({1, 2, 5});
     },
     {{1}, {}, 0, {}, nullptr, scripted_node_hook},
     {{2, 105, 1, 1, 1}}},
    {"node hook is asked before the limit",
     [](test_graph& g) {
         g.add_nodes(1);
         g.add_nodes(1, 2);
         g.add_edge({1, 2, 5});
     },
     {{1}, {}, 104, {}, nullptr, scripted_node_hook},
     {unreached(2)}},
    {"equal costs keep the first path found",
     [](test_graph& g) {
         g.add_nodes(4);
         g.add_edges({{1, 2, 1}, {1, 3, 1}, {2, 4, 1}, {3, 4, 1}});
     },
     {{1}},
     {{4, 2, 3, 1, 2}}},
    {"cheaper start node names the origin",
     [](test_graph& g) {
         g.add_nodes(3);
         g.add_edges({{1, 2, 5}, {3, 2, 2}});
     },
     {{1, 3}},
     {{2, 2, 2, 3, 1}}},
    {"start costs move the meeting point",
     [](test_graph& g) {
         g.add_nodes(3);
         g.add_edges({{1, 2, 5}, {3, 2, 2}});
     },
     {{1, 3}, {0, 4}},
     {{2, 5, 1, 1, 1}, {3, 4, 0, 3, 0}}},
    {"unreachable node stays zero",
     [](test_graph& g) {
         g.add_nodes(3);
         g.add_edge({1, 2, 1});
     },
     {{1}},
     {unreached(3)}},
    {"loop edge never lowers its node", one_node({1, 1, 0}), {{1}}, {{1, 0, 0, 1, 0}}},
    {"start node 0 and nodes beyond the table are skipped",
     path_of_three,
     {{0, 99, 2}},
     {{2, 0, 0, 2, 0}, {1, 4, 1, 2, 1}}},
};

TEST(QueryRunTest, Cases) {
    for (const run_case& c : kRunCases) {
        SCOPED_TRACE(c.name);
        test_graph graph;
        c.build(graph);
        auto query = query_test::make_query(graph.get());
        const auto table = query_test::run_query(query.get(), graph, c.run);
        for (const expected_record& e : c.expect) {
            expect_record(table[e.node], e);
            if (e.origin == 0) {
                EXPECT_EQ(table[e.node].heap_index, 0) << "node " << e.node;
            }
        }
        EXPECT_EQ(query->max_cost, c.run.max_cost > 0 ? c.run.max_cost : kNoLimit);
        EXPECT_EQ(query->ahead.frontier.count, 1u);
    }
}

// ---- what hooks can observe ------------------------------------------------

struct call_log {
    std::vector<std::string> calls;
};

bool logging_edge_hook(void* user, const graph_graph_edge_t* edge, int64_t* step, const graph_graph_query_args_t*) {
    static_cast<call_log*>(user)->calls.push_back("edge " + std::to_string(edge->id) + " at " + std::to_string(*step));
    return false;
}

bool logging_node_hook(void* user, const graph_graph_node_t* node, const graph_graph_edge_t* edge, int64_t* extra,
                       const graph_graph_query_args_t*) {
    static_cast<call_log*>(user)->calls.push_back("node " + std::to_string(node->id) + " by " +
                                                  std::to_string(edge == nullptr ? 0 : edge->id));
    *extra = 50;
    return true;
}

TEST(QueryRunTest, HooksAreAskedInOrder) {
    test_graph graph;
    graph.add_nodes(4, 1);  // data 1: the node hook is asked for every node
    graph.add_edges({
        {1, 2, 10, 1, 1},        // edge 1: type 1 is scaled to 0.5 first, then the hook sees 5
        {3, 1, 10, 0, 1, true},  // edge 2: directed into 1: hook asked, then skipped by direction
        {1, 4, 10, 2, 1},        // edge 3: type 2 has scale 0: no hook call at all
        {1, 1, 10, 0, 1},        // edge 4: a loop, listed twice at node 1
    });
    call_log log;
    run_spec spec{{1}, {}, 110, scale_with(2, 0)};
    spec.scale[1] = 32768;
    spec.edge_fn = logging_edge_hook;
    spec.node_fn = logging_node_hook;
    graph_graph_query_args_t args = query_test::args_for(spec);
    args.edge_user = &log;
    args.node_user = &log;
    graph_graph_query_run(query_test::make_query(graph.get()).get(), &args, nullptr);
    // Node 1 is seeded at 0 + 50. Node 2 is entered at 50 + 5 + 50 = 105;
    // the loop offers node 1 110, no better. From node 2, edge 1 offers
    // node 1 160, beyond the limit, and the node hook is asked first.
    const std::vector<std::string> expected = {
        "node 1 by 0", "edge 1 at 5",  "node 2 by 1", "edge 2 at 10", "edge 4 at 10",
        "node 1 by 4", "edge 4 at 10", "node 1 by 4", "edge 1 at 5",  "node 1 by 1",
    };
    EXPECT_EQ(log.calls, expected);
}

TEST(QueryRunTest, NoHookCallWithoutDataWords) {
    test_graph graph;
    graph.add_nodes(3);
    graph.add_edges({{1, 2, 1}, {2, 3, 1}});
    call_log log;
    run_spec spec{{1}};
    spec.edge_fn = logging_edge_hook;
    spec.node_fn = logging_node_hook;
    graph_graph_query_args_t args = query_test::args_for(spec);
    args.edge_user = &log;
    args.node_user = &log;
    graph_graph_query_node_t* table = nullptr;
    auto query = query_test::make_query(graph.get());
    graph_graph_query_run(query.get(), &args, &table);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(cost_of(table[3]), 2);
}

// ---- frontier order and heap_index -----------------------------------------

TEST(QueryRunTest, PoppedRecordsKeepTheirLastPosition) {
    // Star: leaves with costs 3, 1, 2 wait together; each popped record keeps
    // the frontier size at its pop as heap_index.
    test_graph graph;
    graph.add_nodes(4);
    graph.add_edges({{1, 2, 3}, {1, 3, 1}, {1, 4, 2}});
    auto query = query_test::make_query(graph.get());
    const auto table = query_test::run_query(query.get(), graph, run_spec{{1}});
    EXPECT_EQ(table[1].heap_index, 1);
    EXPECT_EQ(table[3].heap_index, 3);
    EXPECT_EQ(table[4].heap_index, 2);
    EXPECT_EQ(table[2].heap_index, 1);
}

TEST(QueryRunTest, HopsCountInSixteenBits) {
    constexpr uint32_t kEdges = 65536;
    test_graph graph;
    graph.add_nodes(kEdges + 1);
    std::vector<edge_spec> edges;
    for (uint32_t i = 1; i <= kEdges; ++i) edges.push_back({i, i + 1, 1});
    graph.add_edges(edges);
    auto query = query_test::make_query(graph.get());
    const auto table = query_test::run_query(query.get(), graph, run_spec{{1}});
    EXPECT_EQ(cost_of(table[kEdges + 1]), kEdges);
    EXPECT_EQ(table[kEdges + 1].hops, 0);
    EXPECT_EQ(table[kEdges].hops, 65535);
}

TEST(QueryRunTest, ResultCellAndContinueOnAnIdleQuery) {
    test_graph graph;
    path_of_three(graph);
    auto query = query_test::make_query(graph.get());
    const run_spec spec{{1}};
    const graph_graph_query_args_t args = query_test::args_for(spec);
    graph_graph_query_node_t* from_run = nullptr;
    graph_graph_query_run(query.get(), &args, &from_run);
    graph_graph_query_node_t* from_get = nullptr;
    graph_graph_query_get_result(query.get(), &from_get);
    EXPECT_EQ(from_run, from_get);
    ASSERT_NE(from_run, nullptr);

    // Between runs the frontier holds only its sentinel: continuing changes
    // nothing.
    const std::vector<graph_graph_query_node_t> before(from_run, from_run + graph.node_slots());
    graph_graph_query_continue_query(query.get(), &args);
    EXPECT_EQ(std::memcmp(before.data(), from_run, before.size() * sizeof(before[0])), 0);
}

// ---- negative steps and overflow ---------------------------------------------

struct extreme_case {
    const char* name;
    std::function<void(test_graph&)> build;
    run_spec run;
    std::vector<expected_record> expect;
};

constexpr int64_t kMax = INT64_MAX;
constexpr int64_t kMin = INT64_MIN;

const extreme_case kExtremeCases[] = {
    // Node 2 is reached at -5 and then offers node 1 a path at -10; node 1
    // already left the frontier and keeps its start record.
    {"negative edge back to a popped start", two_nodes({1, 2, -5}), {{1}}, {{1, 0, 0, 1, 0}, {2, -5, 1, 1, 1}}},
    // A negative cycle would lower its nodes forever; the search ends.
    {"negative cycle terminates",
     [](test_graph& g) {
         g.add_nodes(3);
         g.add_edges({{1, 2, 1}, {2, 3, -4}, {3, 1, 1}});
     },
     {{1}},
     {{1, 0, 0, 1, 0}, {2, 1, 1, 1, 1}, {3, -3, 2, 1, 2}}},
    // Node 3 is popped at 2 and lowers node 4 to -9 over a negative edge;
    // node 4 then offers node 3 -20 while node 5 still waits, which must
    // neither touch node 3 nor disturb node 5.
    {"lowering a popped record leaves the frontier intact",
     [](test_graph& g) {
         g.add_nodes(5);
         g.add_edges({{1, 3, 2}, {1, 4, 3}, {4, 3, -11}, {1, 5, 20}, {3, 5, 1}});
     },
     {{1}},
     {{3, 2, 1, 1, 1}, {4, -9, 3, 1, 2}, {5, 3, 5, 1, 2}}},
    {"sum beyond the range saturates", two_nodes({1, 2, kMax}), {{1}, {10}, kMax}, {{2, kMax, 1, 1, 1}}},
    {"saturated sum is beyond the default limit", two_nodes({1, 2, kMax}), {{1}, {10}}, {unreached(2)}},
    {"sum below the range saturates", two_nodes({1, 2, -1}), {{1}, {kMin}}, {{2, kMin, 1, 1, 1}}},
    {"scaled cost beyond the range saturates",
     [](test_graph& g) {
         g.add_nodes(2);
         g.add_edge({1, 2, int64_t{1} << 62});
     },
     {{1}, {}, kMax, scale_with(0, 4 * 65536)},
     {{2, kMax, 1, 1, 1}}},
    {"scaled cost exact when only the product overflows",
     [](test_graph& g) {
         g.add_nodes(2);
         g.add_edge({1, 2, int64_t{1} << 50});
     },
     {{1}, {}, 0, scale_with(0, int64_t{1} << 20)},
     {{2, int64_t{1} << 54, 1, 1, 1}}},
};

TEST(QueryRunTest, NegativeAndOverflowingCosts) {
    for (const extreme_case& c : kExtremeCases) {
        SCOPED_TRACE(c.name);
        test_graph graph;
        c.build(graph);
        auto query = query_test::make_query(graph.get());
        const auto table = query_test::run_query(query.get(), graph, c.run);
        for (const expected_record& e : c.expect) expect_record(table[e.node], e);
        EXPECT_EQ(query->ahead.frontier.count, 1u);
        for (uint32_t n = 0; n < query->ahead.positions.count; ++n) ASSERT_EQ(query->ahead.positions.data[n], 0u) << n;
    }
}

}  // namespace
