// Route runs in two steps: a plan, made once from the arguments (method
// checked and chosen, fallback reason recorded), then any number of runs of
// it. The public route entry plans and runs once; a table or a batch plans
// once per call and runs its rows and pairs through the same plan, without
// going back through the public entry.
#pragma once

#include "graph/indexes/landmarks/landmark_search.h"
#include "graph/indexes/shortcuts/shortcut_search.h"
#include "graph/search/query_object.h"

namespace graph {

// What a route run asks for, its arguments already checked: the run, its
// targets (each a live slot of the graph), method, route flags, and the
// bounds it may use.
struct route_request {
    const graph_graph_query_args_t* run = nullptr;
    const uint32_t* targets = nullptr;
    uint64_t target_count = 0;
    uint32_t method = GRAPH_GRAPH_ROUTE_AUTO;
    uint32_t flags = 0;
    const graph_graph_landmarks_t* landmarks = nullptr;
    graph_graph_potential_fn potential_fn = nullptr;
    void* potential_user = nullptr;
    const graph_graph_shortcuts_t* shortcuts = nullptr;
};

// The request of a pair, one source in `run` and one target, set per pair,
// routed by the fastest exact method: how tables and batches ask.
inline route_request pair_request(const graph_graph_query_args_t& run, uint32_t flags,
                                  const graph_graph_landmarks_t* landmarks, const graph_graph_shortcuts_t* shortcuts) {
    route_request request;
    request.run = &run;
    request.target_count = 1;
    request.method = GRAPH_GRAPH_ROUTE_AUTO;
    request.flags = flags;
    request.landmarks = landmarks;
    request.shortcuts = shortcuts;
    return request;
}

// What a route run will do.
struct route_plan {
    uint32_t method = GRAPH_GRAPH_ROUTE_DIJKSTRA;  // never AUTO
    uint32_t fallback = GRAPH_GRAPH_FALLBACK_NONE;
    bool reachability_only = false;  // BIDIRECTIONAL without the distance bound
};

// Chooses the method for `request` over `graph`. Returns GRAPH_GRAPH_OK, or
// GRAPH_GRAPH_ERROR_METHOD when a named method lacks what it needs.
int plan_route(const graph_graph_t& graph, const route_request& request, route_plan& plan);

// The plan every pair of a table or batch runs: a pair has one source and
// one target, which is all the plan depends on, so one plan serves them all.
route_plan plan_pairs(const graph_graph_t& graph, const graph_graph_query_args_t& run, uint32_t flags,
                      const graph_graph_landmarks_t* landmarks, const graph_graph_shortcuts_t* shortcuts);

// The distinct targets of `request`, in order of first mention, into `out`
// while they fit; returns how many there are, up to kLandmarkTargetLimit + 1.
uint32_t distinct_targets(const route_request& request, uint32_t (&out)[kLandmarkTargetLimit]);

// Runs a plan: seeds, searches, and replaces a goal-directed search whose
// bound turned out untrustworthy by the plain one (recording why in
// plan.fallback). *result, when given, receives the result table before any
// hook runs. Returns the method whose records the run leaves.
uint32_t run_route(graph_graph_query_t& query, const route_request& request, route_plan& plan,
                   graph_graph_query_node_t** result);

// Targets the last run reached, each distinct target once however often it
// is listed.
uint32_t distinct_targets_reached(graph_graph_query_t& query, const route_request& request);

}  // namespace graph
