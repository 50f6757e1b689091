// Route runs: checking the arguments, choosing the search, and falling back
// to the plain targeted search whenever a bound cannot be trusted.
#include "graph/landmarks.h"
#include "graph/query_search.h"
#include "graph/query_steps.h"
#include "graph/route_search.h"

namespace graph {
namespace {

constexpr uint32_t kLastMethod = GRAPH_GRAPH_ROUTE_BIDIRECTIONAL;

// True when no step of the run can cost less than the index assumed: a
// type's factor is at least the build's, or the type is not followed at all.
bool scale_keeps_bounds(const graph_graph_landmarks_t& index, const int64_t* scale) {
    for (uint32_t type = 0; type < 256; ++type) {
        const int64_t run_factor = scale != nullptr ? scale[type] : 65536;
        if (run_factor <= 0) continue;
        const int64_t built = index.factors[type];
        if (built <= 0 || run_factor < built) return false;
    }
    return true;
}

}  // namespace

// Why the index cannot serve this run, or FALLBACK_NONE when it can.
uint32_t index_unusable(const graph_graph_landmarks_t& index, const graph_graph_t& graph,
                        const graph_graph_route_args_t& args) {
    if ((args.flags & GRAPH_GRAPH_ROUTE_STEPS_MAY_FALL) != 0) return GRAPH_GRAPH_FALLBACK_DECLARED;
    if (index.graph != &graph || index.graph_serial != graph.serial ||
        index.shortening_count != graph.shortening_count) {
        return GRAPH_GRAPH_FALLBACK_STALE_INDEX;
    }
    // An index over a graph with a negative step holds no landmark.
    if (index.landmark_count == 0) return GRAPH_GRAPH_FALLBACK_STEP_FELL;
    if (!scale_keeps_bounds(index, args.run->type_cost_scale)) return GRAPH_GRAPH_FALLBACK_SCALE;
    return GRAPH_GRAPH_FALLBACK_NONE;
}

namespace {

bool has_hooks(const graph_graph_query_args_t& run) { return run.edge_fn != nullptr || run.node_fn != nullptr; }

// Marks the targets for the search to count down; a target named twice
// counts once.
void mark_targets(graph_graph_query_t& query, const graph_graph_route_args_t& args) {
    query.targets_left = 0;
    for (uint64_t i = 0; i < args.target_count; ++i) {
        uint8_t& mark = query.target_marks.data[args.target_nodes[i]];
        if (mark == 0) ++query.targets_left;
        mark = 1;
    }
}

void unmark_targets(graph_graph_query_t& query, const graph_graph_route_args_t& args) {
    for (uint64_t i = 0; i < args.target_count; ++i) query.target_marks.data[args.target_nodes[i]] = 0;
}

// The distinct targets, in order of first mention, into `out` while they
// fit; returns how many there are, up to kLandmarkTargetLimit + 1.
uint32_t distinct_targets(const graph_graph_route_args_t& args, uint32_t (&out)[kLandmarkTargetLimit]) {
    uint32_t count = 0;
    for (uint64_t i = 0; i < args.target_count; ++i) {
        const uint32_t target = args.target_nodes[i];
        bool seen = false;
        for (uint32_t k = 0; k < count && !seen; ++k) seen = out[k] == target;
        if (seen) continue;
        if (count == kLandmarkTargetLimit) return count + 1;
        out[count++] = target;
    }
    return count;
}

// The first start the index has a row for, or 0.
uint32_t start_in_index(const graph_graph_query_args_t& run, const graph_graph_landmarks_t& index) {
    for (uint64_t i = 0; i < run.start_count; ++i) {
        const uint32_t node = run.start_nodes[i];
        if (node != 0 && node < index.node_slots) return node;
    }
    return 0;
}

// Runs `method`, which the checks allowed; a goal-directed search that
// finds its bound untrustworthy is replaced by the plain one. Returns the
// method whose records the run leaves and sets `fallback`.
uint32_t search(graph_graph_query_t& query, const graph_graph_route_args_t& args, uint32_t method, uint32_t& fallback,
                graph_graph_query_node_t** result) {
    const graph_graph_query_args_t& run = *args.run;
    prepare_run(query, run);
    // Hooks may read the table through it while the search runs.
    if (result != nullptr) *result = query.results.data;
    const uint32_t node_slots = query.results.count;
    array_resize(query.target_marks, node_slots);
    array_resize(query.estimates, node_slots);
    mark_targets(query, args);

    search_end end = search_end::kFinished;
    if (method == GRAPH_GRAPH_ROUTE_LANDMARKS) {
        uint32_t distinct[kLandmarkTargetLimit];
        const uint32_t distinct_count = distinct_targets(args, distinct);
        landmark_potential potential;
        landmark_potential_init(potential, *args.landmarks, distinct, distinct_count,
                                start_in_index(run, *args.landmarks), run.reverse != 0);
        end = astar_landmarks(query, run, potential);
    } else if (method == GRAPH_GRAPH_ROUTE_POTENTIAL) {
        end = astar_caller(query, run, args.potential_fn, args.potential_user);
    } else if (method == GRAPH_GRAPH_ROUTE_BIDIRECTIONAL) {
        end = bidirectional_landmarks(query, run, *args.landmarks, args.target_nodes[0]);
    }
    if (method != GRAPH_GRAPH_ROUTE_DIJKSTRA && end == search_end::kFinished) {
        unmark_targets(query, args);
        return method;
    }
    if (end != search_end::kFinished) {
        // The bound may have steered the search wrong: every record it wrote
        // is cleared, and the plain search runs from the start.
        fallback = end == search_end::kLargeCost ? GRAPH_GRAPH_FALLBACK_LARGE_COST : GRAPH_GRAPH_FALLBACK_STEP_FELL;
        unmark_targets(query, args);
        prepare_run(query, run);
        mark_targets(query, args);
    }
    start_run(query, run);
    drain_to_targets(query, run);
    unmark_targets(query, args);
    return GRAPH_GRAPH_ROUTE_DIJKSTRA;
}

}  // namespace
}  // namespace graph

extern "C" GRAPH_API uint64_t graph_graph_get_shortening_count(const graph_graph_t* graph) {
    return graph->shortening_count;
}

extern "C" GRAPH_API int graph_graph_query_run_route(graph_graph_query_t* query, const graph_graph_route_args_t* args,
                                                     graph_graph_route_report_t* report,
                                                     graph_graph_query_node_t** result) {
    if (query == nullptr || args == nullptr || args->size < sizeof(graph_graph_route_args_t) || args->run == nullptr ||
        (args->target_count != 0 && args->target_nodes == nullptr) || (report != nullptr && report->size < 8)) {
        return GRAPH_GRAPH_ERROR_ARGUMENT;
    }
    const graph_graph_t& graph = *query->graph;
    const uint32_t node_slots = graph.nodes.count;
    for (uint64_t i = 0; i < args->target_count; ++i) {
        const uint32_t target = args->target_nodes[i];
        if (target == 0 || target >= node_slots) return GRAPH_GRAPH_ERROR_NODE;
    }
    const graph_graph_query_args_t& run = *args->run;
    const bool declared = (args->flags & GRAPH_GRAPH_ROUTE_STEPS_MAY_FALL) != 0;
    const bool bidirectional_fits = args->target_count == 1 && run.start_count == 1 && !graph::has_hooks(run);
    uint32_t distinct[graph::kLandmarkTargetLimit];
    const bool landmarks_fit = graph::distinct_targets(*args, distinct) <= graph::kLandmarkTargetLimit;
    uint32_t method = args->method;
    switch (method) {
        case GRAPH_GRAPH_ROUTE_POTENTIAL:
            if (args->potential_fn == nullptr) return GRAPH_GRAPH_ERROR_METHOD;
            break;
        case GRAPH_GRAPH_ROUTE_LANDMARKS:
            if (args->landmarks == nullptr || !landmarks_fit) {
                return GRAPH_GRAPH_ERROR_METHOD;
            }
            break;
        case GRAPH_GRAPH_ROUTE_BIDIRECTIONAL:
            if (args->landmarks == nullptr || !bidirectional_fits) return GRAPH_GRAPH_ERROR_METHOD;
            break;
        default:
            if (method > graph::kLastMethod) return GRAPH_GRAPH_ERROR_METHOD;
    }

    uint32_t fallback = GRAPH_GRAPH_FALLBACK_NONE;
    const uint32_t index_problem =
        args->landmarks != nullptr ? graph::index_unusable(*args->landmarks, graph, *args) : 0;
    if (method == GRAPH_GRAPH_ROUTE_AUTO) {
        const bool index_fits = args->landmarks != nullptr && index_problem == GRAPH_GRAPH_FALLBACK_NONE &&
                                args->target_count != 0 && landmarks_fit;
        if (index_fits && bidirectional_fits) {
            method = GRAPH_GRAPH_ROUTE_BIDIRECTIONAL;
        } else if (index_fits) {
            method = GRAPH_GRAPH_ROUTE_LANDMARKS;
        } else if (args->potential_fn != nullptr && !declared) {
            method = GRAPH_GRAPH_ROUTE_POTENTIAL;
        } else {
            method = GRAPH_GRAPH_ROUTE_DIJKSTRA;
            if (args->potential_fn != nullptr) fallback = GRAPH_GRAPH_FALLBACK_DECLARED;
        }
        if (args->landmarks != nullptr && index_problem != GRAPH_GRAPH_FALLBACK_NONE) fallback = index_problem;
    } else if (method == GRAPH_GRAPH_ROUTE_LANDMARKS || method == GRAPH_GRAPH_ROUTE_BIDIRECTIONAL) {
        if (index_problem != GRAPH_GRAPH_FALLBACK_NONE) {
            fallback = index_problem;
            method = GRAPH_GRAPH_ROUTE_DIJKSTRA;
        }
    } else if (method == GRAPH_GRAPH_ROUTE_POTENTIAL && declared) {
        fallback = GRAPH_GRAPH_FALLBACK_DECLARED;
        method = GRAPH_GRAPH_ROUTE_DIJKSTRA;
    }
    if (method == GRAPH_GRAPH_ROUTE_BIDIRECTIONAL) query->back_touched.count = 0;

    const uint32_t ran = graph::search(*query, *args, method, fallback, result);

    if (report != nullptr) {
        graph_graph_route_report_t full{};
        full.size = report->size;
        full.method = ran;
        full.fallback = fallback;
        for (uint64_t i = 0; i < args->target_count; ++i) {
            if (query->results.data[args->target_nodes[i]].origin != 0) ++full.targets_reached;
        }
        full.settled = query->settled;
        full.reached = query->touched.count;
        if (method == GRAPH_GRAPH_ROUTE_BIDIRECTIONAL && ran == method) full.reached += query->back_touched.count;
        std::memcpy(report, &full, report->size < sizeof full ? report->size : sizeof full);
    }
    return GRAPH_GRAPH_OK;
}
