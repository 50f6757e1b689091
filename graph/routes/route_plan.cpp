// Choosing a route run's method: the one place where the methods and the
// indexes behind them are weighed.
#include "graph/routes/route_plan.h"

namespace graph {
namespace {

constexpr uint32_t kLastMethod = GRAPH_GRAPH_ROUTE_SHORTCUTS;

}  // namespace

uint32_t distinct_targets(const route_request& request, uint32_t (&out)[kLandmarkTargetLimit]) {
    uint32_t count = 0;
    for (uint64_t i = 0; i < request.target_count; ++i) {
        const uint32_t target = request.targets[i];
        bool repeated = false;
        for (uint32_t k = 0; k < count && !repeated; ++k) repeated = out[k] == target;
        if (repeated) continue;
        if (count == kLandmarkTargetLimit) return count + 1;
        out[count++] = target;
    }
    return count;
}

int plan_route(const graph_graph_t& graph, const route_request& request, route_plan& plan) {
    const graph_graph_query_args_t& run = *request.run;
    const bool declared = (request.flags & GRAPH_GRAPH_ROUTE_STEPS_MAY_FALL) != 0;
    const bool hooks_keep_bounds = run.edge_fn == nullptr || (request.flags & GRAPH_GRAPH_ROUTE_HOOKS_NEVER_LOWER) != 0;
    const bool hooks = run.edge_fn != nullptr || run.node_fn != nullptr;
    const bool bidirectional_fits = request.target_count == 1 && run.start_count == 1 && !hooks;
    uint32_t distinct[kLandmarkTargetLimit];
    const bool landmarks_fit = distinct_targets(request, distinct) <= kLandmarkTargetLimit;
    plan = route_plan{};
    plan.method = request.method;
    switch (plan.method) {
        case GRAPH_GRAPH_ROUTE_POTENTIAL:
            if (request.potential_fn == nullptr) return GRAPH_GRAPH_ERROR_METHOD;
            break;
        case GRAPH_GRAPH_ROUTE_LANDMARKS:
            if (request.landmarks == nullptr || !landmarks_fit || !hooks_keep_bounds) return GRAPH_GRAPH_ERROR_METHOD;
            break;
        case GRAPH_GRAPH_ROUTE_BIDIRECTIONAL:
            if (request.landmarks == nullptr || !bidirectional_fits) return GRAPH_GRAPH_ERROR_METHOD;
            break;
        case GRAPH_GRAPH_ROUTE_SHORTCUTS:
            if (request.shortcuts == nullptr) return GRAPH_GRAPH_ERROR_METHOD;
            break;
        default:
            if (plan.method > kLastMethod) return GRAPH_GRAPH_ERROR_METHOD;
    }

    // The shortcut index, when it can serve, answers any shape exactly.
    uint32_t shortcut_problem = GRAPH_GRAPH_FALLBACK_NONE;
    if (request.shortcuts != nullptr) {
        shortcut_problem = shortcuts_unusable(*request.shortcuts, graph, run, request.flags);
        if (shortcut_problem == GRAPH_GRAPH_FALLBACK_NONE && !shortcut_start_costs_fit(run)) {
            shortcut_problem = GRAPH_GRAPH_FALLBACK_LARGE_COST;
        }
    }
    if (plan.method == GRAPH_GRAPH_ROUTE_SHORTCUTS) {
        if (shortcut_problem != GRAPH_GRAPH_FALLBACK_NONE) {
            plan.fallback = shortcut_problem;
            plan.method = GRAPH_GRAPH_ROUTE_DIJKSTRA;
        }
        return GRAPH_GRAPH_OK;
    }
    if (plan.method == GRAPH_GRAPH_ROUTE_AUTO && request.shortcuts != nullptr && request.target_count != 0) {
        if (shortcut_problem == GRAPH_GRAPH_FALLBACK_NONE) {
            plan.method = GRAPH_GRAPH_ROUTE_SHORTCUTS;
            return GRAPH_GRAPH_OK;
        }
    }
    const uint32_t index_problem = request.landmarks != nullptr
                                       ? landmarks_unusable(*request.landmarks, graph, run, request.flags)
                                       : GRAPH_GRAPH_FALLBACK_NONE;
    const bool exact_cells = request.landmarks != nullptr && landmarks_cells_exact(*request.landmarks);
    switch (plan.method) {
        case GRAPH_GRAPH_ROUTE_AUTO: {
            // The index could serve this shape of run: why it does not is
            // worth reporting. (More targets than it takes, or none, is the
            // caller's shape, not a fault of the index.)
            const bool shape_fits = request.landmarks != nullptr && request.target_count != 0 && landmarks_fit;
            if (shape_fits && index_problem == GRAPH_GRAPH_FALLBACK_NONE) {
                // Bidirectional search needs consistent bounds; where cells
                // dropped low bits, A* that reopens nodes stays exact.
                plan.method =
                    bidirectional_fits && exact_cells ? GRAPH_GRAPH_ROUTE_BIDIRECTIONAL : GRAPH_GRAPH_ROUTE_LANDMARKS;
                break;
            }
            if (shape_fits) plan.fallback = index_problem;
            if (shortcut_problem != GRAPH_GRAPH_FALLBACK_NONE && request.target_count != 0) {
                plan.fallback = shortcut_problem;
            }
            if (request.potential_fn != nullptr && !declared) {
                plan.method = GRAPH_GRAPH_ROUTE_POTENTIAL;
            } else {
                plan.method = GRAPH_GRAPH_ROUTE_DIJKSTRA;
                if (request.potential_fn != nullptr && plan.fallback == GRAPH_GRAPH_FALLBACK_NONE) {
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

route_plan plan_pairs(const graph_graph_t& graph, const graph_graph_query_args_t& run, uint32_t flags,
                      const graph_graph_landmarks_t* landmarks, const graph_graph_shortcuts_t* shortcuts) {
    graph_graph_query_args_t one_source = run;
    one_source.start_count = 1;
    // Any node stands for the target: the plan looks at how many there are.
    const uint32_t any_target = 0;
    route_request pair = pair_request(one_source, flags, landmarks, shortcuts);
    pair.targets = &any_target;
    route_plan plan;
    // AUTO, the method a pair asks for, is never refused.
    plan_route(graph, pair, plan);
    return plan;
}

}  // namespace graph
