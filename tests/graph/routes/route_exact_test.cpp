// Small graphs on which a goal-directed search that trusts too much gives a
// wrong cost: an edge hook that lowers a step the search never looks at,
// a caller's bound below zero at a target, and landmark cells that dropped
// low bits. Routes, tables and batches must all answer what a full run
// answers.
#include <gtest/gtest.h>

#include <vector>

#include "tests/graph/support/route_test_support.h"

namespace {

using query_test::edge_spec;
using query_test::test_graph;
using route_test::route_call;
using route_test::route_case;

// The step of an edge whose data is 1 costs nothing: cheaper than its
// stored cost, which no bound built from stored costs can foresee.
bool free_when_marked(void*, const graph_graph_edge_t* edge, int64_t* step, const graph_graph_query_args_t*) {
    if (edge->data == 1) *step = 0;
    return true;
}

// Only raises: a marked edge costs 5 more.
bool dearer_when_marked(void*, const graph_graph_edge_t* edge, int64_t* step, const graph_graph_query_args_t*) {
    if (edge->data == 1) *step += 5;
    return true;
}

struct answer {
    int status;
    bool reached;
    int64_t cost;
    graph_graph_route_report_t report;
};

answer route(const test_graph& graph, const graph_graph_query_args_t& run, uint32_t target, uint32_t method,
             uint32_t flags, const graph_graph_landmarks_t* index, graph_graph_potential_fn potential_fn = nullptr,
             void* potential_user = nullptr) {
    auto query = query_test::make_query(graph.get());
    graph_graph_route_args_t args{};
    args.size = sizeof args;
    args.method = method;
    args.flags = flags;
    args.run = &run;
    args.target_nodes = &target;
    args.target_count = 1;
    args.landmarks = index;
    args.potential_fn = potential_fn;
    args.potential_user = potential_user;
    answer out{};
    out.report.size = sizeof out.report;
    graph_graph_query_node_t* table = nullptr;
    out.status = graph_graph_query_run_route(query.get(), &args, &out.report, &table);
    if (out.status == GRAPH_GRAPH_OK) {
        out.reached = table[target].origin != 0;
        out.cost = table[target].cost;
    }
    return out;
}

// The cost a 1 x 1 table and a one-pair batch give, with the index.
std::pair<int64_t, int64_t> table_and_batch(const test_graph& graph, const graph_graph_query_args_t& run,
                                            uint32_t target, uint32_t flags, const graph_graph_landmarks_t* index) {
    int64_t cell = 0;
    graph_graph_table_args_t table{};
    table.size = sizeof table;
    table.thread_count = 1;
    table.graph = graph.get();
    table.run = &run;
    table.target_nodes = &target;
    table.target_count = 1;
    table.landmarks = index;
    table.costs = &cell;
    table.flags = flags;
    EXPECT_EQ(graph_graph_table_run(&table, nullptr), GRAPH_GRAPH_OK);

    const uint32_t pair[2] = {run.start_nodes[0], target};
    graph_graph_batch_args_t batch_args{};
    batch_args.size = sizeof batch_args;
    batch_args.thread_count = 1;
    batch_args.graph = graph.get();
    batch_args.run = &run;
    batch_args.pairs = pair;
    batch_args.pair_count = 1;
    batch_args.landmarks = index;
    batch_args.flags = flags;
    int status = -100;
    graph_graph_batch_t* batch = graph_graph_batch_run(&batch_args, &status);
    EXPECT_EQ(status, GRAPH_GRAPH_OK);
    int64_t paired = -1;
    if (batch != nullptr) {
        graph_graph_batch_result_t result{};
        result.size = sizeof result;
        graph_graph_batch_get_result(batch, &result);
        paired = result.costs[0];
        graph_graph_batch_destroy(batch);
    }
    return {cell, paired};
}

// s-a 10, a-t 10, s-b 1, b-t 1000 with data 1, every edge undirected: the
// cheap way is through b once the hook frees b-t, an edge a landmark search
// from s towards t has no reason to look at.
struct hook_lowers_fixture {
    test_graph graph;
    uint32_t s = 0, a = 0, t = 0, b = 0;
    hook_lowers_fixture() {
        s = graph.add_nodes(4);
        a = s + 1;
        t = s + 2;
        b = s + 3;
        graph.add_edges({{s, a, 10}, {a, t, 10}, {s, b, 1}, {b, t, 1000, 0, 1}});
    }
};

TEST(RouteExactTest, AnEdgeHookThatLowersAStepKeepsTheIndexOutUnlessThePromiseIsGiven) {
    hook_lowers_fixture f;
    auto index = route_test::build_landmarks(f.graph, {});
    ASSERT_NE(index, nullptr);
    for (const bool reverse : {false, true}) {
        for (const int64_t limit : {int64_t{0}, int64_t{5}}) {
            SCOPED_TRACE(testing::Message() << (reverse ? "reverse" : "forward") << ", limit " << limit);
            const uint32_t from = reverse ? f.t : f.s;
            const uint32_t to = reverse ? f.s : f.t;
            graph_graph_query_args_t run{};
            run.start_nodes = &from;
            run.start_count = 1;
            run.max_cost = limit;
            run.edge_fn = free_when_marked;
            run.reverse = reverse ? 1 : 0;

            const answer automatic = route(f.graph, run, to, GRAPH_GRAPH_ROUTE_AUTO, 0, index.get());
            ASSERT_EQ(automatic.status, GRAPH_GRAPH_OK);
            EXPECT_TRUE(automatic.reached);
            EXPECT_EQ(automatic.cost, 1);
            EXPECT_EQ(automatic.report.method, GRAPH_GRAPH_ROUTE_DIJKSTRA);
            EXPECT_EQ(automatic.report.fallback, GRAPH_GRAPH_FALLBACK_HOOKS);

            EXPECT_EQ(route(f.graph, run, to, GRAPH_GRAPH_ROUTE_LANDMARKS, 0, index.get()).status,
                      GRAPH_GRAPH_ERROR_METHOD);
            EXPECT_EQ(route(f.graph, run, to, GRAPH_GRAPH_ROUTE_BIDIRECTIONAL, 0, index.get()).status,
                      GRAPH_GRAPH_ERROR_METHOD);

            const auto [cell, paired] = table_and_batch(f.graph, run, to, 0, index.get());
            EXPECT_EQ(cell, 1);
            EXPECT_EQ(paired, 1);
        }
    }
}

TEST(RouteExactTest, AHookThatOnlyRaisesRunsWithTheIndexUnderThePromise) {
    hook_lowers_fixture f;
    auto index = route_test::build_landmarks(f.graph, {});
    ASSERT_NE(index, nullptr);
    graph_graph_query_args_t run{};
    run.start_nodes = &f.s;
    run.start_count = 1;
    run.edge_fn = dearer_when_marked;
    // s-a-t costs 20; s-b-t 1 + 1005.
    for (const uint32_t method : {GRAPH_GRAPH_ROUTE_AUTO, GRAPH_GRAPH_ROUTE_LANDMARKS}) {
        const answer promised = route(f.graph, run, f.t, method, GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER, index.get());
        ASSERT_EQ(promised.status, GRAPH_GRAPH_OK);
        EXPECT_EQ(promised.cost, 20);
        EXPECT_EQ(promised.report.method, GRAPH_GRAPH_ROUTE_LANDMARKS);
        EXPECT_EQ(promised.report.fallback, GRAPH_GRAPH_FALLBACK_NONE);
    }
    const auto [cell, paired] = table_and_batch(f.graph, run, f.t, GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER, index.get());
    EXPECT_EQ(cell, 20);
    EXPECT_EQ(paired, 20);
}

// A node hook only adds to a path or bars it: it never needs the promise.
TEST(RouteExactTest, ANodeHookAloneKeepsTheIndex) {
    hook_lowers_fixture f;
    auto index = route_test::build_landmarks(f.graph, {});
    graph_graph_query_args_t run{};
    run.start_nodes = &f.s;
    run.start_count = 1;
    run.node_fn = query_test::rule_node_hook;
    const answer answered = route(f.graph, run, f.t, GRAPH_GRAPH_ROUTE_AUTO, 0, index.get());
    ASSERT_EQ(answered.status, GRAPH_GRAPH_OK);
    EXPECT_EQ(answered.report.method, GRAPH_GRAPH_ROUTE_LANDMARKS);
    EXPECT_EQ(answered.cost, 20);
}

// A bound the caller gives may be anything up to the true cost, negative
// values included; at a target it is taken as 0.
struct negative_bound {
    uint32_t target;
    int64_t at_target;
    int64_t elsewhere;
};

int64_t negative_potential(void* user, uint32_t node) {
    const auto* bound = static_cast<const negative_bound*>(user);
    return node == bound->target ? bound->at_target : bound->elsewhere;
}

TEST(RouteExactTest, ACallersBoundBelowZeroNeverEndsTheSearchEarly) {
    // s->t 10, s->a 1, a->t 1.
    test_graph graph;
    const uint32_t s = graph.add_nodes(3);
    const uint32_t t = s + 1;
    const uint32_t a = s + 2;
    graph.add_edges({{s, t, 10, 0, 0, true}, {s, a, 1, 0, 0, true}, {a, t, 1, 0, 0, true}});
    const negative_bound cases[] = {{t, -100, 0}, {t, -100, -100}, {t, 0, -7}, {t, INT64_MIN, INT64_MIN}};
    for (const negative_bound& bound : cases) {
        SCOPED_TRACE(testing::Message() << "bound " << bound.at_target << " at the target, " << bound.elsewhere
                                        << " elsewhere");
        graph_graph_query_args_t run{};
        run.start_nodes = &s;
        run.start_count = 1;
        for (const uint32_t method : {GRAPH_GRAPH_ROUTE_AUTO, GRAPH_GRAPH_ROUTE_POTENTIAL}) {
            negative_bound user = bound;
            const answer answered = route(graph, run, t, method, 0, nullptr, negative_potential, &user);
            ASSERT_EQ(answered.status, GRAPH_GRAPH_OK);
            EXPECT_EQ(answered.report.method, GRAPH_GRAPH_ROUTE_POTENTIAL);
            EXPECT_EQ(answered.cost, 2);
        }
    }
}

// L-t 2^40, t-X 5631, X-A 1, A-S 50, S-B 0, B-X 100, all undirected: with
// one landmark at L its costs pass 32 bits and the cells drop low bits.
// From S the way to t is S-A-X-t, 5682; S-B-X-t costs 5731.
TEST(RouteExactTest, LandmarkCellsThatDroppedLowBitsStillGiveExactCosts) {
    test_graph graph;
    const uint32_t l = graph.add_nodes(6);
    const uint32_t t = l + 1, x = l + 2, a = l + 3, s = l + 4, b = l + 5;
    graph.add_edges({{l, t, int64_t{1} << 40}, {t, x, 5631}, {x, a, 1}, {a, s, 50}, {s, b, 0}, {b, x, 100}});
    auto index = route_test::build_landmarks(graph, {}, 1, 1, 0);
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(route_test::info_of(index.get()).landmark_count, 1u);
    for (const bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "reverse" : "forward");
        const uint32_t from = reverse ? t : s;
        const uint32_t to = reverse ? s : t;
        graph_graph_query_args_t run{};
        run.start_nodes = &from;
        run.start_count = 1;
        run.reverse = reverse ? 1 : 0;
        const struct {
            uint32_t asked;
            uint32_t ran;
        } methods[] = {{GRAPH_GRAPH_ROUTE_AUTO, GRAPH_GRAPH_ROUTE_LANDMARKS},
                       {GRAPH_GRAPH_ROUTE_LANDMARKS, GRAPH_GRAPH_ROUTE_LANDMARKS},
                       {GRAPH_GRAPH_ROUTE_BIDIRECTIONAL, GRAPH_GRAPH_ROUTE_BIDIRECTIONAL}};
        for (const auto& method : methods) {
            SCOPED_TRACE(testing::Message() << "method " << method.asked);
            const answer answered = route(graph, run, to, method.asked, 0, index.get());
            ASSERT_EQ(answered.status, GRAPH_GRAPH_OK);
            EXPECT_EQ(answered.cost, 5682);
            EXPECT_EQ(answered.report.method, method.ran);
            EXPECT_EQ(answered.report.fallback, GRAPH_GRAPH_FALLBACK_NONE);
        }
        const auto [cell, paired] = table_and_batch(graph, run, to, 0, index.get());
        EXPECT_EQ(cell, 5682);
        EXPECT_EQ(paired, 5682);
    }
}

}  // namespace
