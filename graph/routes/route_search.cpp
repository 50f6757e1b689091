// Running a planned route: one prepare, the planned search, and the plain
// targeted search in its place whenever a bound cannot be trusted.
#include "graph/routes/route_plan.h"
#include "graph/search/query_search.h"

namespace graph {
namespace {

// Marks the targets for the search to count down; a target named twice
// counts once.
void mark_targets(graph_graph_query_t& query, const route_request& request) {
    query.targets_left = 0;
    for (uint64_t i = 0; i < request.target_count; ++i) {
        uint8_t& mark = query.target_marks.data[request.targets[i]];
        if (mark == 0) ++query.targets_left;
        mark = 1;
    }
}

void unmark_targets(graph_graph_query_t& query, const route_request& request) {
    for (uint64_t i = 0; i < request.target_count; ++i) query.target_marks.data[request.targets[i]] = 0;
}

search_end goal_directed(graph_graph_query_t& query, const route_request& request, const route_plan& plan) {
    const graph_graph_query_args_t& run = *request.run;
    switch (plan.method) {
        case GRAPH_GRAPH_ROUTE_LANDMARKS: {
            // The plan has checked that they fit.
            uint32_t distinct[kLandmarkTargetLimit];
            const uint32_t count = distinct_targets(request, distinct);
            return astar_landmarks(query, run, *request.landmarks, distinct, count);
        }
        case GRAPH_GRAPH_ROUTE_POTENTIAL:
            return astar_caller(query, run, request.potential_fn, request.potential_user);
        default:
            return bidirectional_landmarks(query, run, *request.landmarks, request.targets[0], plan.reachability_only);
    }
}

}  // namespace

uint32_t run_route(graph_graph_query_t& query, const route_request& request, route_plan& plan,
                   graph_graph_query_node_t** result) {
    const graph_graph_query_args_t& run = *request.run;
    prepare_run(query, run);
    // Hooks may read the table through it while the search runs.
    if (result != nullptr) *result = query.ahead.records.data;
    const uint32_t node_slots = query.ahead.records.count;
    array_resize(query.target_marks, node_slots);
    mark_targets(query, request);
    if (plan.method == GRAPH_GRAPH_ROUTE_SHORTCUTS) {
        if (shortcut_route(query, run, *request.shortcuts, request.targets, request.target_count)) {
            unmark_targets(query, request);
            return plan.method;
        }
        // A shortcut that cannot be unpacked would be a fault of the index:
        // the plain search answers instead, from a clean table.
        plan.fallback = GRAPH_GRAPH_FALLBACK_STEP_FELL;
        unmark_targets(query, request);
        prepare_run(query, run);
        mark_targets(query, request);
    } else if (plan.method != GRAPH_GRAPH_ROUTE_DIJKSTRA) {
        array_resize(query.estimates, node_slots);
        const search_end end = goal_directed(query, request, plan);
        if (end == search_end::kFinished) {
            unmark_targets(query, request);
            return plan.method;
        }
        // The bound may have steered the search wrong: every record it wrote
        // is cleared, and the plain search runs from the start.
        plan.fallback =
            end == search_end::kLargeCost ? GRAPH_GRAPH_FALLBACK_LARGE_COST : GRAPH_GRAPH_FALLBACK_STEP_FELL;
        unmark_targets(query, request);
        prepare_run(query, run);
        mark_targets(query, request);
    }
    seed_run(query, run);
    drain_to_targets(query, run);
    unmark_targets(query, request);
    return GRAPH_GRAPH_ROUTE_DIJKSTRA;
}

uint32_t distinct_targets_reached(graph_graph_query_t& query, const route_request& request) {
    uint32_t reached = 0;
    uint8_t* marks = query.target_marks.data;
    for (uint64_t i = 0; i < request.target_count; ++i) {
        const uint32_t target = request.targets[i];
        if (marks[target] != 0) continue;
        marks[target] = 1;
        if (query.ahead.records.data[target].origin != 0) ++reached;
    }
    unmark_targets(query, request);
    return reached;
}

}  // namespace graph
