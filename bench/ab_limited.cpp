// Two builds of this library side by side in one process: the limited
// searches of the comparison, run in turn by each build, one search at a
// time. On a shared machine whose speed drifts by tens of percent from one
// minute to the next, timing two programs one after the other tells little
// about a change of a few percent; alternating search by search exposes both
// builds to the same drift, so the ratio of their medians holds still.
//
//   ab_limited LIB_A LIB_B GRAPH [undirected] [ROUNDS] [--gothenburg FILE.gr]
//
// LIB_A and LIB_B are paths to libgraph.so builds (scripts/bench_ab.sh makes
// them from two revisions); GRAPH is grid, grid-10k, random, random-10k or
// gothenburg, the road network read from --gothenburg (or the build's
// default, see peers::default_gothenburg). Both builds share the first one's system library, which
// dlopen finds loaded already by its name. Each round runs every limited search once in each build; the
// order of the two alternates from search to search. Both builds must find
// the same costs, or the program says so and fails. With AB_FULL=1 in the
// environment it runs the comparison's 20 full searches instead; with
// AB_ROUTES=1, 1,000 seeded random routes over each build's own shortcut
// index, and with AB_TABLES=1 a 1,000 x 1,000 table over it on one thread
// (its order, layout and pricing included in what is compared).
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/peers/workload.h"
#include "graph/graph.h"

namespace {

using peers::workload;

// The entry points one build exports, looked up by name.
struct build {
    decltype(&graph_graph_create) create = nullptr;
    decltype(&graph_graph_add_nodes) add_nodes = nullptr;
    decltype(&graph_graph_add_edges) add_edges = nullptr;
    decltype(&graph_graph_recycle_node_edge_ids) recycle = nullptr;
    decltype(&graph_graph_query_create) query_create = nullptr;
    decltype(&graph_graph_query_run) run = nullptr;
    decltype(&graph_graph_shortcuts_create) shortcuts_create = nullptr;
    decltype(&graph_graph_query_run_route) run_route = nullptr;
    decltype(&graph_graph_table_run) table_run = nullptr;
    graph_graph_t* graph = nullptr;
    graph_graph_query_t* query = nullptr;
    graph_graph_shortcuts_t* shortcuts = nullptr;
    uint64_t cost_sum = 0;
    std::vector<double> round_ms;
};

template <class Function>
bool look_up(void* library, Function& function, const char* name) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (function == nullptr) std::fprintf(stderr, "%s is missing\n", name);
    return function != nullptr;
}

bool open_build(const char* path, build& b) {
    // RTLD_LOCAL keeps the two builds' identical symbol names apart.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return false;
    }
    return look_up(library, b.create, "graph_graph_create") && look_up(library, b.add_nodes, "graph_graph_add_nodes") &&
           look_up(library, b.add_edges, "graph_graph_add_edges") &&
           look_up(library, b.recycle, "graph_graph_recycle_node_edge_ids") &&
           look_up(library, b.query_create, "graph_graph_query_create") &&
           look_up(library, b.run, "graph_graph_query_run") &&
           look_up(library, b.shortcuts_create, "graph_graph_shortcuts_create") &&
           look_up(library, b.run_route, "graph_graph_query_run_route") &&
           look_up(library, b.table_run, "graph_graph_table_run");
}

// Builds the graph the way the comparison does: nodes, then edges, in
// batches, with one undirected edge per pair of opposite arcs of the same
// cost when `undirected`.
void load_graph(build& b, const workload& w, bool undirected) {
    constexpr size_t kBatch = 1000;
    const graph_graph_create_args_t create{0, 0};
    graph_graph_t* graph = b.create(&create);
    const std::vector<graph_graph_node_t> nodes(kBatch, graph_graph_node_t{});
    std::vector<uint32_t> ids(kBatch);
    for (uint32_t done = 0; done < w.node_count;) {
        const auto count = static_cast<uint32_t>(std::min<size_t>(kBatch, w.node_count - done));
        b.add_nodes(graph, nodes.data(), count, ids.data(), sizeof(uint32_t));
        done += count;
    }
    const auto record = [](const peers::arc& a, bool directed) {
        graph_graph_edge_t r{};
        r.directed = directed ? 1u : 0u;
        r.from = a.from + 1;
        r.to = a.to + 1;
        r.cost = a.cost;
        return r;
    };
    std::vector<graph_graph_edge_t> records;
    if (undirected) {
        for (const peers::link& l : w.links) records.push_back(record(w.arcs[l.first], l.second < 0));
    } else {
        for (const peers::arc& a : w.arcs) records.push_back(record(a, true));
    }
    std::vector<uint32_t> edge_ids(records.size());
    for (size_t done = 0; done < records.size(); done += kBatch) {
        b.add_edges(graph, records.data() + done, std::min(kBatch, records.size() - done), edge_ids.data() + done,
                    sizeof(uint32_t));
    }
    b.recycle(graph);
    b.graph = graph;
    const graph_graph_query_create_args_t query{graph};
    b.query = b.query_create(&query);
}

// AB_FULL=1 asks for the full searches.
bool full_searches() {
    const char* value = std::getenv("AB_FULL");
    return value != nullptr && std::string(value) == "1";
}

bool asked_for(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && std::string(value) == "1";
}

// One table in build `b` over its shortcut index, on one thread; returns
// the sum of the costs found.
uint64_t table(build& b, const std::vector<uint32_t>& sources, const std::vector<uint32_t>& targets,
               std::vector<int64_t>& costs) {
    graph_graph_query_args_t run{};
    run.start_nodes = sources.data();
    run.start_count = sources.size();
    graph_graph_table_args_t args{};
    args.size = sizeof args;
    args.thread_count = 1;
    args.graph = b.graph;
    args.run = &run;
    args.target_nodes = targets.data();
    args.target_count = targets.size();
    args.costs = costs.data();
    args.shortcuts = b.shortcuts;
    if (b.table_run(&args, nullptr) != GRAPH_GRAPH_OK) return 0;
    uint64_t sum = 0;
    for (int64_t c : costs) sum += static_cast<uint64_t>(c);
    return sum;
}

// One route in build `b` from `s` to `t` (node ids from 1) over its shortcut
// index; returns the target's cost, or -1 when it is not reached.
int64_t route(build& b, uint32_t s, uint32_t t) {
    graph_graph_query_args_t run{};
    run.start_nodes = &s;
    run.start_count = 1;
    graph_graph_route_args_t args{};
    args.size = sizeof args;
    args.method = GRAPH_GRAPH_ROUTE_SHORTCUTS;
    args.run = &run;
    args.target_nodes = &t;
    args.target_count = 1;
    args.shortcuts = b.shortcuts;
    graph_graph_query_node_t* result = nullptr;
    if (b.run_route(b.query, &args, nullptr, &result) != GRAPH_GRAPH_OK || result == nullptr) return -2;
    return result[t].origin != 0 ? result[t].cost : -1;
}

workload make_workload(const std::string& name, const std::string& gothenburg) {
    workload w;
    if (name == "grid") {
        w = peers::make_grid(1000, 1);
    } else if (name == "grid-10k") {
        w = peers::make_grid(100, 2);
    } else if (name == "random") {
        w = peers::make_random(1000000, 4000000, 3);
    } else if (name == "random-10k") {
        w = peers::make_random(10000, 40000, 4);
    } else if (name == "gothenburg") {
        w = peers::read_dimacs(gothenburg, "Gothenburg");
    } else {
        return w;
    }
    // The seeds of the comparison, so that the searches are its searches.
    peers::prepare(w, name.ends_with("-10k") ? 12 : 11, full_searches());
    return w;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::string gothenburg = peers::default_gothenburg();
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--gothenburg" && i + 1 < argc) {
            gothenburg = argv[++i];
        } else {
            positional.emplace_back(argv[i]);
        }
    }
    if (positional.size() < 3) {
        std::fprintf(stderr, "usage: %s LIB_A LIB_B GRAPH [undirected] [ROUNDS] [--gothenburg FILE.gr]\n", argv[0]);
        return 2;
    }
    const std::string& graph_name = positional[2];
    const bool undirected = positional.size() > 3 && positional[3] == "undirected";
    const int rounds = positional.size() > 4 ? std::max(1, std::atoi(positional[4].c_str())) : 5;
    if (graph_name == "gothenburg" &&
        !peers::gothenburg_readable("ab_limited", gothenburg, "compare on a generated GRAPH (grid, random)")) {
        return 2;
    }
    const workload w = make_workload(graph_name, gothenburg);
    if (w.node_count == 0) {
        std::fprintf(stderr, "unknown graph %s\n", graph_name.c_str());
        return 2;
    }
    build builds[2];
    for (int k = 0; k < 2; ++k) {
        if (!open_build(positional[k].c_str(), builds[k])) return 1;
        load_graph(builds[k], w, undirected);
    }

    using clock = std::chrono::steady_clock;
    const bool routes = asked_for("AB_ROUTES");
    const bool tables = asked_for("AB_TABLES");
    if (routes || tables) {
        for (build& b : builds) {
            graph_graph_shortcuts_args_t args{};
            args.size = sizeof args;
            args.graph = b.graph;
            args.thread_count = 2;
            int status = 0;
            b.shortcuts = b.shortcuts_create(&args, &status);
            if (b.shortcuts == nullptr) {
                std::fprintf(stderr, "graph_graph_shortcuts_create failed (status %d)\n", status);
                return 1;
            }
        }
        std::mt19937_64 draw(17);
        std::vector<std::pair<uint32_t, uint32_t>> pairs(1000);
        for (auto& [s, t] : pairs) {
            s = static_cast<uint32_t>(draw() % w.node_count) + 1;
            t = static_cast<uint32_t>(draw() % w.node_count) + 1;
        }
        // Every route's (or table's) time per build; the medians are compared.
        std::vector<double> micros[2];
        if (tables) {
            std::vector<uint32_t> sources(pairs.size());
            std::vector<uint32_t> targets(pairs.size());
            for (size_t i = 0; i < pairs.size(); ++i) {
                sources[i] = pairs[i].first;
                targets[i] = pairs[i].second;
            }
            std::vector<int64_t> costs(sources.size() * targets.size());
            for (int round = 0; round < rounds; ++round) {
                for (int turn = 0; turn < 2; ++turn) {
                    const int k = round % 2 == 0 ? turn : 1 - turn;
                    const clock::time_point begin = clock::now();
                    builds[k].cost_sum += table(builds[k], sources, targets, costs);
                    micros[k].push_back(std::chrono::duration<double, std::micro>(clock::now() - begin).count());
                }
            }
            const double a = median(micros[0]) / 1000;
            const double b = median(micros[1]) / 1000;
            std::printf("%s %s: table %zu x %zu on 1 thread x %d rounds, median ms: A %.1f, B %.1f, B/A %.3f\n",
                        graph_name.c_str(), undirected ? "undirected" : "directed", sources.size(), targets.size(),
                        rounds, a, b, b / a);
            if (builds[0].cost_sum != builds[1].cost_sum) {
                std::printf("the two builds found different costs\n");
                return 1;
            }
            return 0;
        }
        for (int round = 0; round < rounds; ++round) {
            for (size_t i = 0; i < pairs.size(); ++i) {
                for (int turn = 0; turn < 2; ++turn) {
                    const int k = (i + static_cast<size_t>(round)) % 2 == 0 ? turn : 1 - turn;
                    const clock::time_point begin = clock::now();
                    const int64_t cost = route(builds[k], pairs[i].first, pairs[i].second);
                    micros[k].push_back(std::chrono::duration<double, std::micro>(clock::now() - begin).count());
                    builds[k].cost_sum += static_cast<uint64_t>(cost);
                }
            }
        }
        const double a = median(micros[0]);
        const double b = median(micros[1]);
        std::printf("%s %s: %zu shortcut routes x %d rounds, median us: A %.2f, B %.2f, B/A %.3f\n", graph_name.c_str(),
                    undirected ? "undirected" : "directed", pairs.size(), rounds, a, b, b / a);
        if (builds[0].cost_sum != builds[1].cost_sum) {
            std::printf("the two builds found different costs\n");
            return 1;
        }
        return 0;
    }
    const bool full = full_searches();
    const size_t searches = full ? w.sources.size() : w.limited_sources.size();
    for (int round = 0; round < rounds; ++round) {
        double spent[2] = {0, 0};
        for (size_t i = 0; i < searches; ++i) {
            const uint32_t start = (full ? w.sources[i] : w.limited_sources[i]) + 1;
            graph_graph_query_args_t args{};
            args.start_nodes = &start;
            args.start_count = 1;
            args.max_cost = full ? 0 : w.limits[i];
            for (int turn = 0; turn < 2; ++turn) {
                const int k = (i + static_cast<size_t>(round)) % 2 == 0 ? turn : 1 - turn;
                graph_graph_query_node_t* result = nullptr;
                const clock::time_point begin = clock::now();
                builds[k].run(builds[k].query, &args, &result);
                spent[k] += std::chrono::duration<double, std::milli>(clock::now() - begin).count();
                // The start and a node likely reached: enough to tell two
                // builds that disagree apart, without a walk that would
                // disturb the caches between the turns.
                builds[k].cost_sum +=
                    static_cast<uint64_t>(result[w.limited_sources[(i * 7) % w.limited_sources.size()] + 1].cost);
                builds[k].cost_sum += result[start].hops;
            }
        }
        for (int k = 0; k < 2; ++k) builds[k].round_ms.push_back(spent[k] * 1000.0 / static_cast<double>(searches));
    }
    const double a = median(builds[0].round_ms);
    const double b = median(builds[1].round_ms);
    std::printf("%s %s: %zu %s searches x %d rounds, ms per 1000: A %.1f, B %.1f, B/A %.3f\n", graph_name.c_str(),
                undirected ? "undirected" : "directed", searches, full ? "full" : "limited", rounds, a, b, b / a);
    if (builds[0].cost_sum != builds[1].cost_sum) {
        std::printf("the two builds found different costs\n");
        return 1;
    }
    return 0;
}
