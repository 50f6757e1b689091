// Distance tables: the cost from every source to every target, one search
// per row, rows spread over workers.
#include <atomic>

#include "graph/common/record_size.h"
#include "graph/routes/route_plan.h"
#include "graph/routes/route_workers.h"
#include "graph/search/query_steps.h"

namespace graph {
namespace {

// Up to this many targets a row is answered pair by pair with landmarks.
constexpr uint64_t kLandmarkRowTargets = 2;
// Entries the targets' climbs may keep for a table over a shortcut index
// (16 bytes each); a table that would need more searches row by row.
constexpr uint64_t kBucketEntryLimit = uint64_t{1} << 28;
// Targets whose climbs one worker gathers at a time.
constexpr uint64_t kBucketChunkTargets = 32;

struct table_work {
    const graph_graph_table_args_t* args;
    uint32_t method;
    // FROM_TARGETS: the rows are the targets, searched against the edges
    // from each, towards every source.
    uint64_t rows;
    // The plan of a LANDMARKS pair, made once for the call: every pair has
    // the same shape, one source and one target.
    route_plan pair_plan;
    // SHORTCUTS: the targets' climbs, kept once for every row. The workers
    // gather them in chunks before their first row; whoever finishes the
    // last chunk lays them out, and the others wait only for chunks and a
    // layout in the hands of a worker that is running, so a pool that runs
    // its workers one after another never waits at all.
    shortcut_buckets buckets;
    growable_array<bucket_chunk> chunks;
    std::atomic<uint32_t> next_chunk{0};
    std::atomic<uint32_t> chunks_done{0};
    std::atomic<bool> buckets_ready{false};
    route_workers workers;
};

void help_gather_buckets(table_work& work, graph_graph_query_t* query) {
    const graph_graph_table_args_t& args = *work.args;
    const uint32_t chunks = work.chunks.count;
    for (uint32_t c = work.next_chunk.fetch_add(1, std::memory_order_relaxed); c < chunks;
         c = work.next_chunk.fetch_add(1, std::memory_order_relaxed)) {
        const uint64_t first = c * kBucketChunkTargets;
        const uint64_t end =
            first + kBucketChunkTargets < args.target_count ? first + kBucketChunkTargets : args.target_count;
        buckets_gather(*args.shortcuts, args.run->reverse != 0, args.hops != nullptr, args.target_nodes, first, end,
                       query->climb.ahead, work.chunks.data[c]);
        if (work.chunks_done.fetch_add(1, std::memory_order_acq_rel) + 1 == chunks) {
            buckets_merge(*args.shortcuts, args.target_nodes, args.target_count, work.chunks.data, chunks,
                          work.buckets);
            work.buckets_ready.store(true, std::memory_order_release);
        }
    }
    for (uint32_t spins = 0; !work.buckets_ready.load(std::memory_order_acquire); ++spins) {
        if (spins >= 4096) threadlocal_sleep(1);
    }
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

// A plain targeted search (a default plan) towards `targets`; its table.
const graph_graph_query_node_t* run_dijkstra(graph_graph_query_t* query, const graph_graph_query_args_t& run,
                                             const uint32_t* targets, uint64_t count) {
    route_request request;
    request.run = &run;
    request.targets = targets;
    request.target_count = count;
    request.method = GRAPH_GRAPH_ROUTE_DIJKSTRA;
    route_plan plan;
    graph_graph_query_node_t* table = nullptr;
    run_route(*query, request, plan, &table);
    return table;
}

// One source's row: a targeted search (or a landmark search per target)
// from that source alone with its own start cost.
void source_row(table_work& work, graph_graph_query_t* query, uint64_t row) {
    const graph_graph_table_args_t& args = *work.args;
    const graph_graph_query_args_t run = single_source_run(args, row);
    const int64_t max_cost = run.max_cost > 0 ? run.max_cost : GRAPH_GRAPH_QUERY_NO_LIMIT;
    if (work.method == GRAPH_GRAPH_TABLE_LANDMARKS) {
        route_request request = pair_request(run, args.flags, args.landmarks, nullptr);
        for (uint64_t j = 0; j < args.target_count; ++j) {
            request.targets = args.target_nodes + j;
            route_plan plan = work.pair_plan;
            graph_graph_query_node_t* table = nullptr;
            run_route(*query, request, plan, &table);
            write_pair(args, row, j, table[args.target_nodes[j]], 0, false, max_cost);
        }
        return;
    }
    const graph_graph_query_node_t* table = run_dijkstra(query, run, args.target_nodes, args.target_count);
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
    const graph_graph_query_node_t* table = run_dijkstra(query, run, args.target_nodes + column, 1);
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
    const graph_graph_query_node_t* table = run_dijkstra(query, run, scratch.valid.data, scratch.valid.count);
    const uint32_t node_slots = query->ahead.records.count;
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
    graph_graph_query_t* query = work.workers.queries.data[worker];
    column_scratch scratch{};
    item_dealer& dealer = work.workers.dealer;
    if (work.method == GRAPH_GRAPH_TABLE_SHORTCUTS) {
        help_gather_buckets(work, query);
        const int64_t max_cost = args.run->max_cost > 0 ? args.run->max_cost : GRAPH_GRAPH_QUERY_NO_LIMIT;
        for (uint64_t row = dealer.take(); row < work.rows; row = dealer.take()) {
            const int64_t start_cost = args.run->start_costs != nullptr ? args.run->start_costs[row] : 0;
            const uint64_t cell = row * args.target_count;
            shortcut_row(*args.shortcuts, args.run->reverse != 0, args.run->start_nodes[row], start_cost, max_cost,
                         work.buckets, args.target_nodes, args.target_count, query->climb.ahead, args.costs + cell,
                         args.hops != nullptr ? args.hops + cell : nullptr);
            dealer.finished();
        }
        return;
    }
    if (work.method == GRAPH_GRAPH_TABLE_FROM_TARGETS) {
        const uint32_t node_slots = args.graph->nodes.count;
        array_ensure(scratch.valid, args.run->start_count);
        for (uint64_t i = 0; i < args.run->start_count; ++i) {
            const uint32_t source = args.run->start_nodes[i];
            if (source != 0 && source < node_slots) scratch.valid.data[scratch.valid.count++] = source;
        }
    }
    for (uint64_t item = dealer.take(); item < work.rows; item = dealer.take()) {
        if (work.method == GRAPH_GRAPH_TABLE_FROM_TARGETS) {
            target_column(work, query, item, scratch);
        } else {
            source_row(work, query, item);
        }
        dealer.finished();
    }
    array_release(scratch.valid);
    array_release(scratch.saturated);
}

uint32_t choose_method(const graph_graph_table_args_t& args) {
    const graph_graph_query_args_t& run = *args.run;
    if (args.shortcuts != nullptr &&
        shortcuts_unusable(*args.shortcuts, *args.graph, run, args.flags) == GRAPH_GRAPH_FALLBACK_NONE &&
        shortcut_start_costs_fit(run) && buckets_bound(*args.shortcuts, args.target_count) <= kBucketEntryLimit) {
        return GRAPH_GRAPH_TABLE_SHORTCUTS;
    }
    const bool hooks = run.edge_fn != nullptr || run.node_fn != nullptr;
    if (!hooks && args.target_count * 2 < run.start_count && !has_negative_step(*args.graph, run.type_cost_scale)) {
        return GRAPH_GRAPH_TABLE_FROM_TARGETS;
    }
    if (args.landmarks != nullptr && args.target_count <= kLandmarkRowTargets &&
        landmarks_unusable(*args.landmarks, *args.graph, run, args.flags) == GRAPH_GRAPH_FALLBACK_NONE) {
        return GRAPH_GRAPH_TABLE_LANDMARKS;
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

    graph::table_work work{};
    work.args = args;
    work.method = graph::choose_method(*args);
    work.rows = work.method == GRAPH_GRAPH_TABLE_FROM_TARGETS ? targets : sources;
    if (cells == 0) work.rows = 0;
    if (work.method == GRAPH_GRAPH_TABLE_LANDMARKS) {
        work.pair_plan = graph::plan_pairs(*args->graph, run, args->flags, args->landmarks, nullptr);
    }
    graph::route_workers_start(work.workers, args->graph, args->thread_count, work.rows, args->progress_fn,
                               args->progress_user);
    if (work.method == GRAPH_GRAPH_TABLE_SHORTCUTS && work.rows != 0) {
        graph::array_resize(work.chunks, (targets + graph::kBucketChunkTargets - 1) / graph::kBucketChunkTargets);
    }
    graph::route_workers_run(work.workers, args->parallel_fn, args->parallel_user, &graph::table_worker, &work);
    graph::buckets_release(work.buckets);
    for (uint32_t c = 0; c < work.chunks.count; ++c) {
        graph::array_release(work.chunks.data[c].entries);
        graph::array_release(work.chunks.data[c].ranks);
    }
    graph::array_release(work.chunks);

    const bool cancelled = work.workers.dealer.cancelled.load();
    // A column search fills a column of every row: cancelled part-way, no
    // row is complete.
    uint64_t rows_done = work.workers.dealer.complete();
    if (work.method == GRAPH_GRAPH_TABLE_FROM_TARGETS) rows_done = cancelled ? 0 : sources;
    if (cells == 0) rows_done = sources;
    if (report != nullptr) {
        graph_graph_table_report_t full{};
        full.size = report->size;
        full.method = work.method;
        full.workers = work.workers.count;
        full.rows_done = rows_done;
        full.scratch_bytes = graph::query_scratch_bytes(*work.workers.queries.data[0]);
        graph::write_record(report, full);
    }
    graph::route_workers_release(work.workers);
    return cancelled ? GRAPH_GRAPH_ERROR_CANCELLED : GRAPH_GRAPH_OK;
}
