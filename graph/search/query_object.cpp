// Creating, destroying and reading query objects.
#include "graph/search/query_object.h"

extern "C" GRAPH_API graph_graph_query_t* graph_graph_query_create(const graph_graph_query_create_args_t* args) {
    auto* query = static_cast<graph_graph_query_t*>(sys_malloc(sizeof(graph_graph_query_t)));
    *query = graph_graph_query_t{};
    query->graph = args->graph;
    query->max_cost = 0;
    // The heap is 1-based, so slot 0 is taken from the start and a count of 1 means an empty
    // frontier; run loops go on only while frontier.count > 1.
    graph::array_resize(query->ahead.frontier, 1);  // the sentinel, in a first block of 8
    return query;
}

extern "C" GRAPH_API void graph_graph_query_destroy(graph_graph_query_t* query) {
    // A null query is accepted and does nothing.
    if (query == nullptr) return;
    graph::side_release(query->ahead);
    graph::side_release(query->behind);
    graph::array_release(query->edge_set);
    graph::array_release(query->target_marks);
    graph::array_release(query->estimates);
    graph::climb_scratch_release(query->climb);
    sys_free(query);
}

// Hands out the ahead side's records array itself, the same table refresh edits in place, not a
// copy.
extern "C" GRAPH_API void graph_graph_query_get_result(const graph_graph_query_t* query,
                                                       graph_graph_query_node_t** result) {
    *result = query->ahead.records.data;
}
