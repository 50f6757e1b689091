// Set-up and teardown of the workers of a table or a batch.
#include "graph/routes/route_workers.h"

namespace graph {

void route_workers_start(route_workers& workers, graph_graph_t* graph, uint32_t requested, uint64_t items,
                         graph_graph_progress_fn progress_fn, void* progress_user) {
    // The worker count comes from both the request and the item count.
    workers.count = worker_count(requested, items);
    workers.dealer.items = items;
    workers.dealer.progress_fn = progress_fn;
    workers.dealer.progress_user = progress_user;
    array_resize(workers.queries, workers.count);
    const graph_graph_query_create_args_t query_args{graph};
    // Each worker gets its own query over the shared graph, so searches never share scratch.
    for (uint32_t w = 0; w < workers.count; ++w) workers.queries.data[w] = graph_graph_query_create(&query_args);
}

void route_workers_run(route_workers& workers, graph_graph_parallel_fn parallel_fn, void* parallel_user,
                       graph_graph_work_fn work, void* user) {
    // With no items, neither the workers nor the closing progress report run.
    if (workers.dealer.items == 0) return;
    run_workers(workers.count, parallel_fn, parallel_user, work, user);
    workers.dealer.report_last();
}

void route_workers_release(route_workers& workers) {
    for (uint32_t w = 0; w < workers.queries.count; ++w) graph_graph_query_destroy(workers.queries.data[w]);
    array_release(workers.queries);
}

uint64_t query_scratch_bytes(const graph_graph_query_t& query) {
    // Capacities rather than counts are summed, so the figure is what stays allocated; target
    // marks take one byte per slot.
    return side_bytes(query.ahead) + side_bytes(query.behind) + uint64_t{query.estimates.capacity} * sizeof(int64_t) +
           query.target_marks.capacity + uint64_t{query.edge_set.capacity} * sizeof(uint32_t) +
           climb_scratch_bytes(query.climb);
}

}  // namespace graph
