// Point-to-point route runs: placeholder entry points until the searches land.
#include "graph/graph_object.h"

extern "C" GRAPH_API uint64_t graph_graph_get_shortening_count(const graph_graph_t* graph) {
    return graph->shortening_count;
}

extern "C" GRAPH_API graph_graph_landmarks_t* graph_graph_landmarks_create(const graph_graph_landmarks_args_t*,
                                                                           int* status) {
    if (status != nullptr) *status = GRAPH_GRAPH_ERROR_METHOD;
    return nullptr;
}

extern "C" GRAPH_API void graph_graph_landmarks_destroy(graph_graph_landmarks_t*) {}

extern "C" GRAPH_API void graph_graph_landmarks_get_info(const graph_graph_landmarks_t*,
                                                         graph_graph_landmarks_info_t*) {}

extern "C" GRAPH_API int graph_graph_query_run_route(graph_graph_query_t*, const graph_graph_route_args_t*,
                                                     graph_graph_route_report_t*, graph_graph_query_node_t**) {
    return GRAPH_GRAPH_ERROR_METHOD;
}
