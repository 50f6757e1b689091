// The shortcut index on random graphs that change between runs: routes
// (SHORTCUTS and AUTO), tables and batches over an index that is current
// (fresh, or repaired in place by an update after the changes),
// stale after added or removed edges, customized for another profile, or
// built over a negative step, each compared with full runs of the same
// record on the graph as it is then. A run either uses the index and gives
// the full run's costs, with paths along live edges, or falls back and says
// why.
//
// GRAPH_SHORTCUT_SEEDS=N runs N seeds instead of the default.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <set>

#include "tests/graph/support/route_test_support.h"
#include "tests/graph/support/shortcuts_test_support.h"
#include "tests/graph/support/splitmix.h"
#include "tests/graph/support/table_test_support.h"

namespace {

using query_test::edge_spec;
using query_test::run_spec;
using query_test::test_graph;
using route_test::route_case;
using shortcuts_test::shortcuts_ptr;

// Runs the index answered, so that the test can tell it was not trivial.
struct served_counts {
    // Each count rises only when expected_problem gives NONE for that run, so it counts runs the
    // index was expected to answer, not runs that merely passed.
    uint64_t routes = 0;
    uint64_t tables = 0;
    uint64_t repairs = 0;  // updates that repaired a stale index in place
    uint64_t batches = 0;
};
// Shared by every seed and never reset, so the totals checked at the end of the test cover the
// whole sweep.
served_counts served;

// Each call advances `state` through splitmix, so a seed fixes the whole sequence of choices in a
// run.
struct rng {
    uint64_t state;
    uint64_t operator()() { return graph_test::splitmix(state); }
    // below(0) gives 0 rather than taking a remainder by zero; otherwise it is the next draw
    // modulo n, in [0, n).
    uint64_t below(uint64_t n) { return n == 0 ? 0 : (*this)() % n; }
    // True when below(n) is 0, about once in n draws; one_in(1) is always true.
    bool one_in(uint64_t n) { return below(n) == 0; }
};

// Fills all 256 type factors with 65536 and overwrites the first ones in order. 65536 is the unit
// factor, as negative_under's cost * factor / 65536 shows, so scale_of({65536, 32768}) halves type
// 1 costs only.
std::vector<int64_t> scale_of(std::initializer_list<int64_t> first_types) {
    std::vector<int64_t> scale(256, 65536);
    std::copy(first_types.begin(), first_types.end(), scale.begin());
    return scale;
}

// Profiles: stored costs (null), a cheaper type, a barred type, a scale
// that rounds.
const std::vector<std::vector<int64_t>>& profiles() {
    // Static, so the profile numbers kept in index_state stay valid for the whole test. An empty
    // profile is passed as a null scale. In the last profile, type 0 at 21845 turns a cost of 3
    // into 3 * 21845 / 65536 = 65535 / 65536, which is 0 under integer division.
    static const std::vector<std::vector<int64_t>> all = {
        {}, scale_of({65536, 32768}), scale_of({65536, 65536, 131072, 0}), scale_of({21845, 98304})};
    return all;
}

// Types are 0 to 3, so only the first four factors of a profile ever matter. One edge in eight
// costs 0, the rest cost 1 to 60, and none is negative, so negative steps come only from run_seed.
edge_spec random_edge(rng& random, uint32_t from, uint32_t to) {
    edge_spec edge;
    edge.from = from;
    edge.to = to;
    edge.cost = random.one_in(8) ? 0 : 1 + static_cast<int64_t>(random.below(60));
    edge.type = static_cast<uint32_t>(random.below(4));
    edge.data = random.one_in(4) ? 1 + static_cast<uint32_t>(random.below(20)) : 0;
    edge.directed = random.one_in(4);
    return edge;
}

// Returns 0 when no node is live. Node ids start at 1, so callers take 0 to mean there is nothing
// to pick.
uint32_t pick_live(rng& random, const test_graph& graph) {
    const std::vector<uint32_t> live = graph.live_nodes();
    return live.empty() ? 0 : live[random.below(live.size())];
}

// A grid with a few random chords, or random endpoints with loops,
// parallel edges and several components.
void build_graph(rng& random, test_graph& graph) {
    // Edges are gathered first and added in one call.
    std::vector<edge_spec> edges;
    if (random.one_in(2)) {
        const auto width = 2 + static_cast<uint32_t>(random.below(12));
        const auto height = 2 + static_cast<uint32_t>(random.below(10));
        graph.add_nodes(width * height);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                // Row-major ids from 1: with width 4, (x 1, y 2) is node 10, its right neighbour
                // is 11 and its lower one is 14.
                const uint32_t n = 1 + y * width + x;
                if (x + 1 < width) edges.push_back(random_edge(random, n, n + 1));
                if (y + 1 < height) edges.push_back(random_edge(random, n, n + width));
            }
        }
        // Zero to five chords. Their two ends may be the same node.
        for (uint64_t i = random.below(6); i > 0; --i) {
            const auto a = 1 + static_cast<uint32_t>(random.below(width * height));
            const auto b = 1 + static_cast<uint32_t>(random.below(width * height));
            edges.push_back(random_edge(random, a, b));
        }
    } else {
        // The count of edges may be zero, which is why the add at the end is guarded.
        const auto count = 1 + static_cast<uint32_t>(random.below(120));
        graph.add_nodes(count);
        for (uint64_t i = random.below(3 * uint64_t{count}); i > 0; --i) {
            const auto a = 1 + static_cast<uint32_t>(random.below(count));
            const uint32_t b = random.one_in(15) ? a : 1 + static_cast<uint32_t>(random.below(count));
            edges.push_back(random_edge(random, a, b));
            // Pushes a copy of the edge just built, which gives a parallel edge with the same
            // ends, cost and type.
            if (random.one_in(8)) edges.push_back(edges.back());
        }
    }
    if (!edges.empty()) graph.add_edges(edges);
}

// ---- changes ------------------------------------------------------------

void change_graph(rng& random, test_graph& graph) {
    // Five kinds of change, each drawn with the same odds.
    switch (random.below(5)) {
        case 0: {  // edges added
            std::vector<edge_spec> edges;
            for (uint64_t i = 1 + random.below(4); i > 0; --i) {
                const uint32_t a = pick_live(random, graph);
                const uint32_t b = pick_live(random, graph);
                // Only a needs checking: b is 0 exactly when a is, since both come from the same
                // set of live nodes. If the graph is empty, the edges gathered so far are dropped
                // along with the recycle step.
                if (a == 0) return;
                edges.push_back(random_edge(random, a, b));
            }
            graph.add_edges(edges);
            break;
        }
        case 1: {  // edges removed
            std::vector<uint32_t> live = graph.live_edges();
            // A Fisher–Yates shuffle, so the one to four edges kept are a uniform choice among the
            // live ones.
            for (size_t i = live.size(); i > 1; --i) std::swap(live[i - 1], live[random.below(i)]);
            live.resize(std::min<size_t>(live.size(), 1 + random.below(4)));
            if (!live.empty()) graph.remove_edges(live, random.one_in(2));
            break;
        }
        case 2: {  // data words
            const std::vector<uint32_t> live = graph.live_edges();
            if (live.empty()) return;
            const uint32_t e = live[random.below(live.size())];
            const auto value = static_cast<uint32_t>(random.below(20));
            // The test's own copy of the edge is changed too, so full runs and walk_back see the
            // same data word as the library does. Edge ids start at 1, hence e - 1.
            graph.edges[e - 1].data = value;
            graph_graph_update_edge_data(graph.get(), &e, &value, 1);
            break;
        }
        case 3:  // a node with no edge
            graph.add_nodes(1);
            break;
        default: {  // a node and its edges
            const uint32_t n = pick_live(random, graph);
            if (n != 0) graph.remove_nodes({n}, false);
            break;
        }
    }
    if (random.one_in(3)) graph.recycle();
}

// ---- the index as the test tracks it -----------------------------------------

struct index_state {
    // What the test expects of the index. `profile` is a position in profiles(), not a scale of
    // its own.
    shortcuts_ptr index;
    size_t profile = 0;
    bool stale = false;     // edges added or removed since the layout
    bool negative = false;  // a negative step under the profile at customization
};

// Loops are skipped, and so are types whose factor is 0 or below. A -3 edge counts at factor
// 65536, but at 21845 it becomes -65535 / 65536, which truncates to 0 and is not negative.
bool negative_under(const test_graph& graph, const std::vector<int64_t>& profile) {
    for (const edge_spec& edge : graph.edges) {
        if (!edge.live || edge.from == edge.to) continue;
        const int64_t factor = profile.empty() ? 65536 : profile[edge.type];
        if (factor > 0 && edge.cost * factor / 65536 < 0) return true;
    }
    return false;
}

shortcuts_ptr build_index(rng& random, const test_graph& graph, const std::vector<int64_t>& profile) {
    graph_graph_shortcuts_args_t args{};
    args.size = sizeof args;
    args.graph = graph.get();
    args.type_cost_scale = profile.empty() ? nullptr : profile.data();
    // One to three builder threads, so that a multi-threaded build must give the same answers as a
    // single-threaded one.
    args.thread_count = 1 + static_cast<uint32_t>(random.below(3));
    std::vector<uint32_t> order;
    if (random.one_in(4)) {
        // A host's order: any ranking of the live nodes must be exact too.
        order = graph.live_nodes();
        // The same Fisher–Yates shuffle as in change_graph. `order` must outlive the create call
        // because args points into it.
        for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[random.below(i)]);
        args.order = order.data();
        args.order_count = order.size();
    }
    int status = 1;
    shortcuts_ptr index(graph_graph_shortcuts_create(&args, &status));
    // These are EXPECT checks, so a failed build still returns; run_seed's HasFailure check then
    // ends the seed.
    EXPECT_EQ(status, GRAPH_GRAPH_OK);
    EXPECT_NE(index, nullptr);
    return index;
}

void rebuild(rng& random, test_graph& graph, index_state& state) {
    // A new profile is drawn on every rebuild, whichever path follows.
    state.profile = random.below(profiles().size());
    const std::vector<int64_t>& profile = profiles()[state.profile];
    // Customizing reuses the existing layout, so it is tried only when no edges were added or
    // removed since that layout was built.
    if (state.index != nullptr && !state.stale && random.one_in(2)) {
        // Another profile over the same layout.
        graph_graph_shortcuts_customize_args_t args{};
        args.size = sizeof args;
        args.type_cost_scale = profile.empty() ? nullptr : profile.data();
        args.thread_count = 2;
        int status = 1;
        shortcuts_ptr second(graph_graph_shortcuts_customize(state.index.get(), &args, &status));
        ASSERT_EQ(status, GRAPH_GRAPH_OK);
        state.index = std::move(second);
    } else {
        state.index = build_index(random, graph, profile);
    }
    state.stale = false;
    // Recomputed because the profile changed: a barred or rounding type can hide a negative edge,
    // or a new profile can expose one.
    state.negative = negative_under(graph, profile);
}

// What an update repaired in place: every arc's cheapest cost and the arcs
// the climbs follow, as a fresh customization of the same layout finds
// them, whose pass looks at every rank.
void expect_pruned_as_fresh(const graph_graph_shortcuts_t& repaired, const std::vector<int64_t>& profile) {
    // A single worker customizes a new index from the repaired one's layout, and every rank's
    // pruning must come out equal.
    graph_graph_shortcuts_customize_args_t args{};
    args.size = sizeof args;
    args.type_cost_scale = profile.empty() ? nullptr : profile.data();
    args.thread_count = 1;
    int status = 1;
    shortcuts_ptr fresh(graph_graph_shortcuts_customize(&repaired, &args, &status));
    ASSERT_EQ(status, GRAPH_GRAPH_OK);
    shortcuts_test::expect_same_pruning(*fresh, repaired);
}

// Brings the index up to date with the graph in place; it must then serve
// exactly as a fresh one would.
void update(rng& random, test_graph& graph, index_state& state) {
    graph_graph_index_update_args_t args{};
    args.size = sizeof args;
    args.graph = graph.get();
    args.thread_count = 1 + static_cast<uint32_t>(random.below(2));
    graph_graph_index_update_report_t report{};
    report.size = sizeof report;
    ASSERT_EQ(graph_graph_shortcuts_update(state.index.get(), &args, &report), GRAPH_GRAPH_OK);
    // CURRENT is expected exactly when the test saw no edge change. Any other outcome is allowed
    // for a stale index, and only REPAIRED triggers the comparison below.
    EXPECT_EQ(report.outcome == GRAPH_GRAPH_UPDATE_CURRENT, !state.stale);
    state.stale = false;
    if (report.outcome == GRAPH_GRAPH_UPDATE_REPAIRED) {
        ++served.repairs;
        expect_pruned_as_fresh(*state.index, profiles()[state.profile]);
    }
    // Changes since the layout may have removed the negative edge, so this is recomputed under the
    // same profile.
    state.negative = negative_under(graph, profiles()[state.profile]);
}

// Why a run with `spec` may not use the index, or NONE.
uint32_t expected_problem(const index_state& state, const run_spec& spec, bool hooks) {
    // Reasons are checked in a fixed order, so a stale index reports STALE_INDEX even when its
    // scale differs as well.
    if (state.stale) return GRAPH_GRAPH_FALLBACK_STALE_INDEX;
    if (state.negative) return GRAPH_GRAPH_FALLBACK_STEP_FELL;
    const std::vector<int64_t>& profile = profiles()[state.profile];
    for (uint32_t t = 0; t < 256; ++t) {
        const int64_t a = spec.scale.empty() ? 65536 : spec.scale[t];
        const int64_t b = profile.empty() ? 65536 : profile[t];
        // Two factors at 0 or below both bar the type, so they count as equal. Against the
        // stored-cost profile, the profile that halves type 1 differs at t = 1 (65536 against
        // 32768) and gives SCALE.
        if (a != b && !(a <= 0 && b <= 0)) return GRAPH_GRAPH_FALLBACK_SCALE;
    }
    if (hooks) return GRAPH_GRAPH_FALLBACK_HOOKS;
    return GRAPH_GRAPH_FALLBACK_NONE;
}

// ---- runs ----------------------------------------------------------------------

run_spec random_run(rng& random, const test_graph& graph, const index_state& state) {
    run_spec spec;
    // Usually one start; one run in three draws one to four.
    for (uint64_t i = 1 + random.below(random.one_in(3) ? 4 : 1); i > 0; --i) {
        spec.starts.push_back(pick_live(random, graph));
    }
    if (random.one_in(3)) {
        for (size_t i = 0; i < spec.starts.size(); ++i) {
            // One cost per start, from -20 to 59, so starts can enter below zero.
            spec.start_costs.push_back(static_cast<int64_t>(random.below(80)) - 20);
        }
    }
    if (random.one_in(4)) spec.max_cost = 1 + static_cast<int64_t>(random.below(150));
    spec.reverse = random.one_in(3);
    // One run in six draws any profile, which may or may not match the index's, to exercise the
    // SCALE fallback.
    spec.scale = random.one_in(6) ? profiles()[random.below(profiles().size())] : profiles()[state.profile];
    return spec;
}

std::vector<uint32_t> random_targets(rng& random, const test_graph& graph) {
    std::vector<uint32_t> targets;
    for (uint64_t i = 1 + random.below(random.one_in(3) ? 6 : 1); i > 0; --i) {
        // A slot the graph gained since the layout now and then: no edge the
        // index knows leads to it.
        targets.push_back(random.one_in(12) ? graph.node_slots() - 1 : pick_live(random, graph));
        // A repeated target checks that duplicates are answered the same way.
        if (random.one_in(5)) targets.push_back(targets.back());
    }
    return targets;
}

void check_route(rng& random, const test_graph& graph, const index_state& state, graph_graph_query_t* query,
                 graph_graph_query_t* full_query) {
    route_case c;
    c.run = random_run(random, graph, state);
    // pick_live gave 0, so the graph has no live node and there is nothing to route.
    if (c.run.starts[0] == 0) return;
    c.targets = random_targets(random, graph);
    c.method = random.one_in(2) ? GRAPH_GRAPH_ROUTE_SHORTCUTS : GRAPH_GRAPH_ROUTE_AUTO;
    c.node_hook = random.one_in(10);
    // The route points at the current index whether or not it is stale, so the fallback path is
    // exercised too.
    route_test::route_call call(c, nullptr, nullptr, nullptr);
    call.route.shortcuts = state.index.get();
    graph_graph_route_report_t report{};
    report.size = sizeof report;
    graph_graph_query_node_t* table = nullptr;
    ASSERT_EQ(graph_graph_query_run_route(query, &call.route, &report, &table), GRAPH_GRAPH_OK);
    // The table is indexed by node id over every slot, dead ones included.
    const std::vector<graph_graph_query_node_t> ours(table, table + graph.node_slots());
    // Comes from a second query object, so the reference shares no state with the run under test.
    const std::vector<graph_graph_query_node_t> full = route_test::full_run(full_query, graph, c);

    // Only the node hook is passed here, so it alone can cause the HOOKS reason.
    const uint32_t problem = expected_problem(state, c.run, c.node_hook);
    if (problem == GRAPH_GRAPH_FALLBACK_NONE) {
        EXPECT_EQ(report.method, GRAPH_GRAPH_ROUTE_SHORTCUTS);
        EXPECT_EQ(report.fallback, GRAPH_GRAPH_FALLBACK_NONE);
        ++served.routes;
    } else {
        EXPECT_EQ(report.method, GRAPH_GRAPH_ROUTE_DIJKSTRA);
        EXPECT_EQ(report.fallback, problem);
    }
    std::ostringstream about;
    about << "starts";
    for (size_t i = 0; i < c.run.starts.size(); ++i) {
        about << ' ' << c.run.starts[i];
        if (!c.run.start_costs.empty()) about << '@' << c.run.start_costs[i];
    }
    about << ", limit " << c.run.max_cost << (c.run.reverse ? ", reverse" : "") << ", profile " << state.profile
          << (c.node_hook ? ", node hook" : "");
    SCOPED_TRACE(about.str());
    std::set<uint32_t> reached;
    for (const uint32_t t : c.targets) {
        SCOPED_TRACE(testing::Message() << "target " << t << ", method " << report.method);
        // An origin of 0 marks an unreached node, and both runs must agree on reachability before
        // costs are compared.
        ASSERT_EQ(ours[t].origin != 0, full[t].origin != 0);
        if (full[t].origin == 0) continue;
        // Kept as a set, so a duplicated target counts once against targets_reached.
        reached.insert(t);
        EXPECT_EQ(query_test::cost_of(ours[t]), query_test::cost_of(full[t]));
        // An empty string from walk_back means the path back from t uses live edges.
        EXPECT_EQ(route_test::walk_back(graph, c, ours, t), "");
    }
    EXPECT_EQ(report.targets_reached, reached.size());
}

void check_table(rng& random, const test_graph& graph, const index_state& state) {
    table_test::table_case c;
    c.run = random_run(random, graph, state);
    if (c.run.starts[0] == 0) return;
    c.targets = random_targets(random, graph);
    c.shortcuts = state.index.get();
    table_test::table_host host;
    host.threads = 1 + static_cast<uint32_t>(random.below(3));
    const table_test::table_answer answer = table_test::run_table(graph, c, host);
    ASSERT_EQ(answer.status, GRAPH_GRAPH_OK);
    // Tables run without hooks, so only staleness, a negative step or a scale mismatch can make
    // them fall back.
    const uint32_t problem = expected_problem(state, c.run, false);
    EXPECT_EQ(answer.report.method == GRAPH_GRAPH_TABLE_SHORTCUTS, problem == GRAPH_GRAPH_FALLBACK_NONE);
    if (problem == GRAPH_GRAPH_FALLBACK_NONE) ++served.tables;
    const auto full = table_test::full_runs(graph, c.run);
    for (size_t i = 0; i < c.run.starts.size(); ++i) {
        for (size_t j = 0; j < c.targets.size(); ++j) {
            SCOPED_TRACE(testing::Message() << "cell " << i << ", " << j);
            // Row-major cells: with three targets, start 1 and target 2 is cell 5.
            const size_t cell = i * c.targets.size() + j;
            ASSERT_EQ(answer.costs[cell], table_test::expected_cost(full[i][c.targets[j]]));
            if (answer.costs[cell] == table_test::kUnreached) {
                // An unreached cell must also report no hops.
                EXPECT_EQ(answer.hops[cell], 0);
            }
        }
    }
}

void check_batch(rng& random, const test_graph& graph, const index_state& state) {
    run_spec spec = random_run(random, graph, state);
    // The random run supplies only the limit, direction and scale; the pairs supply the sources.
    spec.starts.clear();
    spec.start_costs.clear();
    std::vector<uint32_t> pairs;
    for (uint64_t i = 1 + random.below(8); i > 0; --i) {
        pairs.push_back(pick_live(random, graph));
        pairs.push_back(pick_live(random, graph));
    }
    // Can be 0 only when no node is live.
    if (pairs[0] == 0) return;
    table_test::table_host host;
    host.threads = 2;
    const table_test::batch_answer answer =
        table_test::run_batch(graph, spec, pairs, nullptr, host, 0, state.index.get());
    ASSERT_EQ(answer.status, GRAPH_GRAPH_OK);
    // Counted from the expected reason alone, since a batch's method is not checked here.
    if (expected_problem(state, spec, false) == GRAPH_GRAPH_FALLBACK_NONE) ++served.batches;
    for (size_t i = 0; i < pairs.size() / 2; ++i) {
        // Each pair is checked against a full run from its own source alone, with the shared
        // limit, direction and scale.
        run_spec single = spec;
        single.starts = {pairs[2 * i]};
        const auto full = table_test::full_runs(graph, single);
        table_test::expect_batch_pair(graph, spec, answer, pairs[2 * i], pairs[2 * i + 1], i, full[0]);
    }
}

void run_seed(uint64_t seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    // Mixing the seed keeps neighbouring seeds from starting on nearby states.
    rng random{seed * 0x9E3779B97F4A7C15ull + 17};
    test_graph graph;
    build_graph(random, graph);
    // A negative edge now and then: no run may use an index priced over it.
    if (random.one_in(8)) {
        const uint32_t a = pick_live(random, graph);
        const uint32_t b = pick_live(random, graph);
        edge_spec edge = random_edge(random, a, b);
        edge.cost = -3;
        // Also skipped on an empty graph, where both picks are 0.
        if (a != b) graph.add_edge(edge);
    }
    index_state state;
    rebuild(random, graph, state);
    auto query = query_test::make_query(graph.get());
    // A separate query object for full runs, so the reference never reuses the indexed run's
    // query.
    auto full_query = query_test::make_query(graph.get());
    for (int step = 0; step < 24; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        // A change, a rebuild or update, a table and a batch each get one draw in eight; routes
        // get the other four.
        switch (random.below(8)) {
            case 0: {
                const uint64_t changes_before = graph_graph_get_shortening_count(graph.get());
                const size_t live_edges = graph.live_edges().size();
                change_graph(random, graph);
                // The index is marked stale only if the shortening count or the number of live
                // edges moved; a change that moves neither leaves the flag as it was.
                if (graph_graph_get_shortening_count(graph.get()) != changes_before ||
                    graph.live_edges().size() != live_edges) {
                    state.stale = true;
                }
                break;
            }
            case 1:
                if (random.one_in(3)) {
                    rebuild(random, graph, state);
                } else {
                    update(random, graph, state);
                }
                break;
            case 2:
                check_table(random, graph, state);
                break;
            case 3:
                check_batch(random, graph, state);
                break;
            default:
                check_route(random, graph, state, query.get(), full_query.get());
        }
        graph_graph_shortcuts_info_t info{};
        info.size = sizeof info;
        graph_graph_shortcuts_get_info(state.index.get(), &info);
        // After every step, the index's own `current` flag must agree with what the test tracked.
        EXPECT_EQ(info.current, state.stale ? 0u : 1u);
        // Later steps would build on a wrong state, so the seed stops at its first failure.
        if (testing::Test::HasFailure()) return;
    }
}

TEST(ShortcutsRandomTest, EveryRunMatchesAFullRunOrFallsBackWithItsReason) {
    uint64_t seeds = 300;
    // strtoull gives 0 for text with no digits, which runs no seeds.
    if (const char* text = std::getenv("GRAPH_SHORTCUT_SEEDS")) seeds = std::strtoull(text, nullptr, 10);
    for (uint64_t seed = 0; seed < seeds && !testing::Test::HasFailure(); ++seed) run_seed(seed);
    // Below 100 seeds the totals are too small to be expected to clear these bars. At the default
    // of 300, the test needs more than 300 routes, more than 30 tables and batches, and more than
    // 150 repairs.
    if (seeds >= 100) {
        EXPECT_GT(served.routes, seeds) << "the index served too few routes for the comparison to mean much";
        EXPECT_GT(served.tables, seeds / 10);
        EXPECT_GT(served.batches, seeds / 10);
        EXPECT_GT(served.repairs, seeds / 2) << "too few updates repaired an index for the runs after them to test it";
    }
}

}  // namespace
