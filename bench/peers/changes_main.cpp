// Indexes on a graph that changes: how long bringing the landmark and the
// shortcut index up to date takes, and how fast routes are right after,
// beside indexes built afresh on the changed graph, on the same seeded
// pairs. No peer keeps an index current under changes, so the yardstick is
// our own fresh build (and the figures of a rebuild the peers would need).
//
// Per graph:
//   1. N edges added between random nodes, each costing half the current
//      cost between its ends (so that they matter), then both updates;
//   2. M live edges removed, then both updates;
//   3. (--rounds R) R rounds of 10 random changes (an edge removed, or one
//      added from a random node to a node 2 to 5 edges away at half the
//      cost between them: a new street), the updates and 10 AUTO routes,
//      each checked against a targeted search; then the route median beside
//      a fresh build's.
// Every route's cost is checked against a targeted search (DIJKSTRA) on a
// sample of the pairs, or on all of them with --check-all; the program fails
// on any difference.
//
//   peers_changes [--graphs gothenburg,road] [--pairs N] [--added N] [--removed N] [--rounds R]
//                 [--nodes N] [--threads N] [--seed S] [--check-all] [--gothenburg FILE.gr]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/peers/libraries.h"
#include "bench/peers/located.h"
#include "graph/graph.h"
#include "tests/graph/support/splitmix.h"

namespace peers {
namespace {

// Defaults for every flag; main overwrites them from the command line and run_graph only reads
// them. rounds 0 skips the third phase, road_nodes sizes the generated road-like graph, threads
// goes to every index build and update, and seed feeds both prepare and the splitmix state.
struct options {
    std::string graphs = "gothenburg,road";
    std::string gothenburg = default_gothenburg();
    uint32_t pairs = 1000;
    uint32_t added = 10;
    uint32_t removed = 100;
    uint32_t rounds = 0;
    uint32_t road_nodes = 1000000;
    uint32_t threads = 2;
    uint64_t seed = 1;
    bool check_all = false;
};

// Milliseconds on the steady clock since `begin`; routes::route multiplies this by 1000 to report
// microseconds.
double ms_since(std::chrono::steady_clock::time_point begin) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

// Takes its argument by value, so sorting leaves the caller's vector in its order. For an even
// count it takes the upper middle: {1, 2, 3, 4} gives index 2, so 3. An empty vector gives 0
// instead of indexing past the end.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One drawn source and target, both node ids counted from 1; run_graph never stores a pair with s
// equal to t.
struct pair_draw {
    uint32_t s;
    uint32_t t;
};

// Draws from `state`, node ids 1..n.
uint32_t draw_node(uint64_t& state, uint32_t n) { return 1 + static_cast<uint32_t>(graph_test::splitmix(state) % n); }

// Owns one query object on the graph, reused by every route call of a run. Copying is deleted
// because the destructor destroys query_, and two copies would destroy it twice.
class routes {
  public:
    // Throwing here means no routes object exists without a query.
    explicit routes(graph_graph_t* graph) : graph_(graph) {
        const graph_graph_query_create_args_t args{graph};
        query_ = graph_graph_query_create(&args);
        if (query_ == nullptr) throw std::runtime_error("graph_graph_query_create failed");
    }
    ~routes() { graph_graph_query_destroy(query_); }
    routes(const routes&) = delete;
    routes& operator=(const routes&) = delete;

    // Cost s -> t (-1: unreached) by `method`; the time in microseconds and
    // the method that ran go to the out arguments.
    int64_t route(uint32_t s, uint32_t t, uint32_t method, const graph_graph_landmarks_t* landmarks,
                  const graph_graph_shortcuts_t* shortcuts, double* micros = nullptr, uint32_t* ran = nullptr) {
        graph_graph_query_args_t run{};
        run.start_nodes = &s;
        run.start_count = 1;
        graph_graph_route_args_t args{};
        args.size = sizeof args;
        args.method = method;
        args.run = &run;
        args.target_nodes = &t;
        args.target_count = 1;
        args.landmarks = landmarks;
        args.shortcuts = shortcuts;
        graph_graph_route_report_t report{};
        report.size = sizeof report;
        graph_graph_query_node_t* table = nullptr;
        // The clock covers only the library call, not the setup of the arguments above.
        const auto begin = std::chrono::steady_clock::now();
        const int status = graph_graph_query_run_route(query_, &args, &report, &table);
        if (micros != nullptr) *micros = ms_since(begin) * 1000;
        // The time is stored before the status is checked; a failed route throws, so `table` is
        // only read after a successful call.
        if (status != GRAPH_GRAPH_OK) throw std::runtime_error("a route failed with status " + std::to_string(status));
        // With AUTO, the report names the method the library actually chose, which route_median
        // and the rounds compare against what they expect.
        if (ran != nullptr) *ran = report.method;
        // The result table is indexed by node id, so `t` is its own index; an origin of 0 marks a
        // node the search did not reach.
        return table[t].origin != 0 ? table[t].cost : -1;
    }

  private:
    graph_graph_t* graph_;
    graph_graph_query_t* query_;
};

// Holds one landmark and one shortcut index, the time each took to build, and destroys both
// indexes when it goes out of scope.
struct index_pair {
    graph_graph_landmarks_t* landmarks = nullptr;
    graph_graph_shortcuts_t* shortcuts = nullptr;
    double landmarks_ms = 0;
    double shortcuts_ms = 0;
    ~index_pair() {
        graph_graph_landmarks_destroy(landmarks);
        graph_graph_shortcuts_destroy(shortcuts);
    }
};

// Builds the landmark index, then the shortcut index, timing each on its own. The landmark seed is
// fixed at 1 for every build, whatever --seed says. If the shortcut build fails after the
// landmarks succeeded, out.landmarks stays set and out's destructor releases it.
void build_indexes(graph_graph_t* graph, uint32_t threads, index_pair& out) {
    graph_graph_landmarks_args_t l{};
    l.size = sizeof l;
    l.graph = graph;
    l.thread_count = threads;
    l.seed = 1;
    int status = 0;
    auto begin = std::chrono::steady_clock::now();
    out.landmarks = graph_graph_landmarks_create(&l, &status);
    out.landmarks_ms = ms_since(begin);
    if (out.landmarks == nullptr) throw std::runtime_error("landmarks_create failed");
    graph_graph_shortcuts_args_t s{};
    s.size = sizeof s;
    s.graph = graph;
    s.thread_count = threads;
    begin = std::chrono::steady_clock::now();
    out.shortcuts = graph_graph_shortcuts_create(&s, &status);
    out.shortcuts_ms = ms_since(begin);
    if (out.shortcuts == nullptr) throw std::runtime_error("shortcuts_create failed");
}

// The two reports of one update_indexes call, one per index.
struct update_figures {
    graph_graph_index_update_report_t landmarks{};
    graph_graph_index_update_report_t shortcuts{};
};

// Any outcome other than the three known ones prints as "?".
const char* outcome_name(uint32_t outcome) {
    switch (outcome) {
        case GRAPH_GRAPH_UPDATE_CURRENT:
            return "current";
        case GRAPH_GRAPH_UPDATE_REPAIRED:
            return "repaired";
        case GRAPH_GRAPH_UPDATE_REBUILT:
            return "rebuilt";
        default:
            return "?";
    }
}

// Updates the landmarks first, then the shortcuts. The `||` short-circuits, so a failed landmark
// update leaves the shortcuts untouched before the throw. Each report's size field is set before
// it is passed in.
update_figures update_indexes(graph_graph_t* graph, uint32_t threads, index_pair& indexes) {
    graph_graph_index_update_args_t args{};
    args.size = sizeof args;
    args.graph = graph;
    args.thread_count = threads;
    update_figures figures;
    figures.landmarks.size = sizeof figures.landmarks;
    figures.shortcuts.size = sizeof figures.shortcuts;
    if (graph_graph_landmarks_update(indexes.landmarks, &args, &figures.landmarks) != GRAPH_GRAPH_OK ||
        graph_graph_shortcuts_update(indexes.shortcuts, &args, &figures.shortcuts) != GRAPH_GRAPH_OK) {
        throw std::runtime_error("an index update failed");
    }
    return figures;
}

// Nanoseconds are divided by 1e6 for milliseconds, so 2,500,000 ns prints as 2.50 ms. The same
// `touched` field is labelled cells lowered for landmarks and nodes priced for shortcuts.
void print_update(const char* what, const update_figures& f) {
    std::printf(
        "  %-28s landmarks %8.2f ms (%s, %llu cells lowered)   shortcuts %8.2f ms (%s, %llu nodes priced, %llu "
        "shortcuts added)\n",
        what, static_cast<double>(f.landmarks.nanoseconds) / 1e6, outcome_name(f.landmarks.outcome),
        static_cast<unsigned long long>(f.landmarks.touched), static_cast<double>(f.shortcuts.nanoseconds) / 1e6,
        outcome_name(f.shortcuts.outcome), static_cast<unsigned long long>(f.shortcuts.touched),
        static_cast<unsigned long long>(f.shortcuts.shortcuts_added));
}

// Median route time of `method` over the pairs; fails on a cost other than
// the reference's for the pairs that have one.
double route_median(routes& r, const std::vector<pair_draw>& pairs, const std::vector<int64_t>& reference,
                    uint32_t method, const index_pair& indexes, uint32_t expect_ran, const char* what) {
    // Only the first reference.size() pairs are checked for cost. With 1000 pairs and 100
    // references, pairs 100 to 999 are timed but not checked. An expect_ran of 0 turns the method
    // check off, which the landmark and stale runs use.
    std::vector<double> times;
    times.reserve(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        double micros = 0;
        uint32_t ran = 0;
        const int64_t cost =
            r.route(pairs[i].s, pairs[i].t, method, indexes.landmarks, indexes.shortcuts, &micros, &ran);
        times.push_back(micros);
        if (i < reference.size() && cost != reference[i]) {
            throw std::runtime_error(std::string(what) + ": pair " + std::to_string(i) + " cost " +
                                     std::to_string(cost) + ", a targeted search says " + std::to_string(reference[i]));
        }
        if (expect_ran != 0 && ran != expect_ran) {
            throw std::runtime_error(std::string(what) + ": pair " + std::to_string(i) + " ran as method " +
                                     std::to_string(ran));
        }
    }
    return median(times);
}

// The references come from DIJKSTRA with no indexes, so they do not depend on the state of either
// index. The count is capped at the number of pairs.
std::vector<int64_t> reference_costs(routes& r, const std::vector<pair_draw>& pairs, size_t count) {
    std::vector<int64_t> costs;
    for (size_t i = 0; i < count && i < pairs.size(); ++i) {
        costs.push_back(r.route(pairs[i].s, pairs[i].t, GRAPH_GRAPH_ROUTE_DIJKSTRA, nullptr, nullptr));
    }
    return costs;
}

// Edge slots are read from index 1, so slot 0 is never listed. A slot counts as live only when its
// stored id equals its index.
std::vector<uint32_t> live_edges(graph_graph_t* graph) {
    graph_graph_node_t* nodes = nullptr;
    graph_graph_edge_t* edges = nullptr;
    uint64_t node_count = 0;
    uint64_t edge_count = 0;
    graph_graph_get_graph_data(graph, &nodes, &node_count, &edges, &edge_count, nullptr);
    std::vector<uint32_t> live;
    for (uint64_t e = 1; e < edge_count; ++e) {
        if (edges[e].id == e) live.push_back(static_cast<uint32_t>(e));
    }
    return live;
}

// An undirected edge a-b at half the current cost between its ends, or
// false when there is no route (or one too cheap to halve).
bool half_cost_edge(routes& r, const index_pair& indexes, uint32_t a, uint32_t b, graph_graph_edge_t& edge) {
    // A cost of 1 or less covers unreached pairs (-1) and costs of 0 or 1, whose half would be 0.
    // Otherwise integer division rounds down: a cost of 7 gives an edge of cost 3. The edge is
    // zero-initialised, so `directed` stays 0 and the edge is undirected.
    const int64_t cost = r.route(a, b, GRAPH_GRAPH_ROUTE_AUTO, indexes.landmarks, indexes.shortcuts);
    if (cost <= 1) return false;
    edge = graph_graph_edge_t{};
    edge.from = a;
    edge.to = b;
    edge.cost = cost / 2;
    return true;
}

// Adds `count` undirected edges between random nodes, each at half the
// current cost between its ends (skipping pairs with no route).
void add_shortening_edges(graph_graph_t* graph, routes& r, const index_pair& indexes, uint32_t n, uint32_t count,
                          uint64_t& state) {
    // Pairs are drawn until `count` edges are found, skipping equal ends and pairs that
    // half_cost_edge rejects. Every cost is priced on the graph before any of these edges exist,
    // because they are all added in one call at the end.
    std::vector<graph_graph_edge_t> edges;
    while (edges.size() < count) {
        const uint32_t a = draw_node(state, n);
        const uint32_t b = draw_node(state, n);
        graph_graph_edge_t edge;
        if (a != b && half_cost_edge(r, indexes, a, b, edge)) edges.push_back(edge);
    }
    graph_graph_add_edges(graph, edges.data(), edges.size(), nullptr, 0);
}

// Adds one undirected edge from a random node to a node a few edges away
// (a new street, rather than a bridge across the map), at half the current
// cost between them.
void add_local_edge(graph_graph_t* graph, routes& r, const index_pair& indexes, uint32_t n, uint64_t& state) {
    // The graph data is read once; that is enough because nothing is added until the attempt that
    // succeeds returns.
    graph_graph_node_t* nodes = nullptr;
    graph_graph_edge_t* edges = nullptr;
    graph_graph_adjacency_t* lists = nullptr;
    uint64_t node_count = 0;
    uint64_t edge_count = 0;
    graph_graph_get_graph_data(graph, &nodes, &node_count, &edges, &edge_count, &lists);
    // Each attempt walks 2 to 5 steps (splitmix % 4 plus 2) from `a`, each step taking a random
    // incident edge to its other end. The walk stops early at a node with no edges. A walk that
    // ends back at `a`, or an unroutable pair, starts a new attempt; after 100 failed attempts no
    // edge is added.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const uint32_t a = draw_node(state, n);
        uint32_t b = a;
        const auto hops = 2 + graph_test::splitmix(state) % 4;
        for (uint64_t h = 0; h < hops && lists[b].count != 0; ++h) {
            const graph_graph_edge_t& edge = edges[lists[b].edges[graph_test::splitmix(state) % lists[b].count]];
            b = edge.from == b ? edge.to : edge.from;
        }
        graph_graph_edge_t edge;
        if (b == a || !half_cost_edge(r, indexes, a, b, edge)) continue;
        graph_graph_add_edges(graph, &edge, 1, nullptr, 0);
        return;
    }
}

// Each pick is swapped with the last live id and popped, so no edge is chosen twice. A count
// larger than the number of live edges stops once none are left.
void remove_random_edges(graph_graph_t* graph, uint32_t count, uint64_t& state) {
    std::vector<uint32_t> live = live_edges(graph);
    std::vector<uint32_t> gone;
    for (uint32_t i = 0; i < count && !live.empty(); ++i) {
        const size_t k = graph_test::splitmix(state) % live.size();
        gone.push_back(live[k]);
        live[k] = live.back();
        live.pop_back();
    }
    graph_graph_remove_edges(graph, gone.data(), gone.size(), sizeof(uint32_t), false);
}

// Runs the phases in order on one graph: indexes built and checked, edges added, edges removed,
// then the optional rounds. The live indexes are updated in place throughout, and fresh builds
// serve as the comparison.
void run_graph(const std::string& kind, const options& o) {
    located_graph g =
        kind == "gothenburg"
            ? read_located_dimacs(o.gothenburg, o.gothenburg.substr(0, o.gothenburg.size() - 3) + ".co", "Gothenburg")
            : make_road_like(o.road_nodes, 7);
    prepare(g.w, o.seed, false);
    char note[96] = {};
    graph_graph_t* graph = build_ours(g.w, true, note);
    if (graph == nullptr) throw std::runtime_error(std::string("building the graph: ") + note);
    const uint32_t n = g.w.node_count;
    std::printf("## %s: %u nodes, %zu arcs\n", g.w.name.c_str(), n, g.w.arcs.size());
    // Every random choice below draws in turn from this one state: the pairs, the added and
    // removed edges, and the rounds. A result therefore depends on the order of the draws as well
    // as on the seed.
    uint64_t state = o.seed * 0x9E3779B97F4A7C15ull + 5;
    std::vector<pair_draw> pairs;
    while (pairs.size() < o.pairs) {
        const uint32_t s = draw_node(state, n);
        const uint32_t t = draw_node(state, n);
        if (s != t) pairs.push_back({s, t});
    }
    // Pairs are checked against a targeted search on the first 100 only, unless --check-all is
    // given.
    const size_t checked = o.check_all ? pairs.size() : std::min<size_t>(pairs.size(), 100);
    routes r(graph);
    index_pair live;
    build_indexes(graph, o.threads, live);
    std::printf("  built: landmarks %.0f ms, shortcuts %.0f ms\n", live.landmarks_ms, live.shortcuts_ms);
    std::vector<int64_t> reference = reference_costs(r, pairs, checked);
    // Before any change, AUTO is expected to choose the shortcut index on every pair.
    const double before = route_median(r, pairs, reference, GRAPH_GRAPH_ROUTE_AUTO, live, GRAPH_GRAPH_ROUTE_SHORTCUTS,
                                       "before the changes");
    const double landmarks_before =
        route_median(r, pairs, reference, GRAPH_GRAPH_ROUTE_LANDMARKS, live, 0, "landmarks before");

    // 1. Edges added.
    add_shortening_edges(graph, r, live, n, o.added, state);
    // A copy of the references from before the additions, used to count how many checked pairs
    // became cheaper.
    const std::vector<int64_t> unchanged = reference;
    reference = reference_costs(r, pairs, checked);
    size_t changed = 0;
    for (size_t i = 0; i < checked; ++i) changed += reference[i] != unchanged[i] ? 1 : 0;
    // The stale run times only the checked pairs, with the method check off, because the indexes
    // have not been updated since the edges were added.
    const std::vector<pair_draw> sample(pairs.begin(), pairs.begin() + static_cast<long>(checked));
    const double stale = route_median(r, sample, reference, GRAPH_GRAPH_ROUTE_AUTO, live, 0, "stale, falling back");
    const update_figures added = update_indexes(graph, o.threads, live);
    const double after = route_median(r, pairs, reference, GRAPH_GRAPH_ROUTE_AUTO, live, GRAPH_GRAPH_ROUTE_SHORTCUTS,
                                      "after the update");
    const double landmarks_after = route_median(r, pairs, reference, GRAPH_GRAPH_ROUTE_LANDMARKS, live,
                                                GRAPH_GRAPH_ROUTE_LANDMARKS, "landmarks after the update");
    // Built on the changed graph only as a yardstick; live remains the index that is updated and
    // reported on.
    index_pair fresh;
    build_indexes(graph, o.threads, fresh);
    const double fresh_median =
        route_median(r, pairs, reference, GRAPH_GRAPH_ROUTE_AUTO, fresh, GRAPH_GRAPH_ROUTE_SHORTCUTS, "fresh indexes");
    const double landmarks_fresh = route_median(r, pairs, reference, GRAPH_GRAPH_ROUTE_LANDMARKS, fresh,
                                                GRAPH_GRAPH_ROUTE_LANDMARKS, "fresh landmarks");
    // The info is read from the live shortcut index. It carries both its own shortcut count and
    // height and those of a fresh build.
    graph_graph_shortcuts_info_t info{};
    info.size = sizeof info;
    graph_graph_shortcuts_get_info(live.shortcuts, &info);
    std::printf("  %u edges added (half the cost between their ends; %zu of %zu checked pair costs fell):\n", o.added,
                changed, checked);
    print_update("update", added);
    std::printf("  rebuild instead: landmarks %.0f ms, shortcuts %.0f ms\n", fresh.landmarks_ms, fresh.shortcuts_ms);
    std::printf(
        "  AUTO route median: before %.1f us, stale %.1f us (fallback, %zu pairs), after the update %.1f us, "
        "fresh build %.1f us (after / fresh %.2f)\n",
        before, stale, checked, after, fresh_median, after / fresh_median);
    std::printf(
        "  LANDMARKS route median: before %.1f us, after the update %.1f us, fresh build %.1f us (after / "
        "fresh %.2f)\n",
        landmarks_before, landmarks_after, landmarks_fresh, landmarks_after / landmarks_fresh);
    std::printf("  shortcut layout: %llu shortcuts (fresh build %llu), tree height %u (fresh build %u)\n",
                static_cast<unsigned long long>(info.shortcut_count),
                static_cast<unsigned long long>(info.fresh_shortcut_count), info.tree_height, info.fresh_tree_height);

    // 2. Edges removed.
    remove_random_edges(graph, o.removed, state);
    // Here the indexes are updated before the references are recomputed; both then reflect the
    // graph after the removals.
    const update_figures removed = update_indexes(graph, o.threads, live);
    reference = reference_costs(r, pairs, checked);
    const double after_removal = route_median(r, pairs, reference, GRAPH_GRAPH_ROUTE_AUTO, live,
                                              GRAPH_GRAPH_ROUTE_SHORTCUTS, "after the removals");
    std::printf("  %u edges removed:\n", o.removed);
    print_update("update", removed);
    std::printf("  AUTO route median after the update %.1f us\n", after_removal);

    // 3. Rounds of small changes.
    if (o.rounds != 0) {
        std::vector<double> shortcut_ms;
        std::vector<double> landmark_ms;
        uint32_t rebuilt = 0;
        uint64_t routes_checked = 0;
        for (uint32_t round = 0; round < o.rounds; ++round) {
            // Each of the 10 changes is a coin flip between adding a local edge and removing one
            // random live edge.
            for (int k = 0; k < 10; ++k) {
                if (graph_test::splitmix(state) % 2 == 0) {
                    add_local_edge(graph, r, live, n, state);
                } else {
                    remove_random_edges(graph, 1, state);
                }
            }
            const update_figures f = update_indexes(graph, o.threads, live);
            shortcut_ms.push_back(static_cast<double>(f.shortcuts.nanoseconds) / 1e6);
            landmark_ms.push_back(static_cast<double>(f.landmarks.nanoseconds) / 1e6);
            // Counts the rounds whose shortcut update ended as a full rebuild rather than a
            // repair.
            rebuilt += f.shortcuts.outcome == GRAPH_GRAPH_UPDATE_REBUILT ? 1 : 0;
            // Fresh pairs each round, not the stored ones, and they may have equal ends. Each AUTO
            // route must match DIJKSTRA in cost and must have run on shortcuts, or the program
            // fails.
            for (int k = 0; k < 10; ++k) {
                const uint32_t s = draw_node(state, n);
                const uint32_t t = draw_node(state, n);
                const int64_t want = r.route(s, t, GRAPH_GRAPH_ROUTE_DIJKSTRA, nullptr, nullptr);
                uint32_t ran = 0;
                const int64_t got =
                    r.route(s, t, GRAPH_GRAPH_ROUTE_AUTO, live.landmarks, live.shortcuts, nullptr, &ran);
                if (got != want || ran != GRAPH_GRAPH_ROUTE_SHORTCUTS) {
                    throw std::runtime_error("round " + std::to_string(round) + ": cost " + std::to_string(got) +
                                             " by method " + std::to_string(ran) + ", a targeted search says " +
                                             std::to_string(want));
                }
                ++routes_checked;
            }
        }
        reference = reference_costs(r, pairs, checked);
        const double drifted = route_median(r, pairs, reference, GRAPH_GRAPH_ROUTE_AUTO, live,
                                            GRAPH_GRAPH_ROUTE_SHORTCUTS, "after the rounds");
        index_pair again;
        build_indexes(graph, o.threads, again);
        const double again_median = route_median(r, pairs, reference, GRAPH_GRAPH_ROUTE_AUTO, again,
                                                 GRAPH_GRAPH_ROUTE_SHORTCUTS, "fresh after the rounds");
        // `info` still has its size field set from the first call, so it is reused as it is.
        graph_graph_shortcuts_get_info(live.shortcuts, &info);
        std::printf(
            "  %u rounds of 10 random changes (streets added and removed), the updates and 10 checked routes (%llu "
            "routes, all equal):\n",
            o.rounds, static_cast<unsigned long long>(routes_checked));
        std::printf("    update median: shortcuts %.2f ms (%u rebuilt), landmarks %.2f ms\n", median(shortcut_ms),
                    rebuilt, median(landmark_ms));
        std::printf(
            "    AUTO route median after them %.1f us, fresh build %.1f us (%.2f); %llu shortcuts (fresh "
            "%llu), height %u (fresh %u)\n",
            drifted, again_median, drifted / again_median, static_cast<unsigned long long>(info.shortcut_count),
            static_cast<unsigned long long>(info.fresh_shortcut_count), info.tree_height, info.fresh_tree_height);
    }
    graph_graph_destroy(graph);
}

}  // namespace
}  // namespace peers

int main(int argc, char** argv) {
    peers::options o;
    // --check-all is the only flag without a value; every other flag consumes the next argument
    // and fails with status 2 when there is none.
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--check-all") {
            o.check_all = true;
            continue;
        }
        if (i + 1 == argc) {
            std::fprintf(stderr, "%s needs a value\n", flag.c_str());
            return 2;
        }
        const char* value = argv[++i];
        // strtoul gives 0 for text that is not a number. The clamps below raise pairs and threads
        // to at least 1 and nodes to at least 2, while added, removed and rounds may stay 0.
        const auto number = [&] { return static_cast<uint32_t>(std::strtoul(value, nullptr, 10)); };
        if (flag == "--graphs") {
            o.graphs = value;
        } else if (flag == "--gothenburg") {
            o.gothenburg = value;
        } else if (flag == "--pairs") {
            o.pairs = std::max(1u, number());
        } else if (flag == "--added") {
            o.added = number();
        } else if (flag == "--removed") {
            o.removed = number();
        } else if (flag == "--rounds") {
            o.rounds = number();
        } else if (flag == "--nodes") {
            o.road_nodes = std::max(2u, number());
        } else if (flag == "--threads") {
            o.threads = std::max(1u, number());
        } else if (flag == "--seed") {
            o.seed = std::strtoull(value, nullptr, 10);
        } else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    std::string list = o.graphs;
    try {
        // Running to start <= size takes in the piece after the last comma. Empty pieces are
        // skipped, so "road,,gothenburg" runs road, then gothenburg. Names are checked one by one,
        // so an unknown name fails only after the graphs before it have run.
        for (size_t start = 0; start <= list.size();) {
            const size_t comma = std::min(list.find(',', start), list.size());
            const std::string kind = list.substr(start, comma - start);
            start = comma + 1;
            if (kind.empty()) continue;
            if (kind == "gothenburg" &&
                !peers::gothenburg_readable("peers_changes", o.gothenburg, "leave it out with --graphs road")) {
                return 2;
            }
            if (kind != "gothenburg" && kind != "road") {
                std::fprintf(stderr, "unknown graph %s (gothenburg or road)\n", kind.c_str());
                return 2;
            }
            peers::run_graph(kind, o);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "peers_changes: %s\n", e.what());
        return 1;
    }
    return 0;
}
