// Route batches: many (source, target) pairs, each routed by the fastest
// exact method, with its path kept as a list of edges.
#include <atomic>

#include "graph/common/record_size.h"
#include "graph/routes/route_plan.h"
#include "graph/routes/route_workers.h"

struct graph_graph_batch_t {
    uint32_t workers;
    uint64_t pairs_done;
    graph::growable_array<int64_t> costs;
    graph::growable_array<uint64_t> offsets;
    graph::growable_array<uint32_t> edges;
};

namespace graph {
namespace {

struct batch_work {
    const graph_graph_batch_args_t* args;
    // Every pair has one source and one target: one plan serves them all.
    route_plan plan;
    route_workers workers;
    // Per worker, the paths of its pairs back to back.
    growable_array<growable_array<uint32_t>> paths;
    // Per pair: its path's length, and where it begins in its worker's list.
    uint64_t* lengths;
    uint64_t* starts;
    uint32_t* owners;
    int64_t* costs;
    // Path edges kept so far by every worker, held to
    // GRAPH_GRAPH_BATCH_PATH_EDGE_LIMIT; past it the batch stops and is
    // refused.
    std::atomic<uint64_t> path_edges{0};
    std::atomic<bool> too_large{false};
};

// Calls step(edge) for each edge of the path that ends at `target`, from the
// target back. A walk longer than the node table would be a loop; the
// records of a finished run never form one, but a walk must end regardless.
template <class Step>
void walk_back(const graph_graph_t& graph, const graph_graph_query_node_t* table, uint32_t target, Step step) {
    const uint32_t node_slots = graph.nodes.count;
    uint32_t node = target;
    for (uint64_t steps = 0; table[node].via_edge != 0 && steps < node_slots; ++steps) {
        const uint32_t via = table[node].via_edge;
        step(via);
        const graph_graph_edge_t& edge = graph.edges.data[via];
        node = edge.from == node ? edge.to : edge.from;
    }
}

uint64_t path_length(const graph_graph_t& graph, const graph_graph_query_node_t* table, uint32_t target) {
    uint64_t length = 0;
    walk_back(graph, table, target, [&](uint32_t) { ++length; });
    return length;
}

// Appends the path that ends at `target` to `edges`, from the start on:
// via_edge walked back, then turned around.
uint64_t append_path(growable_array<uint32_t>& edges, const graph_graph_t& graph, const graph_graph_query_node_t* table,
                     uint32_t target) {
    const uint64_t first = edges.count;
    walk_back(graph, table, target, [&](uint32_t via) { array_push(edges, via); });
    for (uint64_t a = first, b = edges.count; a + 1 < b; ++a, --b) {
        const uint32_t swap = edges.data[a];
        edges.data[a] = edges.data[b - 1];
        edges.data[b - 1] = swap;
    }
    return edges.count - first;
}

void batch_worker_run(void* user, uint32_t worker) {
    auto& work = *static_cast<batch_work*>(user);
    const graph_graph_batch_args_t& args = *work.args;
    graph_graph_query_t* query = work.workers.queries.data[worker];
    growable_array<uint32_t>& edges = work.paths.data[worker];
    item_dealer& dealer = work.workers.dealer;
    graph_graph_query_args_t run = *args.run;
    run.start_count = 1;
    run.start_costs = nullptr;
    route_request request = pair_request(run, args.flags, args.landmarks, args.shortcuts);
    for (uint64_t pair = dealer.take(); pair < args.pair_count; pair = dealer.take()) {
        run.start_nodes = args.pairs + 2 * pair;
        request.targets = args.pairs + 2 * pair + 1;
        route_plan plan = work.plan;
        graph_graph_query_node_t* table = nullptr;
        run_route(*query, request, plan, &table);
        const graph_graph_query_node_t& record = table[args.pairs[2 * pair + 1]];
        work.owners[pair] = worker;
        work.starts[pair] = edges.count;
        // A cost held at INT64_MAX is the unreached marker itself: such a
        // pair reads as not reached, with no path.
        if (record.origin == 0 || record.cost == GRAPH_GRAPH_TABLE_UNREACHED) {
            work.costs[pair] = GRAPH_GRAPH_TABLE_UNREACHED;
            work.lengths[pair] = 0;
        } else {
            const uint32_t target = args.pairs[2 * pair + 1];
            const uint64_t length = path_length(*args.graph, table, target);
            if (work.path_edges.fetch_add(length) + length > GRAPH_GRAPH_BATCH_PATH_EDGE_LIMIT) {
                work.too_large.store(true);
                dealer.cancelled.store(true);
                return;
            }
            work.costs[pair] = record.cost;
            work.lengths[pair] = append_path(edges, *args.graph, table, target);
        }
        dealer.finished();
    }
}

}  // namespace
}  // namespace graph

extern "C" GRAPH_API graph_graph_batch_t* graph_graph_batch_run(const graph_graph_batch_args_t* caller_args,
                                                                int* status) {
    int ignored;
    if (status == nullptr) status = &ignored;
    if (caller_args == nullptr) {
        *status = GRAPH_GRAPH_ERROR_ARGUMENT;
        return nullptr;
    }
    graph_graph_batch_args_t copy;
    *status = graph::read_record(caller_args, GRAPH_GRAPH_BATCH_ARGS_FIRST_SIZE, copy);
    if (*status != GRAPH_GRAPH_OK) return nullptr;
    const graph_graph_batch_args_t* args = &copy;
    if (args->graph == nullptr || args->run == nullptr || (args->pair_count != 0 && args->pairs == nullptr)) {
        *status = GRAPH_GRAPH_ERROR_ARGUMENT;
        return nullptr;
    }
    if ((args->flags & ~GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER) != 0 || args->reserved != 0) {
        *status = GRAPH_GRAPH_ERROR_UNSUPPORTED;
        return nullptr;
    }
    if (args->pair_count > GRAPH_GRAPH_BATCH_PAIR_LIMIT) {
        *status = GRAPH_GRAPH_ERROR_TOO_LARGE;
        return nullptr;
    }
    const uint32_t node_slots = args->graph->nodes.count;
    for (uint64_t i = 0; i < 2 * args->pair_count; ++i) {
        if (args->pairs[i] == 0 || args->pairs[i] >= node_slots) {
            *status = GRAPH_GRAPH_ERROR_NODE;
            return nullptr;
        }
    }
    auto* batch = static_cast<graph_graph_batch_t*>(sys_malloc(sizeof(graph_graph_batch_t)));
    *batch = graph_graph_batch_t{};
    const uint64_t pairs = args->pair_count;
    graph::array_resize(batch->costs, pairs);
    graph::growable_array<uint64_t> lengths{};
    graph::growable_array<uint64_t> starts{};
    graph::growable_array<uint32_t> owners{};
    graph::array_resize(lengths, pairs);
    graph::array_resize(starts, pairs);
    graph::array_resize(owners, pairs);

    graph::batch_work work{};
    work.args = args;
    work.lengths = lengths.data;
    work.starts = starts.data;
    work.owners = owners.data;
    work.costs = batch->costs.data;
    // Each pair starts at its source with cost 0, whatever the run lists.
    graph_graph_query_args_t pair_run = *args->run;
    pair_run.start_costs = nullptr;
    work.plan = graph::plan_pairs(*args->graph, pair_run, args->flags, args->landmarks, args->shortcuts);
    graph::route_workers_start(work.workers, args->graph, args->thread_count, pairs, args->progress_fn,
                               args->progress_user);
    const uint32_t workers = work.workers.count;
    graph::array_resize(work.paths, workers);
    graph::route_workers_run(work.workers, args->parallel_fn, args->parallel_user, &graph::batch_worker_run, &work);
    auto release_scratch = [&] {
        graph::route_workers_release(work.workers);
        for (uint32_t w = 0; w < workers; ++w) graph::array_release(work.paths.data[w]);
        graph::array_release(work.paths);
        graph::array_release(lengths);
        graph::array_release(starts);
        graph::array_release(owners);
    };
    if (work.too_large.load()) {
        release_scratch();
        graph_graph_batch_destroy(batch);
        *status = GRAPH_GRAPH_ERROR_TOO_LARGE;
        return nullptr;
    }
    batch->workers = workers;
    batch->pairs_done = work.workers.dealer.complete();

    // The paths in pair order, whichever worker found each.
    uint64_t total = 0;
    for (uint64_t i = 0; i < batch->pairs_done; ++i) total += lengths.data[i];
    graph::array_resize(batch->offsets, batch->pairs_done + 1);
    graph::array_ensure(batch->edges, total);
    batch->edges.count = 0;
    for (uint64_t i = 0; i < batch->pairs_done; ++i) {
        batch->offsets.data[i] = batch->edges.count;
        const graph::growable_array<uint32_t>& owner = work.paths.data[owners.data[i]];
        // An empty path may come from a worker that never stored an edge.
        if (lengths.data[i] != 0) {
            std::memcpy(batch->edges.data + batch->edges.count, owner.data + starts.data[i],
                        lengths.data[i] * sizeof(uint32_t));
        }
        batch->edges.count += static_cast<uint32_t>(lengths.data[i]);
    }
    batch->offsets.data[batch->pairs_done] = batch->edges.count;

    release_scratch();
    *status = work.workers.dealer.cancelled.load() ? GRAPH_GRAPH_ERROR_CANCELLED : GRAPH_GRAPH_OK;
    return batch;
}

extern "C" GRAPH_API void graph_graph_batch_get_result(const graph_graph_batch_t* batch,
                                                       graph_graph_batch_result_t* result) {
    graph_graph_batch_result_t full{};
    full.size = result->size;
    full.workers = batch->workers;
    full.pairs_done = batch->pairs_done;
    full.costs = batch->costs.data;
    full.path_offsets = batch->offsets.data;
    full.path_edges = batch->edges.data;
    full.path_edge_count = batch->offsets.data[batch->pairs_done];
    graph::write_record(result, full);
}

extern "C" GRAPH_API void graph_graph_batch_destroy(graph_graph_batch_t* batch) {
    if (batch == nullptr) return;
    graph::array_release(batch->costs);
    graph::array_release(batch->offsets);
    graph::array_release(batch->edges);
    sys_free(batch);
}
