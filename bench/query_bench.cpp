// Query runs on a weighted grid and on a random sparse graph.
//
// Counters: per_node is run time per settled node (each settled node leaves
// the frontier once), per_edge is run time per edge entry scanned from a
// settled node's adjacency list. The Clear* benchmarks time only the
// table clearing that begins every run (a run with no start nodes right
// after a real one), against FullTableMemset, the price of clearing every
// record.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "graph/graph.h"

namespace {

struct bench_graph {
    graph_graph_t* graph = nullptr;
    uint32_t node_count = 0;  // real nodes, identifiers 1..node_count
    ~bench_graph() { graph_graph_destroy(graph); }
};

std::unique_ptr<bench_graph> make_graph(uint32_t node_count, const std::vector<graph_graph_edge_t>& edges) {
    auto built = std::make_unique<bench_graph>();
    const graph_graph_create_args_t args{node_count + 1u, edges.size() + 1};
    built->graph = graph_graph_create(&args);
    built->node_count = node_count;
    const std::vector<graph_graph_node_t> nodes(node_count);
    graph_graph_add_nodes(built->graph, nodes.data(), node_count, nullptr, 0);
    graph_graph_add_edges(built->graph, edges.data(), edges.size(), nullptr, 0);
    return built;
}

graph_graph_edge_t edge(uint32_t from, uint32_t to, int64_t cost) {
    graph_graph_edge_t record{};
    record.from = from;
    record.to = to;
    record.cost = cost;
    return record;
}

// side x side grid, undirected edges to the right and downwards, weights
// 1..1000. Node (row, column) is 1 + row * side + column.
const bench_graph& grid(uint32_t side) {
    static std::map<uint32_t, std::unique_ptr<bench_graph>> cache;
    auto& slot = cache[side];
    if (!slot) {
        std::mt19937_64 random(side);
        std::vector<graph_graph_edge_t> edges;
        edges.reserve(2ull * side * side);
        for (uint32_t row = 0; row < side; ++row) {
            for (uint32_t column = 0; column < side; ++column) {
                const uint32_t node = 1 + row * side + column;
                if (column + 1 < side) edges.push_back(edge(node, node + 1, 1 + static_cast<int64_t>(random() % 1000)));
                if (row + 1 < side) edges.push_back(edge(node, node + side, 1 + static_cast<int64_t>(random() % 1000)));
            }
        }
        slot = make_graph(side * side, edges);
    }
    return *slot;
}

// 1,000,000 nodes and 4,000,000 undirected edges between random endpoints,
// weights 1..1000.
const bench_graph& sparse() {
    static std::unique_ptr<bench_graph> built;
    if (!built) {
        constexpr uint32_t kNodes = 1000000;
        constexpr uint32_t kEdges = 4000000;
        std::mt19937_64 random(42);
        std::vector<graph_graph_edge_t> edges;
        edges.reserve(kEdges);
        for (uint32_t i = 0; i < kEdges; ++i) {
            edges.push_back(edge(1 + static_cast<uint32_t>(random() % kNodes),
                                 1 + static_cast<uint32_t>(random() % kNodes),
                                 1 + static_cast<int64_t>(random() % 1000)));
        }
        built = make_graph(kNodes, edges);
    }
    return *built;
}

struct query_deleter {
    void operator()(graph_graph_query_t* query) const { graph_graph_query_destroy(query); }
};
using query_ptr = std::unique_ptr<graph_graph_query_t, query_deleter>;

query_ptr make_query(const bench_graph& graph) {
    const graph_graph_query_create_args_t args{graph.graph};
    return query_ptr(graph_graph_query_create(&args));
}

// Settled nodes and scanned edge entries of the run whose table this is.
struct run_work {
    uint64_t nodes = 0;
    uint64_t edges = 0;
};

run_work measure(const bench_graph& graph, const graph_graph_query_node_t* table) {
    graph_graph_adjacency_t* adjacency = nullptr;
    graph_graph_get_graph_data(graph.graph, nullptr, nullptr, nullptr, nullptr, &adjacency);
    run_work work;
    for (uint32_t n = 1; n <= graph.node_count; ++n) {
        if (table[n].origin == 0) continue;
        ++work.nodes;
        work.edges += adjacency[n].count;
    }
    return work;
}

void report(benchmark::State& state, const run_work& work) {
    using benchmark::Counter;
    state.counters["settled"] = static_cast<double>(work.nodes);
    // Seconds per item, printed with an SI prefix (e.g. 250n = 250 ns).
    state.counters["per_node"] =
        Counter(static_cast<double>(work.nodes), Counter::kIsIterationInvariantRate | Counter::kInvert);
    state.counters["per_edge"] =
        Counter(static_cast<double>(work.edges), Counter::kIsIterationInvariantRate | Counter::kInvert);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * work.nodes));
}

std::vector<uint32_t> spread_starts(const bench_graph& graph, uint32_t count) {
    std::vector<uint32_t> starts;
    std::mt19937_64 random(count);
    for (uint32_t i = 0; i < count; ++i) starts.push_back(1 + static_cast<uint32_t>(random() % graph.node_count));
    return starts;
}

// A run from `starts` with the cost limit, no hooks and no scale.
graph_graph_query_args_t run_args(const std::vector<uint32_t>& starts, int64_t max_cost) {
    graph_graph_query_args_t args{};
    args.start_nodes = starts.data();
    args.start_count = starts.size();
    args.max_cost = max_cost;
    return args;
}

void run_benchmark(benchmark::State& state, const bench_graph& graph, const std::vector<uint32_t>& starts,
                   int64_t max_cost) {
    auto query = make_query(graph);
    const graph_graph_query_args_t args = run_args(starts, max_cost);
    graph_graph_query_node_t* table = nullptr;
    for (auto _ : state) {
        graph_graph_query_run(query.get(), &args, &table);
        benchmark::DoNotOptimize(table);
    }
    report(state, measure(graph, table));
}

void BM_GridFullRun(benchmark::State& state) {
    const bench_graph& graph = grid(static_cast<uint32_t>(state.range(0)));
    run_benchmark(state, graph, {graph.node_count / 2 + 1}, 0);
}
BENCHMARK(BM_GridFullRun)->RangeMultiplier(2)->Range(250, 1000)->Unit(benchmark::kMillisecond);

void BM_GridTenSourcesLimited(benchmark::State& state) {
    const bench_graph& graph = grid(1000);
    run_benchmark(state, graph, spread_starts(graph, 10), state.range(0));
}
BENCHMARK(BM_GridTenSourcesLimited)->Arg(10000)->Arg(40000)->Unit(benchmark::kMicrosecond);

void BM_SparseFullRun(benchmark::State& state) {
    const bench_graph& graph = sparse();
    run_benchmark(state, graph, {1}, 0);
}
BENCHMARK(BM_SparseFullRun)->Unit(benchmark::kMillisecond);

void BM_SparseTenSourcesLimited(benchmark::State& state) {
    const bench_graph& graph = sparse();
    run_benchmark(state, graph, spread_starts(graph, 10), state.range(0));
}
BENCHMARK(BM_SparseTenSourcesLimited)->Arg(600)->Arg(900)->Unit(benchmark::kMicrosecond);

// Times the clearing at the start of a run after a run that reached the
// given share of the graph: the timed run has no start nodes, so clearing
// is all it does.
void clear_benchmark(benchmark::State& state, const bench_graph& graph, const std::vector<uint32_t>& starts,
                     int64_t max_cost) {
    auto query = make_query(graph);
    const graph_graph_query_args_t args = run_args(starts, max_cost);
    graph_graph_query_args_t empty{};
    graph_graph_query_node_t* table = nullptr;
    run_work work;
    for (auto _ : state) {
        state.PauseTiming();
        graph_graph_query_run(query.get(), &args, &table);
        work = measure(graph, table);
        state.ResumeTiming();
        graph_graph_query_run(query.get(), &empty, &table);
        benchmark::DoNotOptimize(table);
    }
    state.counters["cleared"] = static_cast<double>(work.nodes);
}

void BM_ClearAfterGridFullRun(benchmark::State& state) {
    const bench_graph& graph = grid(1000);
    clear_benchmark(state, graph, {graph.node_count / 2 + 1}, 0);
}
BENCHMARK(BM_ClearAfterGridFullRun)->Unit(benchmark::kMicrosecond)->Iterations(20);

void BM_ClearAfterGridTenSourcesLimited(benchmark::State& state) {
    const bench_graph& graph = grid(1000);
    clear_benchmark(state, graph, spread_starts(graph, 10), state.range(0));
}
BENCHMARK(BM_ClearAfterGridTenSourcesLimited)->Arg(10000)->Arg(40000)->Unit(benchmark::kMicrosecond)->Iterations(200);

// What clearing all 1,000,001 records costs on every run when nothing
// remembers which ones were written.
void BM_FullTableMemset(benchmark::State& state) {
    std::vector<graph_graph_query_node_t> table(1000001);
    for (auto _ : state) {
        std::memset(static_cast<void*>(table.data()), 0, table.size() * sizeof(table[0]));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FullTableMemset)->Unit(benchmark::kMicrosecond);

}  // namespace
