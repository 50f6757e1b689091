// Route runs: checking the arguments, choosing the search, and falling back
// to the plain targeted search whenever a bound cannot be trusted.
#include "graph/indexes/landmarks.h"
#include "graph/search/query_search.h"
#include "graph/search/query_steps.h"
#include "graph/common/record_size.h"
#include "graph/indexes/route_search.h"

namespace graph {
namespace {

constexpr uint32_t kLastMethod = GRAPH_GRAPH_ROUTE_BIDIRECTIONAL;
constexpr uint32_t kKnownRouteFlags = GRAPH_GRAPH_ROUTE_STEPS_MAY_FALL | GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER;

// What a route run will do, decided once before it searches.
struct route_plan {
    uint32_t method = GRAPH_GRAPH_ROUTE_DIJKSTRA;  // never AUTO
    uint32_t fallback = GRAPH_GRAPH_FALLBACK_NONE;
    bool reachability_only = false;  // BIDIRECTIONAL without the distance bound
};

// True when no step of the run can cost less than the index assumed: a
// type's factor is at least the build's, or the type is not followed at all.
bool scale_keeps_bounds(const graph_graph_landmarks_t& index, const int64_t* scale) {
    for (uint32_t type = 0; type < GRAPH_GRAPH_TYPE_COUNT; ++type) {
        const int64_t run_factor = scale != nullptr ? scale[type] : GRAPH_GRAPH_SCALE_ONE;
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

// Targets reached, each distinct target once however often it is listed.
uint32_t distinct_targets_reached(graph_graph_query_t& query, const graph_graph_route_args_t& args) {
    uint32_t reached = 0;
    uint8_t* marks = query.target_marks.data;
    for (uint64_t i = 0; i < args.target_count; ++i) {
        const uint32_t target = args.target_nodes[i];
        if (marks[target] != 0) continue;
        marks[target] = 1;
        if (query.results.data[target].origin != 0) ++reached;
    }
    unmark_targets(query, args);
    return reached;
}

// True when every cell of the index holds an exact cost: bounds from cells
// that dropped low bits stay below the true cost but can fall by more than
// an edge's cost along it, which a search that settles each node once
// cannot take.
bool index_cells_exact(const graph_graph_landmarks_t& index) {
    for (uint32_t c = 0; c < index.columns; ++c) {
        if (index.shifts.data[c] != 0) return false;
    }
    return true;
}

int plan_route(const graph_graph_t& graph, const graph_graph_route_args_t& args, route_plan& plan) {
    const graph_graph_query_args_t& run = *args.run;
    const bool declared = (args.flags & GRAPH_GRAPH_ROUTE_STEPS_MAY_FALL) != 0;
    // A node hook only adds to a path's cost or bars it, which keeps every
    // bound below the true cost; an edge hook may lower a step anywhere,
    // also where a goal-directed search never looks.
    const bool hooks_keep_bounds = run.edge_fn == nullptr || (args.flags & GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER) != 0;
    const bool bidirectional_fits = args.target_count == 1 && run.start_count == 1 && !has_hooks(run);
    uint32_t distinct[kLandmarkTargetLimit];
    const bool landmarks_fit = distinct_targets(args, distinct) <= kLandmarkTargetLimit;
    plan = route_plan{};
    plan.method = args.method;
    switch (plan.method) {
        case GRAPH_GRAPH_ROUTE_POTENTIAL:
            if (args.potential_fn == nullptr) return GRAPH_GRAPH_ERROR_METHOD;
            break;
        case GRAPH_GRAPH_ROUTE_LANDMARKS:
            if (args.landmarks == nullptr || !landmarks_fit || !hooks_keep_bounds) return GRAPH_GRAPH_ERROR_METHOD;
            break;
        case GRAPH_GRAPH_ROUTE_BIDIRECTIONAL:
            if (args.landmarks == nullptr || !bidirectional_fits) return GRAPH_GRAPH_ERROR_METHOD;
            break;
        default:
            if (plan.method > kLastMethod) return GRAPH_GRAPH_ERROR_METHOD;
    }

    uint32_t index_problem = GRAPH_GRAPH_FALLBACK_NONE;
    if (args.landmarks != nullptr) {
        index_problem = index_unusable(*args.landmarks, graph, args);
        if (index_problem == GRAPH_GRAPH_FALLBACK_NONE && !hooks_keep_bounds) {
            index_problem = GRAPH_GRAPH_FALLBACK_HOOKS;
        }
    }
    const bool exact_cells = args.landmarks != nullptr && index_cells_exact(*args.landmarks);
    switch (plan.method) {
        case GRAPH_GRAPH_ROUTE_AUTO: {
            // The index could serve this shape of run: why it does not is
            // worth reporting. (More targets than it takes, or none, is the
            // caller's shape, not a fault of the index.)
            const bool shape_fits = args.landmarks != nullptr && args.target_count != 0 && landmarks_fit;
            if (shape_fits && index_problem == GRAPH_GRAPH_FALLBACK_NONE) {
                // Bidirectional search needs consistent bounds; where cells
                // dropped low bits, A* that reopens nodes stays exact.
                plan.method =
                    bidirectional_fits && exact_cells ? GRAPH_GRAPH_ROUTE_BIDIRECTIONAL : GRAPH_GRAPH_ROUTE_LANDMARKS;
                break;
            }
            if (shape_fits) plan.fallback = index_problem;
            if (args.potential_fn != nullptr && !declared) {
                plan.method = GRAPH_GRAPH_ROUTE_POTENTIAL;
            } else {
                plan.method = GRAPH_GRAPH_ROUTE_DIJKSTRA;
                if (args.potential_fn != nullptr && plan.fallback == GRAPH_GRAPH_FALLBACK_NONE) {
                    plan.fallback = GRAPH_GRAPH_FALLBACK_DECLARED;
                }
            }
            break;
        }
        case GRAPH_GRAPH_ROUTE_LANDMARKS:
        case GRAPH_GRAPH_ROUTE_BIDIRECTIONAL:
            if (index_problem != GRAPH_GRAPH_FALLBACK_NONE) {
                plan.fallback = index_problem;
                plan.method = GRAPH_GRAPH_ROUTE_DIJKSTRA;
            }
            break;
        case GRAPH_GRAPH_ROUTE_POTENTIAL:
            if (declared) {
                plan.fallback = GRAPH_GRAPH_FALLBACK_DECLARED;
                plan.method = GRAPH_GRAPH_ROUTE_DIJKSTRA;
            }
            break;
        default:
            break;
    }
    // Named BIDIRECTIONAL over cells that dropped low bits keeps only the
    // index's knowledge of what cannot be reached.
    plan.reachability_only = plan.method == GRAPH_GRAPH_ROUTE_BIDIRECTIONAL && !exact_cells;
    return GRAPH_GRAPH_OK;
}

// Runs the planned method; a goal-directed search that finds its bound
// untrustworthy is replaced by the plain one. Returns the method whose
// records the run leaves and records any fallback in the plan.
uint32_t search(graph_graph_query_t& query, const graph_graph_route_args_t& args, route_plan& plan,
                graph_graph_query_node_t** result) {
    const uint32_t method = plan.method;
    const graph_graph_query_args_t& run = *args.run;
    prepare_run(query, run);
    // Hooks may read the table through it while the search runs.
    if (result != nullptr) *result = query.results.data;
    const uint32_t node_slots = query.results.count;
    array_resize(query.target_marks, node_slots);
    if (method != GRAPH_GRAPH_ROUTE_DIJKSTRA) array_resize(query.estimates, node_slots);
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
        end = bidirectional_landmarks(query, run, *args.landmarks, args.target_nodes[0], plan.reachability_only);
    }
    if (method != GRAPH_GRAPH_ROUTE_DIJKSTRA && end == search_end::kFinished) {
        unmark_targets(query, args);
        return method;
    }
    if (end != search_end::kFinished) {
        // The bound may have steered the search wrong: every record it wrote
        // is cleared, and the plain search runs from the start.
        plan.fallback =
            end == search_end::kLargeCost ? GRAPH_GRAPH_FALLBACK_LARGE_COST : GRAPH_GRAPH_FALLBACK_STEP_FELL;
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

extern "C" GRAPH_API int graph_graph_query_run_route(graph_graph_query_t* query,
                                                     const graph_graph_route_args_t* caller_args,
                                                     graph_graph_route_report_t* report,
                                                     graph_graph_query_node_t** result) {
    if (query == nullptr || caller_args == nullptr) return GRAPH_GRAPH_ERROR_ARGUMENT;
    graph_graph_route_args_t args;
    const int read = graph::read_record(caller_args, GRAPH_GRAPH_ROUTE_ARGS_FIRST_SIZE, args);
    if (read != GRAPH_GRAPH_OK) return read;
    if (args.run == nullptr || (args.target_count != 0 && args.target_nodes == nullptr) ||
        (report != nullptr && report->size < GRAPH_GRAPH_ANSWER_MINIMUM_SIZE)) {
        return GRAPH_GRAPH_ERROR_ARGUMENT;
    }
    if ((args.flags & ~graph::kKnownRouteFlags) != 0 || args.reserved != 0) return GRAPH_GRAPH_ERROR_UNSUPPORTED;
    const graph_graph_t& graph = *query->graph;
    const uint32_t node_slots = graph.nodes.count;
    for (uint64_t i = 0; i < args.target_count; ++i) {
        const uint32_t target = args.target_nodes[i];
        if (target == 0 || target >= node_slots) return GRAPH_GRAPH_ERROR_NODE;
    }
    graph::route_plan plan;
    const int planned = graph::plan_route(graph, args, plan);
    if (planned != GRAPH_GRAPH_OK) return planned;
    if (plan.method == GRAPH_GRAPH_ROUTE_BIDIRECTIONAL) query->back_touched.count = 0;

    const uint32_t ran = graph::search(*query, args, plan, result);

    if (report != nullptr) {
        graph_graph_route_report_t full{};
        full.size = report->size;
        full.method = ran;
        full.fallback = plan.fallback;
        full.targets_reached = graph::distinct_targets_reached(*query, args);
        full.settled = query->settled;
        full.reached = query->touched.count;
        if (plan.method == GRAPH_GRAPH_ROUTE_BIDIRECTIONAL && ran == plan.method) {
            full.reached += query->back_touched.count;
        }
        graph::write_record(report, full);
    }
    return GRAPH_GRAPH_OK;
}
