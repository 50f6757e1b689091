// The workers of a table or a batch: one query each, an item dealer, and
// the set-up and teardown both share.
#pragma once

#include "graph/common/parallel_work.h"
#include "graph/search/query_object.h"

namespace graph {

struct route_workers {
    uint32_t count = 0;
    // One query per worker, each worker's own.
    growable_array<graph_graph_query_t*> queries;
    item_dealer dealer;
};

// Sizes the set for `items` items on `requested` workers (0: one per
// processor) over `graph`, with the caller's progress reports.
void route_workers_start(route_workers& workers, graph_graph_t* graph, uint32_t requested, uint64_t items,
                         graph_graph_progress_fn progress_fn, void* progress_user);

// Runs work(user, w) on every worker (through parallel_fn when given) and
// gives the closing progress report; nothing runs when there are no items.
void route_workers_run(route_workers& workers, graph_graph_parallel_fn parallel_fn, void* parallel_user,
                       graph_graph_work_fn work, void* user);

void route_workers_release(route_workers& workers);

// Bytes one worker's query holds, for the table report.
uint64_t query_scratch_bytes(const graph_graph_query_t& query);

}  // namespace graph
