// Creating, destroying and reading query objects.
#include "graph/search/query_object.h"

extern "C" GRAPH_API graph_graph_query_t* graph_graph_query_create(const graph_graph_query_create_args_t* args) {
    auto* query = static_cast<graph_graph_query_t*>(sys_malloc(sizeof(graph_graph_query_t)));
    *query = graph_graph_query_t{};
    query->graph = args->graph;
    query->max_cost = 0;
    graph::array_resize(query->frontier, 1);  // the sentinel, in a first block of 8
    return query;
}

extern "C" GRAPH_API void graph_graph_query_destroy(graph_graph_query_t* query) {
    if (query == nullptr) return;
    graph::array_release(query->results);
    graph::array_release(query->frontier);
    graph::array_release(query->positions);
    graph::array_release(query->touched);
    graph::array_release(query->edge_set);
    graph::array_release(query->target_marks);
    graph::array_release(query->estimates);
    graph::array_release(query->back_frontier);
    graph::array_release(query->back_positions);
    graph::array_release(query->back_costs);
    graph::array_release(query->back_via);
    graph::array_release(query->back_touched);
    sys_free(query);
}

extern "C" GRAPH_API void graph_graph_query_get_result(const graph_graph_query_t* query,
                                                       graph_graph_query_node_t** result) {
    *result = query->results.data;
}
