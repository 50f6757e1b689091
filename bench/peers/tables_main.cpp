// Distance tables and route batches side by side: this library's
// graph_graph_table_run on one thread and on two, without an index and over
// the shortcut index, igraph's igraph_distances_dijkstra given the same
// sources and targets, and one Boost dijkstra_shortest_paths per source on a
// compressed_sparse_row_graph; then a route batch of seeded pairs on one
// thread and on two, beside the same pairs routed one at a time. Every table
// and every batch cost must agree with the others, or the program fails.
//
//   peers_tables [--graphs gothenburg,road] [--sources N] [--targets N] [--pairs N] [--nodes N]
//                [--gothenburg FILE.gr] [--skip-peers]
#include <igraph/igraph.h>

#include <algorithm>
#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "bench/peers/libraries.h"
#include "bench/peers/located.h"
#include "graph/graph.h"
#include "tests/graph/support/splitmix.h"

namespace peers {
namespace {

// Wall time in seconds from `begin` to now, read on the steady clock so a change to the system
// clock cannot skew a measurement.
double seconds_since(std::chrono::steady_clock::time_point begin) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// `count` distinct nodes: igraph refuses a target list that names a node
// twice.
std::vector<uint32_t> draw_nodes(uint32_t node_count, uint32_t count, uint64_t& state) {
    // Clamping keeps the draw loop from spinning forever when more distinct nodes are asked for
    // than exist: asking for 1000 on a 600-node graph gives all 600.
    if (count > node_count) count = node_count;
    // One flag per node marks it as drawn; a taken node is simply redrawn, so the draw slows as
    // `count` nears `node_count`.
    std::vector<char> taken(node_count, 0);
    std::vector<uint32_t> nodes;
    while (nodes.size() < count) {
        // This advances the caller's `state`, so the target draw continues the sequence after the
        // sources instead of repeating them.
        const auto node = static_cast<uint32_t>(graph_test::splitmix(state) % node_count);
        if (taken[node] != 0) continue;
        taken[node] = 1;
        nodes.push_back(node);
    }
    return nodes;
}

// Costs as every contender reports them: -1 for a pair not reached.
using cost_table = std::vector<int64_t>;

// Bundled edge property of the Boost graph; its single field becomes the weight map through the
// pointer to member below.
struct arc_cost {
    int64_t cost;
};
using csr_graph = boost::compressed_sparse_row_graph<boost::directedS, boost::no_property, arc_cost, boost::no_property,
                                                     uint32_t, uint32_t>;

// Builds a CSR graph from the workload's arcs, then runs one full Dijkstra per source and copies
// out the target entries. Only the searches are timed, not the build. Rows are sources and columns
// are targets, in row-major order like every other table.
cost_table boost_table(const workload& w, const std::vector<uint32_t>& sources, const std::vector<uint32_t>& targets,
                       double& seconds) {
    std::vector<std::pair<uint32_t, uint32_t>> ends;
    std::vector<arc_cost> costs;
    for (const arc& a : w.arcs) {
        ends.emplace_back(a.from, a.to);
        costs.push_back({a.cost});
    }
    // `edges_are_sorted` requires the arcs in order of their source node; `prepare` sorts them
    // that way, so it must run before this.
    const csr_graph g(boost::edges_are_sorted, ends.begin(), ends.end(), costs.begin(), w.node_count);
    // One distance array serves every source, because `dijkstra_shortest_paths` sets every vertex
    // to `distance_inf` at the start of each call.
    std::vector<int64_t> dist(w.node_count);
    cost_table table(sources.size() * targets.size());
    const auto begin = std::chrono::steady_clock::now();
    for (size_t i = 0; i < sources.size(); ++i) {
        boost::dijkstra_shortest_paths(
            g, sources[i],
            boost::distance_map(boost::make_iterator_property_map(dist.begin(), get(boost::vertex_index, g)))
                .weight_map(get(&arc_cost::cost, g))
                .distance_inf(std::numeric_limits<int64_t>::max()));
        for (size_t j = 0; j < targets.size(); ++j) {
            const int64_t d = dist[targets[j]];
            // Flat index i × targets + j: with 1000 targets, source 2 and target 5 land at entry
            // 2005.
            table[i * targets.size() + j] = d == std::numeric_limits<int64_t>::max() ? -1 : d;
        }
    }
    seconds = seconds_since(begin);
    return table;
}

// Copies the arcs into igraph's flat edge vector with double weights, times only
// `igraph_distances_dijkstra` over the chosen sources and targets, converts the matrix to the
// shared table layout, and frees every igraph object it made.
cost_table igraph_table(const workload& w, const std::vector<uint32_t>& sources, const std::vector<uint32_t>& targets,
                        double& seconds) {
    igraph_vector_int_t ends;
    // Arc i occupies slots 2i and 2i + 1 of the edge vector.
    igraph_vector_int_init(&ends, static_cast<igraph_integer_t>(2 * w.arcs.size()));
    igraph_vector_t weights;
    igraph_vector_init(&weights, static_cast<igraph_integer_t>(w.arcs.size()));
    for (size_t i = 0; i < w.arcs.size(); ++i) {
        VECTOR(ends)[2 * i] = w.arcs[i].from;
        VECTOR(ends)[2 * i + 1] = w.arcs[i].to;
        // igraph takes double weights; integer costs convert exactly as long as the costs and
        // their sums stay below 2^53.
        VECTOR(weights)[i] = static_cast<double>(w.arcs[i].cost);
    }
    igraph_t g;
    igraph_create(&g, &ends, w.node_count, IGRAPH_DIRECTED);
    igraph_vector_int_t from;
    igraph_vector_int_t to;
    igraph_vector_int_init(&from, static_cast<igraph_integer_t>(sources.size()));
    igraph_vector_int_init(&to, static_cast<igraph_integer_t>(targets.size()));
    for (size_t i = 0; i < sources.size(); ++i) VECTOR(from)[i] = sources[i];
    for (size_t j = 0; j < targets.size(); ++j) VECTOR(to)[j] = targets[j];
    igraph_matrix_t distances;
    igraph_matrix_init(&distances, 0, 0);
    const auto begin = std::chrono::steady_clock::now();
    igraph_distances_dijkstra(&g, &distances, igraph_vss_vector(&from), igraph_vss_vector(&to), &weights, IGRAPH_OUT);
    seconds = seconds_since(begin);
    cost_table table(sources.size() * targets.size());
    for (size_t i = 0; i < sources.size(); ++i) {
        for (size_t j = 0; j < targets.size(); ++j) {
            const double d = MATRIX(distances, static_cast<igraph_integer_t>(i), static_cast<igraph_integer_t>(j));
            // igraph reports unreached pairs as infinite, and these become -1; finite distances
            // are cast back to integers.
            table[i * targets.size() + j] = std::isfinite(d) ? static_cast<int64_t>(d) : -1;
        }
    }
    igraph_matrix_destroy(&distances);
    igraph_vector_int_destroy(&from);
    igraph_vector_int_destroy(&to);
    igraph_destroy(&g);
    igraph_vector_destroy(&weights);
    igraph_vector_int_destroy(&ends);
    return table;
}

// What one table run reports: elapsed seconds, the method code the library chose (labelled by
// `method_name`), and the scratch bytes that the rows print per thread.
struct ours_table_figures {
    double seconds = 0;
    uint32_t method = 0;
    uint64_t scratch_bytes = 0;
};

// Runs `graph_graph_table_run` on `threads` threads. With `shortcuts` null it works without an
// index; otherwise it works over that index. The library writes its costs straight into the
// returned table, in the same source × target layout that the peers use.
cost_table ours_table(graph_graph_t* graph, const graph_graph_shortcuts_t* shortcuts,
                      const std::vector<uint32_t>& sources, const std::vector<uint32_t>& targets, uint32_t threads,
                      ours_table_figures& figures) {
    // Node index i is identifier i + 1 in this library's graph.
    std::vector<uint32_t> from(sources.size());
    std::vector<uint32_t> to(targets.size());
    // Shifts each 0-based index to an identifier: node 0 becomes 1, node 41 becomes 42.
    for (size_t i = 0; i < sources.size(); ++i) from[i] = sources[i] + 1;
    for (size_t j = 0; j < targets.size(); ++j) to[j] = targets[j] + 1;
    graph_graph_query_args_t run{};
    run.start_nodes = from.data();
    run.start_count = from.size();
    cost_table table(sources.size() * targets.size());
    graph_graph_table_args_t args{};
    args.size = sizeof args;
    args.thread_count = threads;
    args.graph = graph;
    args.run = &run;
    args.target_nodes = to.data();
    args.target_count = to.size();
    args.shortcuts = shortcuts;
    // The library writes into `table`'s storage, which was sized above to one entry per
    // source–target pair.
    args.costs = table.data();
    graph_graph_table_report_t report{};
    report.size = sizeof report;
    const auto begin = std::chrono::steady_clock::now();
    const int status = graph_graph_table_run(&args, &report);
    // The figures are recorded before the status is checked, but a failure ends the program right
    // after.
    figures.seconds = seconds_since(begin);
    figures.method = report.method;
    figures.scratch_bytes = report.scratch_bytes;
    if (status != GRAPH_GRAPH_OK) {
        std::fprintf(stderr, "graph_graph_table_run failed: %d\n", status);
        // A failed table exits with status 1 on the spot, so any later graphs in the list are
        // never run.
        std::exit(1);
    }
    for (int64_t& cost : table) {
        // Replaces the library's unreached value with -1 so that whole tables compare equal with
        // the igraph and Boost tables.
        if (cost == GRAPH_GRAPH_TABLE_UNREACHED) cost = -1;
    }
    return table;
}

// Compares two tables entry by entry and reports only the first mismatch, with its flat index:
// entry i is source i ÷ targets and target i mod targets. `a` is always this library's table,
// which the message prints last.
bool same(const cost_table& a, const cost_table& b, const char* what, const std::string& graph) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            std::fprintf(stderr, "%s on %s: entry %zu is %lld, ours %lld\n", what, graph.c_str(), i,
                         static_cast<long long>(b[i]), static_cast<long long>(a[i]));
            return false;
        }
    }
    return true;
}

// Per-pair times of a batch on one worker, read from its progress calls: the
// worker reports after every pair, so the gaps between calls are the pairs.
struct pair_clock {
    // The time of the previous progress call, or of the batch start before the first call.
    std::chrono::steady_clock::time_point last;
    // One gap in microseconds per progress call, in the order the calls arrive.
    std::vector<double> micros;
};

// Ignores both counts. Each call records the gap since the previous call and then restarts the gap
// from now.
bool note_pair(void* user, uint64_t, uint64_t) {
    auto* clock = static_cast<pair_clock*>(user);
    const auto now = std::chrono::steady_clock::now();
    clock->micros.push_back(std::chrono::duration<double, std::micro>(now - clock->last).count());
    clock->last = now;
    return true;
}

// An empty list gives 0, so a batch that made no progress calls still prints a row. An even count
// gives the upper middle value: {1, 2, 3, 4} gives 3, not 2.5.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Turns the method code a table reports into the label shown in its row; any unlisted code prints
// "?".
const char* method_name(uint32_t method) {
    switch (method) {
        case GRAPH_GRAPH_TABLE_FROM_SOURCES:
            return "from sources";
        case GRAPH_GRAPH_TABLE_FROM_TARGETS:
            return "from targets";
        case GRAPH_GRAPH_TABLE_LANDMARKS:
            return "landmarks";
        case GRAPH_GRAPH_TABLE_SHORTCUTS:
            return "shortcuts";
        default:
            return "?";
    }
}

// By default both graphs run, with a 1000 × 1000 table, 10000 route pairs and a road-like graph of
// one million nodes; the peers run unless --skip-peers is given.
struct options {
    std::vector<std::string> graphs{"gothenburg", "road"};
    uint32_t sources = 1000;
    uint32_t targets = 1000;
    uint32_t pairs = 10000;
    uint32_t road_nodes = 1000000;
    // Empty unless the build defines a default path; `main` rejects an empty path before any graph
    // runs.
    std::string gothenburg = default_gothenburg();
    bool peers = true;
};

// One row of the verdict table printed after all graphs: the graph name, the target, and the
// verdict text.
struct target_row {
    std::string graph;
    std::string target;
    std::string verdict;
};

// The shortcut table's targets hold for one shape per graph; another shape
// gets its figures but no verdict.
void judge_shortcut_table(const options& o, const std::string& kind, const std::string& graph,
                          const ours_table_figures& one, const ours_table_figures& two,
                          std::vector<target_row>& rows) {
    // The targets: on Gothenburg, 1000 sources in at most 0.2 s on one thread, plus a 1 ÷ 2
    // threads speedup of at least 1.8; on the road graph, 200 sources in at most 0.25 s, with no
    // speedup target.
    const bool gothenburg = kind == "gothenburg";
    const uint32_t need_sources = gothenburg ? 1000 : 200;
    const double need_seconds = gothenburg ? 0.2 : 0.25;
    const std::string shape = std::to_string(need_sources) + " × 1000";
    char text[160];
    // Any other shape gets one "not judged" row naming the flags that produce the judged shape, so
    // the road graph run with the default 1000 sources is not judged.
    if (o.sources != need_sources || o.targets != 1000) {
        std::snprintf(text, sizeof text, "not judged: the target is for %s (--sources %u --targets 1000)",
                      shape.c_str(), need_sources);
        rows.push_back({graph, "shortcut table " + shape, text});
        return;
    }
    std::snprintf(text, sizeof text, "(%.3f s, need ≤ %.2f)", one.seconds, need_seconds);
    rows.push_back({graph, "shortcut table " + shape + " on 1 thread",
                    (one.seconds <= need_seconds ? "met " : "**missed** ") + std::string(text)});
    if (gothenburg) {
        // For example, 0.18 s on one thread and 0.095 s on two gives a speedup of 1.89, which
        // meets the target.
        const double speedup = one.seconds / two.seconds;
        std::snprintf(text, sizeof text, "(1 ÷ 2 threads %.2f, need ≥ 1.8)", speedup);
        rows.push_back({graph, "shortcut table " + shape + " on 2 threads",
                        (speedup >= 1.8 ? "met " : "**missed** ") + std::string(text)});
    }
}

// Loads Gothenburg or generates the road-like graph, prepares it and builds this library's graph.
// It then runs, in order: plain tables on one and two threads, the peer tables, the shortcut index
// tables, the route batches over a landmark index, and the same routes one at a time. Each row
// prints as it is measured. It returns 1 if setup failed or any result disagreed, and 0 otherwise.
int run_graph(const options& o, const std::string& kind, std::vector<target_row>& targets_met) {
    located_graph g;
    if (kind == "gothenburg") {
        std::string co = o.gothenburg;
        // The coordinate file sits beside the arc file: "net.gr" gives "net.co", and a path
        // without ".gr" simply gets ".co" appended.
        if (co.size() > 3 && co.compare(co.size() - 3, 3, ".gr") == 0) co.resize(co.size() - 3);
        g = read_located_dimacs(o.gothenburg, co + ".co", "Gothenburg");
    } else {
        g = make_road_like(o.road_nodes, 7);
    }
    // Sorting and indexing the arcs here is what lets Boost's sorted CSR build work later. Passing
    // `false` draws only the limited searches.
    prepare(g.w, 21, false);
    const workload& w = g.w;
    char note[96] = {};
    // On failure this returns null and leaves a reason in `note`, which is printed below.
    graph_graph_t* graph = build_ours(w, true, note);
    if (graph == nullptr) {
        std::fprintf(stderr, "ours on %s: %s\n", w.name.c_str(), note);
        return 1;
    }
    // A fixed seed draws the same sources, targets and route pairs for a graph on every run. The
    // same state carries on into the pair draw further down.
    uint64_t state = 99;
    const std::vector<uint32_t> sources = draw_nodes(w.node_count, o.sources, state);
    const std::vector<uint32_t> targets = draw_nodes(w.node_count, o.targets, state);
    const std::string shape = std::to_string(o.sources) + " x " + std::to_string(o.targets);

    ours_table_figures one;
    ours_table_figures two;
    const cost_table ours_one = ours_table(graph, nullptr, sources, targets, 1, one);
    const cost_table ours_two = ours_table(graph, nullptr, sources, targets, 2, two);
    // The two-thread table must equal the one-thread table exactly. A mismatch is reported, but
    // the run goes on to gather the remaining figures.
    bool agree = ours_one == ours_two;
    if (!agree) std::fprintf(stderr, "ours on %s: 2 threads differ from 1\n", w.name.c_str());
    std::printf("| %s | table %s, ours 1 thread (%s) | %.3f s | scratch %.1f MB per thread |\n", w.name.c_str(),
                shape.c_str(), method_name(one.method), one.seconds, one.scratch_bytes / 1e6);
    std::printf("| %s | table %s, ours 2 threads | %.3f s | 1 ÷ 2 threads: %.2fx |\n", w.name.c_str(), shape.c_str(),
                two.seconds, one.seconds / two.seconds);
    if (o.peers) {
        double igraph_seconds = 0;
        double boost_seconds = 0;
        const cost_table by_igraph = igraph_table(w, sources, targets, igraph_seconds);
        // `agree` comes last so that `same` always runs and prints its mismatch, even after an
        // earlier failure.
        agree = same(ours_one, by_igraph, "igraph", w.name) && agree;
        std::printf("| %s | table %s, igraph_distances_dijkstra | %.3f s | ÷ ours 2 threads: %.2fx |\n", w.name.c_str(),
                    shape.c_str(), igraph_seconds, igraph_seconds / two.seconds);
        const cost_table by_boost = boost_table(w, sources, targets, boost_seconds);
        agree = same(ours_one, by_boost, "Boost", w.name) && agree;
        // The Boost row names the number of searches it ran: one per source.
        std::printf("| %s | table %s, %u Boost dijkstra_shortest_paths | %.3f s | ÷ ours 2 threads: %.2fx |\n",
                    w.name.c_str(), shape.c_str(), o.sources, boost_seconds, boost_seconds / two.seconds);
    }

    // The same table over the shortcut index, laid out and customized
    // before the clock starts, as a host keeps it for many tables.
    graph_graph_shortcuts_args_t shortcut_args{};
    shortcut_args.size = sizeof shortcut_args;
    shortcut_args.graph = graph;
    shortcut_args.thread_count = 2;
    int shortcut_status = 0;
    // The clock covers the whole index creation, which the row below splits into ordering, layout
    // and customization times from the index info.
    const auto shortcut_begin = std::chrono::steady_clock::now();
    graph_graph_shortcuts_t* shortcuts = graph_graph_shortcuts_create(&shortcut_args, &shortcut_status);
    const double shortcut_seconds = seconds_since(shortcut_begin);
    if (shortcuts == nullptr) {
        std::fprintf(stderr, "ours on %s: no shortcut index (status %d)\n", w.name.c_str(), shortcut_status);
        // The graph is freed here because this early return skips the cleanup at the end; no
        // landmark index exists yet.
        graph_graph_destroy(graph);
        return 1;
    }
    graph_graph_shortcuts_info_t shortcut_info{};
    shortcut_info.size = sizeof shortcut_info;
    graph_graph_shortcuts_get_info(shortcuts, &shortcut_info);
    std::printf("| %s | shortcut index: order, layout, customization on 2 threads | %.3f s | %.0f + %.0f + %.1f ms; "
                "%.1f MB, graph %.1f MB |\n",
                w.name.c_str(), shortcut_seconds, static_cast<double>(shortcut_info.order_nanoseconds) / 1e6,
                static_cast<double>(shortcut_info.layout_nanoseconds) / 1e6,
                static_cast<double>(shortcut_info.customize_nanoseconds) / 1e6,
                static_cast<double>(shortcut_info.bytes) / 1e6, static_cast<double>(shortcut_info.graph_bytes) / 1e6);
    ours_table_figures climb_one;
    ours_table_figures climb_two;
    const cost_table climbs_one = ours_table(graph, shortcuts, sources, targets, 1, climb_one);
    const cost_table climbs_two = ours_table(graph, shortcuts, sources, targets, 2, climb_two);
    // Both shortcut tables are checked against the plain one-thread table, which is the reference
    // for every comparison in this function.
    agree = same(ours_one, climbs_one, "shortcut table, 1 thread", w.name) && agree;
    agree = same(ours_one, climbs_two, "shortcut table, 2 threads", w.name) && agree;
    std::printf("| %s | table %s, ours over the shortcut index, 1 thread (%s) | %.3f s | scratch %.1f MB per thread; "
                "÷ ours without it: %.1fx |\n",
                w.name.c_str(), shape.c_str(), method_name(climb_one.method), climb_one.seconds,
                climb_one.scratch_bytes / 1e6, one.seconds / climb_one.seconds);
    std::printf("| %s | table %s, ours over the shortcut index, 2 threads (%s) | %.3f s | 1 ÷ 2 threads: %.2fx |\n",
                w.name.c_str(), shape.c_str(), method_name(climb_two.method), climb_two.seconds,
                climb_one.seconds / climb_two.seconds);
    // Verdicts are given only for the shortcut tables; the plain tables and the peers get figures
    // but no verdict.
    judge_shortcut_table(o, kind, w.name, climb_one, climb_two, targets_met);
    graph_graph_shortcuts_destroy(shortcuts);

    // Route batches, with the landmark index the batch routes use.
    graph_graph_landmarks_args_t index_args{};
    index_args.size = sizeof index_args;
    index_args.graph = graph;
    index_args.thread_count = 2;
    int status = 0;
    graph_graph_landmarks_t* index = graph_graph_landmarks_create(&index_args, &status);
    // Two identifiers per pair, start then target, each 1-based. Pairs are drawn independently, so
    // a pair may repeat or start where it ends.
    std::vector<uint32_t> pairs(2 * static_cast<size_t>(o.pairs));
    for (uint32_t& node : pairs) node = static_cast<uint32_t>(graph_test::splitmix(state) % w.node_count) + 1;
    graph_graph_query_args_t run{};
    graph_graph_batch_args_t batch_args{};
    batch_args.size = sizeof batch_args;
    batch_args.graph = graph;
    batch_args.run = &run;
    batch_args.pairs = pairs.data();
    batch_args.pair_count = o.pairs;
    batch_args.landmarks = index;
    // These arrays are indexed by thread count, so slot 0 is never used.
    double batch_seconds[3] = {};
    std::vector<int64_t> batch_costs[3];
    pair_clock clock;
    for (uint32_t threads = 1; threads <= 2; ++threads) {
        batch_args.thread_count = threads;
        // Only the one-thread run gets the callback, so every gap in `clock.micros` comes from a
        // single worker taking one pair after another.
        batch_args.progress_fn = threads == 1 ? &note_pair : nullptr;
        batch_args.progress_user = &clock;
        // Resetting `last` just before the run makes the first gap time the first pair from the
        // start of the batch.
        clock.last = std::chrono::steady_clock::now();
        const auto begin = std::chrono::steady_clock::now();
        graph_graph_batch_t* batch = graph_graph_batch_run(&batch_args, &status);
        batch_seconds[threads] = seconds_since(begin);
        graph_graph_batch_result_t result{};
        result.size = sizeof result;
        graph_graph_batch_get_result(batch, &result);
        // Only `pairs_done` costs are copied, and they stay in the library's own unreached value,
        // which the single routes below also use.
        batch_costs[threads].assign(result.costs, result.costs + result.pairs_done);
        graph_graph_batch_destroy(batch);
    }
    if (batch_costs[1] != batch_costs[2]) {
        std::fprintf(stderr, "batch on %s: 2 threads differ from 1\n", w.name.c_str());
        agree = false;
    }
    // The same pairs one at a time, each timed on its own.
    graph_graph_query_create_args_t query_args{graph};
    graph_graph_query_t* query = graph_graph_query_create(&query_args);
    std::vector<double> single;
    for (uint32_t i = 0; i < o.pairs; ++i) {
        graph_graph_query_args_t alone{};
        alone.start_nodes = &pairs[2 * i];
        alone.start_count = 1;
        graph_graph_route_args_t route{};
        route.size = sizeof route;
        route.run = &alone;
        route.target_nodes = &pairs[2 * i + 1];
        route.target_count = 1;
        route.landmarks = index;
        // Receives a pointer to the library's per-node records, indexed by node identifier.
        graph_graph_query_node_t* table = nullptr;
        const auto begin = std::chrono::steady_clock::now();
        graph_graph_query_run_route(query, &route, nullptr, &table);
        single.push_back(seconds_since(begin) * 1e6);
        // The record is indexed by the target's 1-based identifier. An `origin` of 0 is read as
        // not reached and mapped to the same unreached value the batch reports.
        const graph_graph_query_node_t& record = table[pairs[2 * i + 1]];
        const int64_t cost = record.origin != 0 ? record.cost : GRAPH_GRAPH_TABLE_UNREACHED;
        if (cost != batch_costs[1][i]) {
            std::fprintf(stderr, "batch on %s: pair %u costs %lld, alone %lld\n", w.name.c_str(), i,
                         static_cast<long long>(batch_costs[1][i]), static_cast<long long>(cost));
            agree = false;
            // The loop stops at the first disagreement, so the one-at-a-time row then covers only
            // the pairs up to that point.
            break;
        }
    }
    graph_graph_query_destroy(query);
    std::printf("| %s | batch of %u pairs, 1 thread | %.3f s | median pair %.0f µs |\n", w.name.c_str(), o.pairs,
                batch_seconds[1], median(clock.micros));
    std::printf("| %s | batch of %u pairs, 2 threads | %.3f s | 1 ÷ 2 threads: %.2fx |\n", w.name.c_str(), o.pairs,
                batch_seconds[2], batch_seconds[1] / batch_seconds[2]);
    std::printf(
        "| %s | the same pairs one at a time | %.3f s | median pair %.0f µs |\n", w.name.c_str(),
        [&] {
            // Adds up the individually timed routes and converts microseconds to seconds, so the
            // loop's own overhead between routes is not counted.
            double sum = 0;
            for (double m : single) sum += m;
            return sum / 1e6;
        }(),
        median(single));
    graph_graph_landmarks_destroy(index);
    graph_graph_destroy(graph);
    return agree ? 0 : 1;
}

// Splits a comma-separated list and drops empty pieces: "road,,gothenburg," gives {road,
// gothenburg}, and "" gives an empty list.
std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> parts;
    size_t begin = 0;
    while (begin <= list.size()) {
        // When no comma is left, `find` returns npos, which `min` clamps to the end of the string,
        // so the last piece is still taken.
        const size_t end = std::min(list.find(',', begin), list.size());
        if (end > begin) parts.push_back(list.substr(begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

}  // namespace
}  // namespace peers

// Parses the flags, checks every requested graph before any work starts, prints the header of the
// results table, runs each graph, and finally prints the verdict table.
int main(int argc, char** argv) {
    peers::options o;
    // Each row is printed as its graph finishes: a long run stopped part-way
    // keeps what it measured.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        // A value flag given as the last argument has no value, so it falls through to the usage
        // message and exit status 2.
        const bool has_value = i + 1 < argc;
        if (flag == "--graphs" && has_value) {
            o.graphs = peers::split(argv[++i]);
        } else if (flag == "--sources" && has_value) {
            // `strtoul` is not checked, so a value that is not a number reads as 0.
            o.sources = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (flag == "--targets" && has_value) {
            o.targets = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (flag == "--pairs" && has_value) {
            o.pairs = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (flag == "--nodes" && has_value) {
            o.road_nodes = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (flag == "--gothenburg" && has_value) {
            o.gothenburg = argv[++i];
        } else if (flag == "--skip-peers") {
            o.peers = false;
        } else {
            std::fprintf(stderr,
                         "usage: peers_tables [--graphs gothenburg,road] [--sources N] [--targets N] [--pairs N] "
                         "[--nodes N] [--gothenburg FILE.gr] [--skip-peers]\n");
            return 2;
        }
    }
    // Every graph name and the Gothenburg file are checked before anything runs, so a bad argument
    // fails at once instead of after hours of work on an earlier graph.
    for (const std::string& kind : o.graphs) {
        if (kind != "gothenburg" && kind != "road") {
            std::fprintf(stderr, "peers_tables: unknown graph %s\n", kind.c_str());
            return 2;
        }
        if (kind == "gothenburg" &&
            !peers::gothenburg_readable("peers_tables", o.gothenburg, "leave it out with --graphs road")) {
            return 2;
        }
    }
    std::printf("| graph | work | time | ratio |\n|---|---|---:|---|\n");
    int status = 0;
    std::vector<peers::target_row> targets;
    // The statuses are combined with OR: every graph runs, and the exit status is 1 if any of them
    // failed.
    for (const std::string& kind : o.graphs) status |= peers::run_graph(o, kind, targets);
    // The verdict table is empty only when no graph reached the shortcut step, because
    // `judge_shortcut_table` always adds at least one row.
    if (!targets.empty()) {
        std::printf("\n| graph | target | verdict |\n|---|---|---|\n");
        for (const peers::target_row& r : targets) {
            std::printf("| %s | %s | %s |\n", r.graph.c_str(), r.target.c_str(), r.verdict.c_str());
        }
    }
    return status;
}
