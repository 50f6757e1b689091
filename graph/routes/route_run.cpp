// The public route entry: the caller's record read and checked, then one
// plan and one run.
#include "graph/common/record_size.h"
#include "graph/routes/route_plan.h"

namespace {

// Only these two route flags are accepted; any other bit, or a nonzero reserved field, makes the
// call return GRAPH_GRAPH_ERROR_UNSUPPORTED before any search.
constexpr uint32_t kKnownRouteFlags = GRAPH_GRAPH_ROUTE_STEPS_MAY_FALL | GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER;

}  // namespace

extern "C" GRAPH_API int graph_graph_query_run_route(graph_graph_query_t* query,
                                                     const graph_graph_route_args_t* caller_args,
                                                     graph_graph_route_report_t* report,
                                                     graph_graph_query_node_t** result) {
    if (query == nullptr || caller_args == nullptr) return GRAPH_GRAPH_ERROR_ARGUMENT;
    graph_graph_route_args_t args;
    // The caller's record is copied locally, and GRAPH_GRAPH_ROUTE_ARGS_FIRST_SIZE is the smallest
    // size accepted; a failed read returns its own status.
    const int read = graph::read_record(caller_args, GRAPH_GRAPH_ROUTE_ARGS_FIRST_SIZE, args);
    if (read != GRAPH_GRAPH_OK) return read;
    if (args.run == nullptr || (args.target_count != 0 && args.target_nodes == nullptr) ||
        (report != nullptr && report->size < GRAPH_GRAPH_ANSWER_MINIMUM_SIZE)) {
        return GRAPH_GRAPH_ERROR_ARGUMENT;
    }
    if ((args.flags & ~kKnownRouteFlags) != 0 || args.reserved != 0) return GRAPH_GRAPH_ERROR_UNSUPPORTED;
    const graph_graph_t& graph = *query->graph;
    const uint32_t node_slots = graph.nodes.count;
    // Each target must be a live slot: slot 0 and slots at or past the node count are refused,
    // since the search indexes its tables by target.
    for (uint64_t i = 0; i < args.target_count; ++i) {
        const uint32_t target = args.target_nodes[i];
        if (target == 0 || target >= node_slots) return GRAPH_GRAPH_ERROR_NODE;
    }
    graph::route_request request;
    request.run = args.run;
    request.targets = args.target_nodes;
    request.target_count = args.target_count;
    request.method = args.method;
    request.flags = args.flags;
    request.landmarks = args.landmarks;
    request.potential_fn = args.potential_fn;
    request.potential_user = args.potential_user;
    request.shortcuts = args.shortcuts;
    graph::route_plan plan;
    // A named method that lacks its bound or index is refused here, before the query is touched.
    const int planned = graph::plan_route(graph, request, plan);
    if (planned != GRAPH_GRAPH_OK) return planned;

    // run_route may switch to the plain search and record why in plan.fallback, so the report
    // reads the plan only after the run.
    const uint32_t ran = graph::run_route(*query, request, plan, result);

    if (report != nullptr) {
        graph_graph_route_report_t full{};
        full.size = report->size;
        full.method = ran;
        full.fallback = plan.fallback;
        full.targets_reached = graph::distinct_targets_reached(*query, request);
        full.settled = query->settled;
        // Nodes touched by the forward side; bidirectional adds the backward side, and a shortcut
        // run reports its own count instead.
        full.reached = query->ahead.touched.count;
        if (ran == GRAPH_GRAPH_ROUTE_BIDIRECTIONAL) full.reached += query->behind.touched.count;
        if (ran == GRAPH_GRAPH_ROUTE_SHORTCUTS) full.reached = query->climb.met;
        graph::write_record(report, full);
    }
    return GRAPH_GRAPH_OK;
}
