// Graph store costs. The removal and merge sweeps show cost per item as the
// batch grows from 1,000 to 100,000: it must stay flat (no scan of the
// touched log, the batch or the node records per item). The build benchmark
// adds 1,000,000 nodes and 4,000,000 edges in batches and reports time and
// peak memory per edge.
//
// Peak memory: after the timed runs, the build is repeated once in a forked
// child; the child's ru_maxrss (from wait4) minus that of a child that builds
// nothing is the peak resident growth, divided by the edge count. Pages that
// a growth reserved but never touched are not resident and so not counted;
// heap_B/edge (mallinfo2, in-use bytes after the build, before destroy)
// counts them.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "graph/graph.h"

namespace {

struct graph_deleter {
    void operator()(graph_graph_t* graph) const { graph_graph_destroy(graph); }
};
using graph_ptr = std::unique_ptr<graph_graph_t, graph_deleter>;

graph_ptr new_graph(uint64_t nodes = 0, uint64_t edges = 0) {
    const graph_graph_create_args_t args{nodes, edges};
    return graph_ptr(graph_graph_create(&args));
}

graph_graph_edge_t edge(uint32_t from, uint32_t to) {
    graph_graph_edge_t record{};
    record.from = from;
    record.to = to;
    record.cost = 1;
    return record;
}

std::vector<graph_graph_edge_t> random_edges(uint32_t node_count, uint32_t edge_count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<graph_graph_edge_t> edges(edge_count);
    for (auto& e : edges) e = edge(1 + random() % node_count, 1 + random() % node_count);
    return edges;
}

// Nodes 1 to node_count and the given edges, in a graph sized by its hints.
graph_ptr make_graph(uint32_t node_count, const std::vector<graph_graph_edge_t>& edges) {
    auto graph = new_graph(node_count + 1, edges.size() + 1);
    std::vector<graph_graph_node_t> nodes(node_count);
    graph_graph_add_nodes(graph.get(), nodes.data(), nodes.size(), nullptr, 0);
    graph_graph_add_edges(graph.get(), edges.data(), edges.size(), nullptr, 0);
    return graph;
}

// `count` distinct identifiers out of 1 to `range`, in random order.
std::vector<uint32_t> random_batch(uint32_t count, uint32_t range, uint32_t seed) {
    std::vector<uint32_t> ids(range);
    std::iota(ids.begin(), ids.end(), 1u);
    std::shuffle(ids.begin(), ids.end(), std::mt19937(seed));
    ids.resize(count);
    return ids;
}

void per_item(benchmark::State& state, uint64_t items) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * items));
    state.counters["time/item"] = benchmark::Counter(
        static_cast<double>(items), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The removal sweeps cut batches of 1,000 to 100,000 out of one graph of a
// fixed size, well beyond the caches, so every batch size meets the same
// memory costs and only the batch size changes. Rebuilding the graph is
// not timed; a fixed number of rounds keeps the untimed part bounded.
constexpr uint32_t kGraphNodes = 200000;
constexpr uint32_t kGraphEdges = 400000;
constexpr int kRounds = 15;

const std::vector<graph_graph_edge_t>& fixed_edges() {
    static const std::vector<graph_graph_edge_t> edges = random_edges(kGraphNodes, kGraphEdges, 1);
    return edges;
}

// N random edges in one batch. With 100,000 of them touched_nodes holds
// tens of thousands of nodes, so a scan of the log per append would show.
void BM_RemoveEdges(benchmark::State& state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    const bool isolated = state.range(1) != 0;
    const std::vector<uint32_t> batch = random_batch(n, kGraphEdges, 7);
    for (auto _ : state) {
        state.PauseTiming();
        auto graph = make_graph(kGraphNodes, fixed_edges());
        state.ResumeTiming();
        graph_graph_remove_edges(graph.get(), batch.data(), batch.size(), sizeof(uint32_t), isolated);
        state.PauseTiming();
        graph.reset();
        state.ResumeTiming();
    }
    per_item(state, n);
}
BENCHMARK(BM_RemoveEdges)
    ->ArgNames({"edges", "isolated"})
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Iterations(kRounds)
    ->Unit(benchmark::kMicrosecond);

// N random nodes with remove_isolated: every removed edge asks whether its
// far node is in the batch, which a scan of the batch would make quadratic.
void BM_RemoveNodes(benchmark::State& state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    const bool isolated = state.range(1) != 0;
    const std::vector<uint32_t> batch = random_batch(n, kGraphNodes, 11);
    for (auto _ : state) {
        state.PauseTiming();
        auto graph = make_graph(kGraphNodes, fixed_edges());
        state.ResumeTiming();
        graph_graph_remove_nodes(graph.get(), batch.data(), batch.size(), sizeof(uint32_t), isolated);
        state.PauseTiming();
        graph.reset();
        state.ResumeTiming();
    }
    per_item(state, n);
}
BENCHMARK(BM_RemoveNodes)
    ->ArgNames({"nodes", "isolated"})
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Iterations(kRounds)
    ->Unit(benchmark::kMicrosecond);

// N edges among N / 2 nodes whose source identifiers are scattered 32-bit
// values, merged into an empty graph: every endpoint is looked up, which a
// scan of the node records would make quadratic. The merged graph itself
// grows with N, so larger merges also meet more cache misses.
void BM_Merge(benchmark::State& state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    const uint32_t node_count = n / 2;
    std::mt19937 random(3);
    std::vector<graph_graph_node_t> nodes(node_count);
    for (auto& node : nodes) node.id = static_cast<uint32_t>(random());
    std::vector<graph_graph_edge_t> edges = random_edges(node_count, n, 4);
    for (auto& e : edges) e = edge(nodes[e.from - 1].id, nodes[e.to - 1].id);
    for (auto _ : state) {
        state.PauseTiming();
        auto graph = new_graph(node_count + 1, n + 1);
        state.ResumeTiming();
        graph_graph_add_graph(graph.get(), nodes.data(), nodes.size(), nullptr, 0, edges.data(), edges.size(), nullptr,
                              0);
        state.PauseTiming();
        graph.reset();
        state.ResumeTiming();
    }
    per_item(state, n);
}
BENCHMARK(BM_Merge)->ArgName("edges")->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMicrosecond);

constexpr uint32_t kBuildNodes = 1000000;
constexpr uint32_t kBuildEdges = 4000000;

const std::vector<graph_graph_edge_t>& build_edges() {
    static const std::vector<graph_graph_edge_t> edges = [] {
        std::mt19937 random(5);
        std::vector<graph_graph_edge_t> all(kBuildEdges);
        for (auto& e : all) e = edge(1 + random() % kBuildNodes, 1 + random() % kBuildNodes);
        return all;
    }();
    return edges;
}

// Builds the graph from no hints, in batches of `batch` records.
graph_ptr build(uint32_t batch) {
    auto graph = new_graph();
    const std::vector<graph_graph_node_t> nodes(batch);
    for (uint32_t done = 0; done < kBuildNodes; done += batch) {
        graph_graph_add_nodes(graph.get(), nodes.data(), std::min(batch, kBuildNodes - done), nullptr, 0);
    }
    const auto& edges = build_edges();
    for (uint32_t done = 0; done < kBuildEdges; done += batch) {
        graph_graph_add_edges(graph.get(), edges.data() + done, std::min(batch, kBuildEdges - done), nullptr, 0);
    }
    return graph;
}

// Peak resident kilobytes of a forked child that runs `work`.
template <class Work>
long child_peak_kb(Work work) {
    const pid_t child = fork();
    if (child == 0) {
        work();
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return usage.ru_maxrss;
}

void BM_Build(benchmark::State& state) {
    const auto batch = static_cast<uint32_t>(state.range(0));
    build_edges();  // input made once, outside the timing
    for (auto _ : state) {
        auto graph = build(batch);
        benchmark::DoNotOptimize(graph.get());
        state.PauseTiming();
        graph.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBuildEdges));
    state.counters["time/edge"] =
        benchmark::Counter(kBuildEdges, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);

    const size_t heap_before = mallinfo2().uordblks + mallinfo2().hblkhd;
    {
        auto graph = build(batch);
        const size_t heap_after = mallinfo2().uordblks + mallinfo2().hblkhd;
        state.counters["heap_B/edge"] = static_cast<double>(heap_after - heap_before) / kBuildEdges;
    }
    const long idle_kb = child_peak_kb([] {});
    const long build_kb = child_peak_kb([batch] { benchmark::DoNotOptimize(build(batch).get()); });
    state.counters["peak_B/edge"] = static_cast<double>(build_kb - idle_kb) * 1024.0 / kBuildEdges;
}
BENCHMARK(BM_Build)->ArgName("batch")->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
