// The shortcut index's calls as a host meets them: refusals with their
// status and nothing made, cancelling, a second profile over a shared
// layout, what get_info says, the route method's refusal without one, and
// updates after the graph changed.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/graph/support/route_test_support.h"
#include "tests/graph/support/shortcuts_test_support.h"

namespace {

using query_test::edge_spec;
using query_test::test_graph;
using shortcuts_test::shortcuts_ptr;

// A ring of six nodes, one way round, type 1 on every other edge.
void build_ring(test_graph& graph) {
    graph.add_nodes(6);
    std::vector<edge_spec> edges;
    for (uint32_t i = 1; i <= 6; ++i) {
        edge_spec edge;
        edge.from = i;
        // i % 6 + 1 closes the ring: for i = 6 it gives 1, so the last edge runs 6 -> 1 and every
        // node has one edge out and one in.
        edge.to = i % 6 + 1;
        edge.cost = 10;
        // Edges leaving odd nodes (1 -> 2, 3 -> 4, 5 -> 6) get type 1 and the rest type 0; the
        // truck profiles below triple exactly these three.
        edge.type = i % 2;
        edge.directed = true;
        edges.push_back(edge);
    }
    graph.add_edges(edges);
}

graph_graph_shortcuts_info_t info_of(const graph_graph_shortcuts_t* index) {
    // The record starts zeroed and carries its own size, so get_info knows how much of it the
    // caller's build has room for, and any field it leaves unwritten reads as zero.
    graph_graph_shortcuts_info_t info{};
    info.size = sizeof info;
    graph_graph_shortcuts_get_info(index, &info);
    return info;
}

// A shortcut index over the graph's own costs, built on the library's
// threads; `status` as graph_graph_shortcuts_create leaves it.
shortcuts_ptr create_index(const test_graph& graph, int& status) {
    graph_graph_shortcuts_args_t args{};
    args.size = sizeof args;
    args.graph = graph.get();
    status = 1;
    return shortcuts_ptr(graph_graph_shortcuts_create(&args, &status));
}

// Shared with count_progress through the user pointer: it tallies the callbacks and names the
// report at which the build is to be cancelled.
struct progress_count {
    uint64_t calls = 0;
    uint64_t stop_at = 0;  // 0: never
};

// Checks that done climbs 1, 2, 3, one report per phase, with total fixed at 3, and returns false
// (stop) once done equals stop_at; with stop_at 0 it never matches, because the first report
// already has done 1.
bool count_progress(void* user, uint64_t done, uint64_t total) {
    auto* count = static_cast<progress_count*>(user);
    ++count->calls;
    EXPECT_EQ(done, count->calls);
    EXPECT_EQ(total, 3u);
    return done != count->stop_at;
}

TEST(ShortcutsApiTest, RefusalsNameTheirCauseAndMakeNothing) {
    test_graph graph;
    build_ring(graph);
    // Node ids run 1 to 6 as the ring numbers them; each list below breaks one rule a host's order
    // must keep, and fine, the reverse of 1 to 6, keeps them all.
    const std::vector<uint32_t> missing_one = {1, 2, 3, 4, 5};
    const std::vector<uint32_t> twice = {1, 2, 3, 4, 5, 5};
    const std::vector<uint32_t> beyond = {1, 2, 3, 4, 5, 40};
    const std::vector<uint32_t> fine = {6, 5, 4, 3, 2, 1};
    struct refusal {
        const char* what;
        uint32_t size;
        bool graph;
        const std::vector<uint32_t>* order;
        // Kept apart from the vector's size so a case can pass a count of 6 with no order at all.
        uint64_t order_count;
        int status;
    } cases[] = {
        {"short record", GRAPH_GRAPH_SHORTCUTS_ARGS_FIRST_SIZE - 1, true, nullptr, 0, GRAPH_GRAPH_ERROR_ARGUMENT},
        {"no graph", sizeof(graph_graph_shortcuts_args_t), false, nullptr, 0, GRAPH_GRAPH_ERROR_ARGUMENT},
        {"a count without an order", sizeof(graph_graph_shortcuts_args_t), true, nullptr, 6,
         GRAPH_GRAPH_ERROR_ARGUMENT},
        {"an order missing a node", sizeof(graph_graph_shortcuts_args_t), true, &missing_one, 5,
         GRAPH_GRAPH_ERROR_ORDER},
        {"a node ranked twice", sizeof(graph_graph_shortcuts_args_t), true, &twice, 6, GRAPH_GRAPH_ERROR_ORDER},
        {"a node beyond the table", sizeof(graph_graph_shortcuts_args_t), true, &beyond, 6, GRAPH_GRAPH_ERROR_ORDER},
        {"a host's order", sizeof(graph_graph_shortcuts_args_t), true, &fine, 6, GRAPH_GRAPH_OK},
    };
    // Each case fills a fresh record; status must be overwritten with the expected code, and an
    // index comes back exactly when that code is OK.
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        graph_graph_shortcuts_args_t args{};
        args.size = c.size;
        args.graph = c.graph ? graph.get() : nullptr;
        args.order = c.order != nullptr ? c.order->data() : nullptr;
        args.order_count = c.order_count;
        int status = 1;
        const shortcuts_ptr index(graph_graph_shortcuts_create(&args, &status));
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(index != nullptr, c.status == GRAPH_GRAPH_OK);
    }
    // A longer record is read when its tail is zero, refused otherwise.
    struct {
        // The eight bytes after the known record lie inside the size given, so create sees a
        // record longer than the one it defines.
        graph_graph_shortcuts_args_t args;
        uint8_t tail[8];
    } longer{};
    longer.args.size = sizeof longer;
    longer.args.graph = graph.get();
    int status = 1;
    shortcuts_ptr index(graph_graph_shortcuts_create(&longer.args, &status));
    EXPECT_EQ(status, GRAPH_GRAPH_OK);
    // A nonzero byte in that unknown tail asks for something this library cannot do, so the call
    // reports UNSUPPORTED and returns no index.
    longer.tail[3] = 1;
    index.reset(graph_graph_shortcuts_create(&longer.args, &status));
    EXPECT_EQ(status, GRAPH_GRAPH_ERROR_UNSUPPORTED);
    EXPECT_EQ(index, nullptr);
    EXPECT_EQ(graph_graph_shortcuts_create(nullptr, &status), nullptr);
    EXPECT_EQ(status, GRAPH_GRAPH_ERROR_ARGUMENT);
}

TEST(ShortcutsApiTest, ProgressCountsThePhasesAndCancelsAtAny) {
    test_graph graph;
    build_ring(graph);
    // stop_at 0 lets all three phases report; 1 to 3 cancel at the first, second or third report,
    // and the call count then shows no report came after the cancel.
    for (uint64_t stop_at = 0; stop_at <= 3; ++stop_at) {
        SCOPED_TRACE(testing::Message() << "stop at " << stop_at);
        progress_count count;
        count.stop_at = stop_at;
        graph_graph_shortcuts_args_t args{};
        args.size = sizeof args;
        args.graph = graph.get();
        args.progress_fn = count_progress;
        args.progress_user = &count;
        int status = 1;
        const shortcuts_ptr index(graph_graph_shortcuts_create(&args, &status));
        EXPECT_EQ(status, stop_at == 0 ? GRAPH_GRAPH_OK : GRAPH_GRAPH_ERROR_CANCELLED);
        EXPECT_EQ(index != nullptr, stop_at == 0);
        EXPECT_EQ(count.calls, stop_at == 0 ? 3u : stop_at);
    }
}

TEST(ShortcutsApiTest, ASecondProfileSharesTheLayoutUntilTheGraphLosesAnEdge) {
    test_graph graph;
    build_ring(graph);
    int status = 1;
    shortcuts_ptr first = create_index(graph, status);
    ASSERT_EQ(status, GRAPH_GRAPH_OK);
    const graph_graph_shortcuts_info_t before = info_of(first.get());
    EXPECT_EQ(before.current, 1u);
    EXPECT_EQ(before.node_count, 6u);
    EXPECT_GE(before.shortcut_count, 6u);
    EXPECT_GE(before.tree_height, 3u);
    EXPECT_GT(before.bytes, 0u);

    // Type 1 at three times the cost: 1 -> 4 goes 1-2 and 3-4 (type 1, 30
    // each) and 2-3 (10).
    std::vector<int64_t> truck(256, 65536);
    truck[1] = 3 * 65536;
    graph_graph_shortcuts_customize_args_t profile{};
    profile.size = sizeof profile;
    profile.type_cost_scale = truck.data();
    profile.thread_count = 2;
    // Customizing builds a second index that prices the first one's layout with the truck scale.
    shortcuts_ptr second(graph_graph_shortcuts_customize(first.get(), &profile, &status));
    ASSERT_EQ(status, GRAPH_GRAPH_OK);
    first.reset();  // the layout stays with the second
    // Same shortcut count after the first is freed: the second holds the layout itself.
    EXPECT_EQ(info_of(second.get()).shortcut_count, before.shortcut_count);

    auto query = query_test::make_query(graph.get());
    const uint32_t start = 1;
    const uint32_t target = 4;
    graph_graph_query_args_t run{};
    run.start_nodes = &start;
    run.start_count = 1;
    // The run's scale is the one the index was customized with, which is what lets the index serve
    // it.
    run.type_cost_scale = truck.data();
    graph_graph_route_args_t route{};
    route.size = sizeof route;
    route.method = GRAPH_GRAPH_ROUTE_SHORTCUTS;
    route.run = &run;
    route.target_nodes = &target;
    route.target_count = 1;
    route.shortcuts = second.get();
    graph_graph_route_report_t report{};
    report.size = sizeof report;
    graph_graph_query_node_t* table = nullptr;
    ASSERT_EQ(graph_graph_query_run_route(query.get(), &route, &report, &table), GRAPH_GRAPH_OK);
    EXPECT_EQ(report.method, GRAPH_GRAPH_ROUTE_SHORTCUTS);
    // 30 for 1 -> 2, 10 for 2 -> 3 and 30 for 3 -> 4: 70 over three hops.
    EXPECT_EQ(query_test::cost_of(table[target]), 70);
    EXPECT_EQ(table[target].hops, 3);

    // Stored costs are another profile: the run falls back and says so.
    run.type_cost_scale = nullptr;
    // At stored costs 1 -> 4 is three edges of 10, 30, which the truck-priced index cannot give,
    // so the run goes by Dijkstra and names the scale as its reason.
    ASSERT_EQ(graph_graph_query_run_route(query.get(), &route, &report, &table), GRAPH_GRAPH_OK);
    EXPECT_EQ(report.method, GRAPH_GRAPH_ROUTE_DIJKSTRA);
    EXPECT_EQ(report.fallback, GRAPH_GRAPH_FALLBACK_SCALE);
    EXPECT_EQ(query_test::cost_of(table[target]), 30);

    // Without an index the method is refused.
    route.shortcuts = nullptr;
    EXPECT_EQ(graph_graph_query_run_route(query.get(), &route, &report, &table), GRAPH_GRAPH_ERROR_METHOD);

    // Losing any edge makes the index stale: get_info reports it not current, customize refuses it
    // with STALE, and a route through it falls back and says why.
    const uint32_t gone = graph.live_edges().front();
    graph.remove_edges({gone}, false);
    EXPECT_EQ(info_of(second.get()).current, 0u);
    EXPECT_EQ(graph_graph_shortcuts_customize(second.get(), &profile, &status), nullptr);
    EXPECT_EQ(status, GRAPH_GRAPH_ERROR_STALE);
    route.shortcuts = second.get();
    run.type_cost_scale = truck.data();
    ASSERT_EQ(graph_graph_query_run_route(query.get(), &route, &report, &table), GRAPH_GRAPH_OK);
    EXPECT_EQ(report.fallback, GRAPH_GRAPH_FALLBACK_STALE_INDEX);
}

// Runs one update of index against graph, checks its status, and hands back the report for the
// caller to inspect.
graph_graph_index_update_report_t update(graph_graph_shortcuts_t* index, const test_graph& graph, int expect_status) {
    graph_graph_index_update_args_t args{};
    args.size = sizeof args;
    args.graph = graph.get();
    graph_graph_index_update_report_t report{};
    report.size = sizeof report;
    EXPECT_EQ(graph_graph_shortcuts_update(index, &args, &report), expect_status);
    return report;
}

// Cost of the route start -> target through the index, which must serve it.
int64_t shortcut_cost(const test_graph& graph, const graph_graph_shortcuts_t* index, uint32_t start, uint32_t target,
                      const int64_t* scale = nullptr) {
    auto query = query_test::make_query(graph.get());
    graph_graph_query_args_t run{};
    run.start_nodes = &start;
    run.start_count = 1;
    run.type_cost_scale = scale;
    graph_graph_route_args_t route{};
    route.size = sizeof route;
    route.method = GRAPH_GRAPH_ROUTE_SHORTCUTS;
    route.run = &run;
    route.target_nodes = &target;
    route.target_count = 1;
    route.shortcuts = index;
    graph_graph_route_report_t report{};
    report.size = sizeof report;
    graph_graph_query_node_t* table = nullptr;
    EXPECT_EQ(graph_graph_query_run_route(query.get(), &route, &report, &table), GRAPH_GRAPH_OK);
    EXPECT_EQ(report.method, GRAPH_GRAPH_ROUTE_SHORTCUTS);
    EXPECT_EQ(report.fallback, GRAPH_GRAPH_FALLBACK_NONE);
    // A target whose origin is 0 was not reached; such a route is reported as -1 so a test can
    // expect no route.
    return table[target].origin != 0 ? query_test::cost_of(table[target]) : -1;
}

TEST(ShortcutsApiTest, UpdateRefusalsLeaveTheIndexAsItWas) {
    test_graph graph;
    build_ring(graph);
    test_graph other;
    build_ring(other);
    int status = 1;
    shortcuts_ptr index = create_index(graph, status);
    ASSERT_EQ(status, GRAPH_GRAPH_OK);
    // The removal leaves the index stale, so every refusal below can be seen to leave it stale
    // rather than half updated.
    graph.remove_edges({graph.live_edges().front()}, false);

    // beyond lies past the update record; a size of sizeof(padded) makes the library read it, and
    // a nonzero value there is a field it does not know.
    struct padded {
        graph_graph_index_update_args_t args;
        uint64_t beyond;
    };
    struct refusal {
        const char* what;
        bool index;
        uint32_t size;
        const test_graph* graph;
        uint64_t beyond;
        uint32_t report_size;
        int status;
    } cases[] = {
        {"no index", false, sizeof(graph_graph_index_update_args_t), &graph, 0, 48, GRAPH_GRAPH_ERROR_ARGUMENT},
        {"short record", true, GRAPH_GRAPH_INDEX_UPDATE_ARGS_FIRST_SIZE - 1, &graph, 0, 48, GRAPH_GRAPH_ERROR_ARGUMENT},
        {"no graph", true, sizeof(graph_graph_index_update_args_t), nullptr, 0, 48, GRAPH_GRAPH_ERROR_ARGUMENT},
        {"another graph", true, sizeof(graph_graph_index_update_args_t), &other, 0, 48, GRAPH_GRAPH_ERROR_ARGUMENT},
        {"a short report", true, sizeof(graph_graph_index_update_args_t), &graph, 0, 4, GRAPH_GRAPH_ERROR_ARGUMENT},
        {"a field this library lacks", true, sizeof(padded), &graph, 1, 48, GRAPH_GRAPH_ERROR_UNSUPPORTED},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.what);
        padded record{};
        record.args.size = c.size;
        record.args.graph = c.graph != nullptr ? c.graph->get() : nullptr;
        record.beyond = c.beyond;
        graph_graph_index_update_report_t report{};
        report.size = c.report_size;
        EXPECT_EQ(graph_graph_shortcuts_update(c.index ? index.get() : nullptr, &record.args, &report), c.status);
        // After each refusal the index is still not current, so no refused call did any of the
        // update's work.
        EXPECT_EQ(info_of(index.get()).current, 0u);
    }
    // No record at all is refused even though the index is stale.
    EXPECT_EQ(graph_graph_shortcuts_update(index.get(), nullptr, nullptr), GRAPH_GRAPH_ERROR_ARGUMENT);
    // With a record it can read, and no report, the update goes through.
    graph_graph_index_update_args_t args{};
    args.size = sizeof args;
    args.graph = graph.get();
    EXPECT_EQ(graph_graph_shortcuts_update(index.get(), &args, nullptr), GRAPH_GRAPH_OK);
    EXPECT_EQ(info_of(index.get()).current, 1u);
}

TEST(ShortcutsApiTest, UpdatesRepairEachProfileInPlaceAndSayWhatTheyDid) {
    test_graph graph;
    build_ring(graph);
    int status = 1;
    shortcuts_ptr first = create_index(graph, status);
    ASSERT_EQ(status, GRAPH_GRAPH_OK);
    std::vector<int64_t> truck(256, 65536);
    truck[1] = 3 * 65536;
    graph_graph_shortcuts_customize_args_t profile{};
    profile.size = sizeof profile;
    profile.type_cost_scale = truck.data();
    shortcuts_ptr second(graph_graph_shortcuts_customize(first.get(), &profile, &status));
    ASSERT_EQ(status, GRAPH_GRAPH_OK);
    const graph_graph_shortcuts_info_t fresh = info_of(first.get());
    // Before any update the fresh counts, kept from the build, equal the live ones.
    EXPECT_EQ(fresh.fresh_shortcut_count, fresh.shortcut_count);
    EXPECT_EQ(fresh.fresh_tree_height, fresh.tree_height);
    EXPECT_EQ(fresh.updates, 0u);

    // Data words alone change no price.
    const uint32_t some_edge = graph.live_edges().front();
    const uint32_t value = 7;
    // Changing an edge's data word alone leaves every price as it was, so the update finds the
    // index still current.
    graph_graph_update_edge_data(graph.get(), &some_edge, &value, 1);
    EXPECT_EQ(update(first.get(), graph, GRAPH_GRAPH_OK).outcome, GRAPH_GRAPH_UPDATE_CURRENT);

    // 1 -> 4 went round the ring (30); a new one-way edge 1 -> 4 of cost 5
    // and the loss of 2 -> 3 change it, and a new node 7 joins by 4 -> 7.
    const uint32_t two_three = graph.live_edges()[1];
    graph.remove_edges({two_three}, false);
    graph.recycle();
    graph.add_nodes(1);
    edge_spec shortcut;
    shortcut.from = 1;
    shortcut.to = 4;
    shortcut.cost = 5;
    shortcut.directed = true;
    edge_spec joining;
    joining.from = 4;
    joining.to = 7;
    joining.cost = 2;
    joining.directed = true;
    graph.add_edges({shortcut, joining});
    // Removing 2 -> 3, recycling and adding a node with two edges leaves the index stale.
    EXPECT_EQ(info_of(first.get()).current, 0u);

    const graph_graph_index_update_report_t report = update(first.get(), graph, GRAPH_GRAPH_OK);
    EXPECT_EQ(report.outcome, GRAPH_GRAPH_UPDATE_REPAIRED);
    // Three edge changes to read: the removed 2 -> 3 and the two new edges.
    EXPECT_EQ(report.edges_read, 3u);
    EXPECT_GT(report.touched, 0u);
    EXPECT_GT(report.nanoseconds, 0u);
    const graph_graph_shortcuts_info_t repaired = info_of(first.get());
    EXPECT_EQ(repaired.current, 1u);
    EXPECT_GE(repaired.node_count, 7u);  // and the ranks a node moved away from
    EXPECT_EQ(repaired.updates, 1u);
    EXPECT_EQ(repaired.fresh_shortcut_count, fresh.shortcut_count);
    // Shortcut count grows by what the repair added, while the fresh count still holds what the
    // build made.
    EXPECT_EQ(repaired.shortcut_count, fresh.shortcut_count + report.shortcuts_added);
    // 5 by the new direct edge, now cheaper than 30 round the ring.
    EXPECT_EQ(shortcut_cost(graph, first.get(), 1, 4), 5);
    // 1 -> 4 for 5, then 4 -> 7 for 2.
    EXPECT_EQ(shortcut_cost(graph, first.get(), 1, 7), 7);
    EXPECT_EQ(shortcut_cost(graph, first.get(), 2, 3), -1);  // 2 -> 3 is gone, and the ring with it
    // 3 -> 4 -> 5 -> 6 -> 1 -> 2: five ring edges of 10 each.
    EXPECT_EQ(shortcut_cost(graph, first.get(), 3, 2), 50);

    // The second profile kept the layout as it was: stale until its own
    // update, and then priced for trucks.
    EXPECT_EQ(info_of(second.get()).current, 0u);
    EXPECT_EQ(update(second.get(), graph, GRAPH_GRAPH_OK).outcome, GRAPH_GRAPH_UPDATE_REPAIRED);
    EXPECT_EQ(info_of(second.get()).current, 1u);
    // Still 7 for trucks: the route uses only the two new edges, and neither is given type 1.
    EXPECT_EQ(shortcut_cost(graph, second.get(), 1, 7, truck.data()), 7);
    // 3 -> 4, 5 -> 6 and 1 -> 2 are type 1 and tripled; 4 -> 5 and 6 -> 1 stay 10.
    EXPECT_EQ(shortcut_cost(graph, second.get(), 3, 2, truck.data()), 3 * 10 + 10 + 3 * 10 + 10 + 3 * 10);
}

TEST(ShortcutsApiTest, AnUpdateTooFarBehindBuildsAgain) {
    test_graph graph;
    build_ring(graph);
    int status = 1;
    shortcuts_ptr index = create_index(graph, status);
    ASSERT_EQ(status, GRAPH_GRAPH_OK);
    // More edges than the journal keeps for a graph this small.
    std::vector<edge_spec> edges(5000);
    for (uint32_t i = 0; i < edges.size(); ++i) {
        // from and to run through nodes 1 to 6 and include loops such as 1 -> 1; each cost is at
        // least 100, so none beats the ring's edges of 10.
        edges[i].from = 1 + i % 6;
        edges[i].to = 1 + (i / 6) % 6;
        edges[i].cost = 100 + i;
    }
    graph.add_edges(edges);
    const graph_graph_index_update_report_t report = update(index.get(), graph, GRAPH_GRAPH_OK);
    // A rebuild starts the repair count over, hence updates back at 0.
    EXPECT_EQ(report.outcome, GRAPH_GRAPH_UPDATE_REBUILT);
    EXPECT_EQ(info_of(index.get()).current, 1u);
    EXPECT_EQ(info_of(index.get()).updates, 0u);
    // The cheap ring path 1 -> 2 -> 3 -> 4 still wins after the rebuild.
    EXPECT_EQ(shortcut_cost(graph, index.get(), 1, 4), 30);
}

// Removals take away paths the order was cut for: past one in 64 of the
// graph's edges (and 64) since the order was found, an update orders the
// graph again, and the count starts over from there.
TEST(ShortcutsApiTest, ManyRemovalsSinceTheOrderBuildAgain) {
    test_graph graph;
    // A ladder of 2 x 200 nodes: 599 edges, so the 74th removal since the
    // order is one too many.
    constexpr uint32_t kRungs = 200;
    graph.add_nodes(2 * kRungs);
    std::vector<edge_spec> edges;
    for (uint32_t i = 1; i <= kRungs; ++i) {
        // A rung joins i to 200 + i at cost 3; each rail step costs 2; all are two-way.
        edges.push_back({i, kRungs + i, 3, 0, 0, false});
        if (i < kRungs) {
            edges.push_back({i, i + 1, 2, 0, 0, false});
            edges.push_back({kRungs + i, kRungs + i + 1, 2, 0, 0, false});
        }
    }
    // Ids come back in the order given: for each i a rung, then its two rails while i < 200.
    const std::vector<uint32_t> ids = graph.add_edge_ids(edges);
    int status = 1;
    shortcuts_ptr index = create_index(graph, status);
    ASSERT_EQ(status, GRAPH_GRAPH_OK);
    // Every rung but the two end ones, in batches: 73 removals repair, the
    // 74th builds again, and a few more after it repair.
    std::vector<uint32_t> rungs;
    // ids[3 * k] is the rung at k + 1, since each earlier i added three edges; k from 1 to 198
    // takes rungs 2 to 199 and keeps 1 and 200.
    for (uint32_t k = 1; k + 1 < kRungs; ++k) rungs.push_back(ids[3 * k]);
    // Removes one batch of rungs and updates once, returning whether the index was repaired or
    // built again.
    const auto remove_and_update = [&](size_t from, size_t to) {
        graph.remove_edges(std::vector<uint32_t>(rungs.begin() + from, rungs.begin() + to), false);
        return update(index.get(), graph, GRAPH_GRAPH_OK).outcome;
    };
    EXPECT_EQ(remove_and_update(0, 40), GRAPH_GRAPH_UPDATE_REPAIRED);
    EXPECT_EQ(remove_and_update(40, 73), GRAPH_GRAPH_UPDATE_REPAIRED);
    EXPECT_EQ(info_of(index.get()).updates, 2u);
    EXPECT_EQ(remove_and_update(73, 74), GRAPH_GRAPH_UPDATE_REBUILT);
    EXPECT_EQ(info_of(index.get()).updates, 0u);
    // The count restarted at the rebuild, so ten more removals repair again.
    EXPECT_EQ(remove_and_update(74, 84), GRAPH_GRAPH_UPDATE_REPAIRED);
    // Rungs 2 to 85 are gone: across at 50 is down the rails to rung 86
    // and back (36 steps of 2 each way), and across at 2 by rung 1.
    EXPECT_EQ(shortcut_cost(graph, index.get(), 50, kRungs + 50), 2 * 36 * 2 + 3);
    // 2 -> 1 for 2, rung 1 for 3, then 201 -> 202 for 2.
    EXPECT_EQ(shortcut_cost(graph, index.get(), 2, kRungs + 2), 2 + 3 + 2);
}

}  // namespace
