// Distance tables: the cost from every source to every target, one search
// per row, rows spread over workers.
#include "graph/indexes/landmarks.h"
#include "graph/common/parallel_work.h"
#include "graph/search/query_object.h"
#include "graph/search/query_steps.h"
#include "graph/common/record_size.h"
#include "graph/indexes/route_search.h"

namespace graph {
namespace {

// Up to this many targets a row is answered pair by pair with landmarks.
constexpr uint64_t kLandmarkRowTargets = 2;

struct table_work {
    const graph_graph_table_args_t* args;
    uint32_t method;
    // FROM_TARGETS: the rows are the targets, searched against the edges
    // from each, towards every source.
    uint64_t rows;
    item_dealer dealer;
    graph_graph_query_t* queries[GRAPH_GRAPH_WORKER_LIMIT];
    uint64_t scratch_bytes;
};

uint64_t query_scratch_bytes(const graph_graph_query_t& query) {
    return uint64_t{query.results.capacity} * sizeof(graph_graph_query_node_t) +
           uint64_t{query.frontier.capacity} * sizeof(frontier_entry) +
           (uint64_t{query.positions.capacity} + query.touched.capacity + query.back_positions.capacity +
            query.back_via.capacity + query.back_touched.capacity) *
               sizeof(uint32_t) +
           (uint64_t{query.estimates.capacity} + query.back_costs.capacity) * sizeof(int64_t) +
           query.target_marks.capacity + uint64_t{query.back_frontier.capacity} * sizeof(frontier_entry);
}

void write_pair(const graph_graph_table_args_t& args, uint64_t source_row, uint64_t target_column,
                const graph_graph_query_node_t& record, int64_t start_cost, bool add_start_cost, int64_t max_cost) {
    const uint64_t cell = source_row * args.target_count + target_column;
    int64_t cost = GRAPH_GRAPH_TABLE_UNREACHED;
    uint16_t hops = 0;
    if (record.origin != 0) {
        cost = add_start_cost ? saturating_add(record.cost, start_cost) : record.cost;
        hops = record.hops;
        // A cost held at INT64_MAX is the unreached marker itself.
        if (cost > max_cost || cost == GRAPH_GRAPH_TABLE_UNREACHED) {
            cost = GRAPH_GRAPH_TABLE_UNREACHED;
            hops = 0;
        }
    }
    args.costs[cell] = cost;
    if (args.hops != nullptr) args.hops[cell] = hops;
}

// The run from one source alone, with its own start cost.
graph_graph_query_args_t single_source_run(const graph_graph_table_args_t& args, uint64_t row) {
    graph_graph_query_args_t run = *args.run;
    run.start_nodes = args.run->start_nodes + row;
    run.start_count = 1;
    if (args.run->start_costs != nullptr) run.start_costs = args.run->start_costs + row;
    return run;
}

// One source's row: a targeted search (or a landmark search per target)
// from that source alone with its own start cost.
void source_row(table_work& work, graph_graph_query_t* query, uint64_t row) {
    const graph_graph_table_args_t& args = *work.args;
    const graph_graph_query_args_t run = single_source_run(args, row);
    const int64_t max_cost = run.max_cost > 0 ? run.max_cost : GRAPH_GRAPH_QUERY_NO_LIMIT;
    graph_graph_route_args_t route{};
    route.size = sizeof route;
    route.run = &run;
    graph_graph_query_node_t* table = nullptr;
    if (work.method == GRAPH_GRAPH_TABLE_LANDMARKS) {
        route.method = GRAPH_GRAPH_ROUTE_AUTO;
        route.flags = args.flags;
        route.landmarks = args.landmarks;
        route.target_count = 1;
        for (uint64_t j = 0; j < args.target_count; ++j) {
            route.target_nodes = args.target_nodes + j;
            graph_graph_query_run_route(query, &route, nullptr, &table);
            write_pair(args, row, j, table[args.target_nodes[j]], 0, false, max_cost);
        }
        return;
    }
    route.method = GRAPH_GRAPH_ROUTE_DIJKSTRA;
    route.target_nodes = args.target_nodes;
    route.target_count = args.target_count;
    graph_graph_query_run_route(query, &route, nullptr, &table);
    for (uint64_t j = 0; j < args.target_count; ++j)
        write_pair(args, row, j, table[args.target_nodes[j]], 0, false, max_cost);
}

// What a worker keeps from column to column.
struct column_scratch {
    growable_array<uint32_t> valid;      // the sources a column's search must settle
    growable_array<uint64_t> saturated;  // rows of the current column to search forward
};

// One cell searched forward from its source alone with its start cost.
void source_cell(table_work& work, graph_graph_query_t* query, uint64_t row, uint64_t column) {
    const graph_graph_table_args_t& args = *work.args;
    const graph_graph_query_args_t run = single_source_run(args, row);
    const int64_t max_cost = run.max_cost > 0 ? run.max_cost : GRAPH_GRAPH_QUERY_NO_LIMIT;
    graph_graph_route_args_t route{};
    route.size = sizeof route;
    route.method = GRAPH_GRAPH_ROUTE_DIJKSTRA;
    route.run = &run;
    route.target_nodes = args.target_nodes + column;
    route.target_count = 1;
    graph_graph_query_node_t* table = nullptr;
    graph_graph_query_run_route(query, &route, nullptr, &table);
    write_pair(args, row, column, table[args.target_nodes[column]], 0, false, max_cost);
}

// One target's column: a search against the edges from the target that
// stops once every source is settled; each source's start cost is added
// after, and the limit applied to the sum.
void target_column(table_work& work, graph_graph_query_t* query, uint64_t column, column_scratch& scratch) {
    const graph_graph_table_args_t& args = *work.args;
    const int64_t max_cost = args.run->max_cost > 0 ? args.run->max_cost : GRAPH_GRAPH_QUERY_NO_LIMIT;
    graph_graph_query_args_t run = *args.run;
    run.start_nodes = args.target_nodes + column;
    run.start_count = 1;
    run.start_costs = nullptr;
    run.reverse = !args.run->reverse;
    // The search may go as far as the limit less the cheapest start cost,
    // which a negative start cost takes past the run's own limit.
    int64_t cheapest_start = 0;
    if (args.run->start_costs != nullptr) {
        for (uint64_t i = 0; i < args.run->start_count; ++i) {
            if (args.run->start_costs[i] < cheapest_start) cheapest_start = args.run->start_costs[i];
        }
    }
    run.max_cost = cheapest_start == INT64_MIN ? INT64_MAX : saturating_add(max_cost, -cheapest_start);
    graph_graph_route_args_t route{};
    route.size = sizeof route;
    route.method = GRAPH_GRAPH_ROUTE_DIJKSTRA;
    route.run = &run;
    route.target_nodes = scratch.valid.data;
    route.target_count = scratch.valid.count;
    graph_graph_query_node_t* table = nullptr;
    graph_graph_query_run_route(query, &route, nullptr, &table);
    const uint32_t node_slots = query->results.count;
    scratch.saturated.count = 0;
    for (uint64_t i = 0; i < args.run->start_count; ++i) {
        const uint32_t source = args.run->start_nodes[i];
        const int64_t start_cost = args.run->start_costs != nullptr ? args.run->start_costs[i] : 0;
        if (source == 0 || source >= node_slots || start_cost > max_cost) {
            args.costs[i * args.target_count + column] = GRAPH_GRAPH_TABLE_UNREACHED;
            if (args.hops != nullptr) args.hops[i * args.target_count + column] = 0;
            continue;
        }
        const graph_graph_query_node_t& record = table[source];
        // A cost held at INT64_MAX stands for any path beyond it, which a
        // negative start cost would bring back below the limit: the full
        // run from that source sums from its start cost and may tell them
        // apart, so the cell is searched that way. (Below INT64_MAX every
        // sum is exact in both directions.)
        if (record.origin != 0 && record.cost == INT64_MAX && start_cost < 0) {
            array_push(scratch.saturated, i);
            continue;
        }
        write_pair(args, i, column, record, start_cost, true, max_cost);
    }
    for (uint32_t k = 0; k < scratch.saturated.count; ++k) source_cell(work, query, scratch.saturated.data[k], column);
}

void table_worker(void* user, uint32_t worker) {
    auto& work = *static_cast<table_work*>(user);
    const graph_graph_table_args_t& args = *work.args;
    graph_graph_query_t* query = work.queries[worker];
    column_scratch scratch{};
    if (work.method == GRAPH_GRAPH_TABLE_FROM_TARGETS) {
        const uint32_t node_slots = args.graph->nodes.count;
        array_ensure(scratch.valid, args.run->start_count);
        for (uint64_t i = 0; i < args.run->start_count; ++i) {
            const uint32_t source = args.run->start_nodes[i];
            if (source != 0 && source < node_slots) scratch.valid.data[scratch.valid.count++] = source;
        }
    }
    for (uint64_t item = work.dealer.take(); item < work.rows; item = work.dealer.take()) {
        if (work.method == GRAPH_GRAPH_TABLE_FROM_TARGETS) {
            target_column(work, query, item, scratch);
        } else {
            source_row(work, query, item);
        }
        work.dealer.finished();
    }
    array_release(scratch.valid);
    array_release(scratch.saturated);
}

uint32_t choose_method(const graph_graph_table_args_t& args) {
    const graph_graph_query_args_t& run = *args.run;
    const bool hooks = run.edge_fn != nullptr || run.node_fn != nullptr;
    if (!hooks && args.target_count * 2 < run.start_count && !has_negative_step(*args.graph, run.type_cost_scale)) {
        return GRAPH_GRAPH_TABLE_FROM_TARGETS;
    }
    // An edge hook may lower a step where a landmark search never looks;
    // only the caller's promise lets one run beside the bound.
    const bool hooks_keep_bounds = run.edge_fn == nullptr || (args.flags & GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER) != 0;
    if (args.landmarks != nullptr && hooks_keep_bounds && args.target_count <= kLandmarkRowTargets) {
        graph_graph_route_args_t route{};
        route.size = sizeof route;
        route.run = &run;
        if (index_unusable(*args.landmarks, *args.graph, route) == GRAPH_GRAPH_FALLBACK_NONE) {
            return GRAPH_GRAPH_TABLE_LANDMARKS;
        }
    }
    return GRAPH_GRAPH_TABLE_FROM_SOURCES;
}

}  // namespace
}  // namespace graph

extern "C" GRAPH_API int graph_graph_table_run(const graph_graph_table_args_t* caller_args,
                                               graph_graph_table_report_t* report) {
    if (caller_args == nullptr) return GRAPH_GRAPH_ERROR_ARGUMENT;
    graph_graph_table_args_t copy;
    const int read = graph::read_record(caller_args, GRAPH_GRAPH_TABLE_ARGS_FIRST_SIZE, copy);
    if (read != GRAPH_GRAPH_OK) return read;
    const graph_graph_table_args_t* args = &copy;
    if (args->graph == nullptr || args->run == nullptr ||
        (report != nullptr && report->size < GRAPH_GRAPH_ANSWER_MINIMUM_SIZE)) {
        return GRAPH_GRAPH_ERROR_ARGUMENT;
    }
    if ((args->flags & ~GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER) != 0 || args->reserved != 0) {
        return GRAPH_GRAPH_ERROR_UNSUPPORTED;
    }
    const graph_graph_query_args_t& run = *args->run;
    const uint64_t sources = run.start_count;
    const uint64_t targets = args->target_count;
    if ((sources != 0 && run.start_nodes == nullptr) || (targets != 0 && args->target_nodes == nullptr)) {
        return GRAPH_GRAPH_ERROR_ARGUMENT;
    }
    uint64_t cells;
    if (__builtin_mul_overflow(sources, targets, &cells) || cells > UINT64_MAX / sizeof(int64_t)) {
        return GRAPH_GRAPH_ERROR_ARGUMENT;
    }
    if (cells != 0 && args->costs == nullptr) return GRAPH_GRAPH_ERROR_ARGUMENT;
    const uint32_t node_slots = args->graph->nodes.count;
    for (uint64_t j = 0; j < targets; ++j) {
        if (args->target_nodes[j] == 0 || args->target_nodes[j] >= node_slots) return GRAPH_GRAPH_ERROR_NODE;
    }
    for (uint64_t i = 0; i < sources; ++i) {
        if (run.start_nodes[i] == 0 || run.start_nodes[i] >= node_slots) return GRAPH_GRAPH_ERROR_NODE;
    }

    graph::table_work table{};
    graph::table_work* work = &table;
    work->args = args;
    work->method = graph::choose_method(*args);
    work->rows = work->method == GRAPH_GRAPH_TABLE_FROM_TARGETS ? targets : sources;
    if (cells == 0) work->rows = 0;
    work->dealer.items = work->rows;
    work->dealer.progress_fn = args->progress_fn;
    work->dealer.progress_user = args->progress_user;
    const uint32_t workers = graph::worker_count(args->thread_count, work->rows);
    const graph_graph_query_create_args_t query_args{args->graph};
    for (uint32_t w = 0; w < workers; ++w) work->queries[w] = graph_graph_query_create(&query_args);
    if (work->rows != 0) {
        graph::run_workers(workers, args->parallel_fn, args->parallel_user, &graph::table_worker, work);
        work->dealer.report_last();
    }

    const bool cancelled = work->dealer.cancelled.load();
    // A column search fills a column of every row: cancelled part-way, no
    // row is complete.
    uint64_t rows_done = work->dealer.complete();
    if (work->method == GRAPH_GRAPH_TABLE_FROM_TARGETS) rows_done = cancelled ? 0 : sources;
    if (cells == 0) rows_done = sources;
    if (report != nullptr) {
        graph_graph_table_report_t full{};
        full.size = report->size;
        full.method = work->method;
        full.workers = workers;
        full.rows_done = rows_done;
        full.scratch_bytes = graph::query_scratch_bytes(*work->queries[0]);
        graph::write_record(report, full);
    }
    for (uint32_t w = 0; w < workers; ++w) graph_graph_query_destroy(work->queries[w]);
    return cancelled ? GRAPH_GRAPH_ERROR_CANCELLED : GRAPH_GRAPH_OK;
}
